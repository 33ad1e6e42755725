CREATE TABLE IF NOT EXISTS sync_state (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL UNIQUE,
    last_pushed_at TEXT,
    last_pulled_at TEXT,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    -- The local row id that goes with last_pushed_at: rows of that time up to this id are
    -- settled. NULL (a cursor from before the id was kept) settles none of that time.
    last_pushed_row INTEGER
);
CREATE INDEX IF NOT EXISTS idx_sync_state_entity_type ON sync_state(entity_type);

CREATE TABLE IF NOT EXISTS sync_conflicts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    entity_type TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    discarded_data TEXT NOT NULL,
    kept_data TEXT,
    kept_source TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    resolved_at TEXT,
    resolved_by TEXT REFERENCES employees(uuid) ON DELETE SET NULL,
    resolution TEXT
);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_uuid ON sync_conflicts(uuid);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_entity_type ON sync_conflicts(entity_type);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_entity_uuid ON sync_conflicts(entity_uuid);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_created_at ON sync_conflicts(created_at);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_resolved_at ON sync_conflicts(resolved_at);
