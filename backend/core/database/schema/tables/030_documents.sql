CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    document_number TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    template_uuid TEXT REFERENCES document_templates(uuid) ON DELETE SET NULL,
    doc_type TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    issued_at TEXT NOT NULL,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_documents_uuid ON documents(uuid);
CREATE INDEX IF NOT EXISTS idx_documents_document_number ON documents(document_number);
CREATE INDEX IF NOT EXISTS idx_documents_patient_uuid ON documents(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_documents_practitioner_uuid ON documents(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_documents_doc_type ON documents(doc_type);
CREATE INDEX IF NOT EXISTS idx_documents_issued_at ON documents(issued_at);
CREATE INDEX IF NOT EXISTS idx_documents_voided_at ON documents(voided_at);
CREATE INDEX IF NOT EXISTS idx_documents_deleted_at ON documents(deleted_at);
