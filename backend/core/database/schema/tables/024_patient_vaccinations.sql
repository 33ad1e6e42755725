CREATE TABLE IF NOT EXISTS patient_vaccinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    vaccine_name TEXT NOT NULL,
    brand TEXT,
    lot_number TEXT,
    dose_number INTEGER,
    injection_site TEXT,
    route TEXT,
    administered_at TEXT NOT NULL,
    next_dose_due_at TEXT,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    adverse_reaction TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_uuid ON patient_vaccinations(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_patient_uuid ON patient_vaccinations(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_administered_at ON patient_vaccinations(administered_at);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_next_dose_due_at ON patient_vaccinations(next_dose_due_at);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_practitioner_uuid ON patient_vaccinations(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_deleted_at ON patient_vaccinations(deleted_at);
