CREATE TABLE IF NOT EXISTS prescriptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT NOT NULL REFERENCES consultations(uuid) ON DELETE RESTRICT,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    duplicated_from_uuid TEXT REFERENCES prescriptions(uuid) ON DELETE SET NULL,
    ordonnance_number TEXT NOT NULL,
    place TEXT,
    prescribed_at TEXT NOT NULL,
    overall_duration TEXT,
    diagnosis TEXT,
    notes TEXT,
    patient_age INTEGER,
    weight TEXT,
    height TEXT,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_prescriptions_uuid ON prescriptions(uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_consultation_uuid ON prescriptions(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_patient_uuid ON prescriptions(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_practitioner_uuid ON prescriptions(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_duplicated_from_uuid ON prescriptions(duplicated_from_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_prescribed_at ON prescriptions(prescribed_at);
CREATE INDEX IF NOT EXISTS idx_prescriptions_deleted_at ON prescriptions(deleted_at);
CREATE INDEX IF NOT EXISTS idx_prescriptions_voided_at ON prescriptions(voided_at);
