CREATE TABLE IF NOT EXISTS waitlist (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    priority TEXT NOT NULL DEFAULT 'routine',
    status TEXT NOT NULL DEFAULT 'waiting',
    visit_type TEXT NOT NULL DEFAULT 'consultation',
    reason TEXT,
    preferred_from TEXT,
    preferred_to TEXT,
    preferred_period TEXT NOT NULL DEFAULT 'any',
    last_contacted_at TEXT,
    contact_attempts INTEGER NOT NULL DEFAULT 0,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_waitlist_uuid ON waitlist(uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_patient_uuid ON waitlist(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_practitioner_uuid ON waitlist(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_status ON waitlist(status);
CREATE INDEX IF NOT EXISTS idx_waitlist_priority ON waitlist(priority);
CREATE INDEX IF NOT EXISTS idx_waitlist_appointment_uuid ON waitlist(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_created_at ON waitlist(created_at);
CREATE INDEX IF NOT EXISTS idx_waitlist_deleted_at ON waitlist(deleted_at);
