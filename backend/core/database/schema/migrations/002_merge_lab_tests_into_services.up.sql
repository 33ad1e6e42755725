ALTER TABLE services ADD COLUMN specialty TEXT;
ALTER TABLE services ADD COLUMN is_active INTEGER NOT NULL DEFAULT 1;
ALTER TABLE services ADD COLUMN metadata TEXT;

CREATE TABLE IF NOT EXISTS service_components (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    service_uuid TEXT NOT NULL REFERENCES services(uuid) ON DELETE CASCADE,
    component_service_uuid TEXT NOT NULL REFERENCES services(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (service_uuid, component_service_uuid)
);
CREATE INDEX IF NOT EXISTS idx_service_components_service_uuid ON service_components(service_uuid);
CREATE INDEX IF NOT EXISTS idx_service_components_component_uuid ON service_components(component_service_uuid);

DROP TABLE IF EXISTS service_lab_tests;

-- Items of earlier laboratory requests are not carried over.
DROP TABLE IF EXISTS lab_request_items;
CREATE TABLE lab_request_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    lab_request_uuid TEXT NOT NULL REFERENCES lab_requests(uuid) ON DELETE CASCADE,
    service_uuid TEXT REFERENCES services(uuid) ON DELETE SET NULL,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_uuid ON lab_request_items(uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_lab_request_uuid ON lab_request_items(lab_request_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_service_uuid ON lab_request_items(service_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_deleted_at ON lab_request_items(deleted_at);

DROP TABLE IF EXISTS lab_tests;
