CREATE TABLE IF NOT EXISTS appointments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    scheduled_at TEXT,
    status TEXT NOT NULL DEFAULT 'scheduled',
    visit_type TEXT NOT NULL DEFAULT 'consultation',
    arrived_at TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    has_unresolved_conflict INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_appointments_uuid ON appointments(uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_patient_uuid ON appointments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_practitioner_uuid ON appointments(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_scheduled_at ON appointments(scheduled_at);
CREATE INDEX IF NOT EXISTS idx_appointments_status ON appointments(status);
CREATE INDEX IF NOT EXISTS idx_appointments_visit_type ON appointments(visit_type);
CREATE INDEX IF NOT EXISTS idx_appointments_arrived_at ON appointments(arrived_at);
CREATE INDEX IF NOT EXISTS idx_appointments_created_at ON appointments(created_at);
CREATE INDEX IF NOT EXISTS idx_appointments_deleted_at ON appointments(deleted_at);
