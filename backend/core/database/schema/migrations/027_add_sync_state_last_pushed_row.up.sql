ALTER TABLE sync_state ADD COLUMN last_pushed_row INTEGER;
