CREATE TABLE IF NOT EXISTS patient_medical_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    type TEXT NOT NULL DEFAULT 'other',
    title TEXT NOT NULL,
    event_date TEXT,
    description TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_uuid ON patient_medical_history(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_patient_uuid ON patient_medical_history(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_type ON patient_medical_history(type);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_event_date ON patient_medical_history(event_date);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_deleted_at ON patient_medical_history(deleted_at);
