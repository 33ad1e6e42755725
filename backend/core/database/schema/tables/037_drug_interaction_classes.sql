CREATE TABLE IF NOT EXISTS drug_interaction_classes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_drug_interaction_classes_uuid ON drug_interaction_classes(uuid);
CREATE INDEX IF NOT EXISTS idx_drug_interaction_classes_name ON drug_interaction_classes(name);
