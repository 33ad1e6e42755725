CREATE TABLE IF NOT EXISTS consultation_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT NOT NULL REFERENCES consultations(uuid) ON DELETE CASCADE,
    upload_uuid TEXT NOT NULL REFERENCES uploads(uuid) ON DELETE CASCADE,
    label TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_uuid ON consultation_attachments(uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_consultation_uuid ON consultation_attachments(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_upload_uuid ON consultation_attachments(upload_uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_deleted_at ON consultation_attachments(deleted_at);
