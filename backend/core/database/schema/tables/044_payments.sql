CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_number TEXT NOT NULL UNIQUE,
    appointment_uuid TEXT NOT NULL UNIQUE REFERENCES appointments(uuid) ON DELETE RESTRICT,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    convention_uuid TEXT REFERENCES conventions(uuid) ON DELETE SET NULL,
    subtotal_amount REAL NOT NULL DEFAULT 0,
    surcharge_amount REAL NOT NULL DEFAULT 0,
    total_amount REAL NOT NULL DEFAULT 0,
    patient_share_amount REAL NOT NULL DEFAULT 0,
    insurer_share_amount REAL NOT NULL DEFAULT 0,
    mutuelle_share_amount REAL NOT NULL DEFAULT 0,
    amount_paid REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    insurer_claim_reference TEXT,
    insurer_claim_status TEXT NOT NULL DEFAULT 'not_submitted',
    notes TEXT,
    cancelled_at TEXT,
    cancel_reason TEXT,
    discount_amount REAL NOT NULL DEFAULT 0,
    discount_reason TEXT,
    discounted_by_employee_uuid TEXT REFERENCES employees(uuid) ON DELETE SET NULL,
    discounted_at TEXT,
    has_unresolved_conflict INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payments_uuid ON payments(uuid);
CREATE INDEX IF NOT EXISTS idx_payments_payment_number ON payments(payment_number);
CREATE INDEX IF NOT EXISTS idx_payments_appointment_uuid ON payments(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_patient_uuid ON payments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_practitioner_uuid ON payments(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_consultation_uuid ON payments(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_convention_uuid ON payments(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_status ON payments(status);
CREATE INDEX IF NOT EXISTS idx_payments_created_at ON payments(created_at);
CREATE INDEX IF NOT EXISTS idx_payments_deleted_at ON payments(deleted_at);
