CREATE TABLE IF NOT EXISTS practitioner_drug_favorites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE CASCADE,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (practitioner_uuid, drug_uuid)
);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_favorites_practitioner_uuid ON practitioner_drug_favorites(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_favorites_drug_uuid ON practitioner_drug_favorites(drug_uuid);
