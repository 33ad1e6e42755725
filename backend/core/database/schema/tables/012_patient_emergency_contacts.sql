CREATE TABLE IF NOT EXISTS patient_emergency_contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    full_name TEXT NOT NULL,
    relationship TEXT,
    phone TEXT NOT NULL,
    is_primary INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_uuid ON patient_emergency_contacts(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_patient_uuid ON patient_emergency_contacts(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_is_primary ON patient_emergency_contacts(is_primary);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_deleted_at ON patient_emergency_contacts(deleted_at);
