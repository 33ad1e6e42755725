ALTER TABLE sync_conflicts ADD COLUMN kept_data TEXT;
ALTER TABLE appointments ADD COLUMN has_unresolved_conflict INTEGER NOT NULL DEFAULT 0;
