CREATE TABLE IF NOT EXISTS lab_request_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    lab_request_uuid TEXT NOT NULL REFERENCES lab_requests(uuid) ON DELETE CASCADE,
    service_uuid TEXT REFERENCES services(uuid) ON DELETE SET NULL,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    result_text TEXT,
    result_upload_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    resulted_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_uuid ON lab_request_items(uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_lab_request_uuid ON lab_request_items(lab_request_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_service_uuid ON lab_request_items(service_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_deleted_at ON lab_request_items(deleted_at);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_created_at ON lab_request_items(created_at);
