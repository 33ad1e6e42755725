ALTER TABLE notifications ADD COLUMN detail TEXT;
