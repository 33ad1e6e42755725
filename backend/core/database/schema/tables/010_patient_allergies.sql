CREATE TABLE IF NOT EXISTS patient_allergies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    allergen TEXT NOT NULL,
    reaction TEXT,
    severity TEXT NOT NULL DEFAULT 'unknown',
    notes TEXT,
    interaction_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_uuid ON patient_allergies(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_patient_uuid ON patient_allergies(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_severity ON patient_allergies(severity);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_deleted_at ON patient_allergies(deleted_at);
