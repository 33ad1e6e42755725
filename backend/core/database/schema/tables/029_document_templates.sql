CREATE TABLE IF NOT EXISTS document_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE CASCADE,
    doc_type TEXT NOT NULL,
    name TEXT NOT NULL,
    body TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_document_templates_practitioner_uuid ON document_templates(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_document_templates_doc_type ON document_templates(doc_type);
CREATE INDEX IF NOT EXISTS idx_document_templates_is_default ON document_templates(is_default);
CREATE INDEX IF NOT EXISTS idx_document_templates_deleted_at ON document_templates(deleted_at);
