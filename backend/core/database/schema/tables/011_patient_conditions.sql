CREATE TABLE IF NOT EXISTS patient_conditions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    condition TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    diagnosed_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_uuid ON patient_conditions(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_patient_uuid ON patient_conditions(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_status ON patient_conditions(status);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_deleted_at ON patient_conditions(deleted_at);
