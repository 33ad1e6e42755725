CREATE TABLE IF NOT EXISTS drug_interaction_class_members (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    interaction_class_uuid TEXT NOT NULL REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (drug_uuid, interaction_class_uuid)
);
CREATE INDEX IF NOT EXISTS idx_dicm_drug_uuid ON drug_interaction_class_members(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_dicm_class_uuid ON drug_interaction_class_members(interaction_class_uuid);
