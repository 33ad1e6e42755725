ALTER TABLE payments ADD COLUMN has_unresolved_conflict INTEGER NOT NULL DEFAULT 0;
