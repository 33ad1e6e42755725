ALTER TABLE sync_conflicts ADD COLUMN resolved_at TEXT;
ALTER TABLE sync_conflicts ADD COLUMN resolved_by TEXT REFERENCES employees(uuid) ON DELETE SET NULL;
ALTER TABLE sync_conflicts ADD COLUMN resolution TEXT;
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_resolved_at ON sync_conflicts(resolved_at);
ALTER TABLE patients ADD COLUMN has_unresolved_conflict INTEGER NOT NULL DEFAULT 0;
ALTER TABLE consultations ADD COLUMN has_unresolved_conflict INTEGER NOT NULL DEFAULT 0;
