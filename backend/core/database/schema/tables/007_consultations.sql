CREATE TABLE IF NOT EXISTS consultations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_date TEXT NOT NULL,
    follow_up_date TEXT,
    weight TEXT,
    height TEXT,
    blood_pressure TEXT,
    temperature TEXT,
    motif TEXT,
    exam_notes TEXT,
    diagnosis TEXT,
    plan TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    has_unresolved_conflict INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_consultations_uuid ON consultations(uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_patient_uuid ON consultations(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_appointment_uuid ON consultations(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_practitioner_uuid ON consultations(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_consultation_date ON consultations(consultation_date);
CREATE INDEX IF NOT EXISTS idx_consultations_follow_up_date ON consultations(follow_up_date);
CREATE INDEX IF NOT EXISTS idx_consultations_deleted_at ON consultations(deleted_at);
