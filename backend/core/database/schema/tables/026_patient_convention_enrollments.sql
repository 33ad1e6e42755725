CREATE TABLE IF NOT EXISTS patient_convention_enrollments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE CASCADE,
    convention_uuid TEXT NOT NULL REFERENCES conventions(uuid) ON DELETE RESTRICT,
    member_number TEXT,
    enrolled_at TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_pce_uuid ON patient_convention_enrollments(uuid);
CREATE INDEX IF NOT EXISTS idx_pce_patient_uuid ON patient_convention_enrollments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_pce_convention_uuid ON patient_convention_enrollments(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_pce_is_active ON patient_convention_enrollments(is_active);
CREATE INDEX IF NOT EXISTS idx_pce_deleted_at ON patient_convention_enrollments(deleted_at);
