CREATE TABLE IF NOT EXISTS lab_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    request_number TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    requested_at TEXT NOT NULL,
    clinical_info TEXT,
    urgent INTEGER NOT NULL DEFAULT 0,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_lab_requests_uuid ON lab_requests(uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_request_number ON lab_requests(request_number);
CREATE INDEX IF NOT EXISTS idx_lab_requests_consultation_uuid ON lab_requests(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_appointment_uuid ON lab_requests(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_patient_uuid ON lab_requests(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_practitioner_uuid ON lab_requests(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_voided_at ON lab_requests(voided_at);
CREATE INDEX IF NOT EXISTS idx_lab_requests_deleted_at ON lab_requests(deleted_at);
