CREATE TABLE IF NOT EXISTS conventions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    payer_type TEXT NOT NULL,
    payer_reference TEXT,
    coverage_mode TEXT NOT NULL DEFAULT 'percentage',
    coverage_value REAL,
    is_active INTEGER NOT NULL DEFAULT 1,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_conventions_uuid ON conventions(uuid);
CREATE INDEX IF NOT EXISTS idx_conventions_payer_type ON conventions(payer_type);
CREATE INDEX IF NOT EXISTS idx_conventions_is_active ON conventions(is_active);
CREATE INDEX IF NOT EXISTS idx_conventions_deleted_at ON conventions(deleted_at);
