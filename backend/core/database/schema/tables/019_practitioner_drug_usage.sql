CREATE TABLE IF NOT EXISTS practitioner_drug_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE CASCADE,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    use_count INTEGER NOT NULL DEFAULT 0,
    last_used_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (practitioner_uuid, drug_uuid)
);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_practitioner_uuid ON practitioner_drug_usage(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_drug_uuid ON practitioner_drug_usage(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_use_count ON practitioner_drug_usage(use_count);
