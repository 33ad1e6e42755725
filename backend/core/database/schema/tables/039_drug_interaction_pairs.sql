CREATE TABLE IF NOT EXISTS drug_interaction_pairs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    a_kind TEXT NOT NULL,
    a_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    a_substance TEXT,
    b_kind TEXT NOT NULL,
    b_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    b_substance TEXT,
    severity TEXT NOT NULL,
    description TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_dip_a_class ON drug_interaction_pairs(a_class_uuid);
CREATE INDEX IF NOT EXISTS idx_dip_a_substance ON drug_interaction_pairs(a_substance);
CREATE INDEX IF NOT EXISTS idx_dip_b_class ON drug_interaction_pairs(b_class_uuid);
CREATE INDEX IF NOT EXISTS idx_dip_b_substance ON drug_interaction_pairs(b_substance);
