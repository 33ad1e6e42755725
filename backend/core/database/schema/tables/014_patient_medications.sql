CREATE TABLE IF NOT EXISTS patient_medications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    drug_name TEXT NOT NULL,
    dosage TEXT,
    frequency TEXT,
    route TEXT,
    instructions TEXT,
    started_at TEXT,
    ended_at TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    is_chronic INTEGER NOT NULL DEFAULT 0,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    prescription_uuid TEXT REFERENCES prescriptions(uuid) ON DELETE SET NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_medications_uuid ON patient_medications(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_patient_uuid ON patient_medications(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_status ON patient_medications(status);
CREATE INDEX IF NOT EXISTS idx_patient_medications_drug_name ON patient_medications(drug_name);
CREATE INDEX IF NOT EXISTS idx_patient_medications_prescription_uuid ON patient_medications(prescription_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_deleted_at ON patient_medications(deleted_at);
