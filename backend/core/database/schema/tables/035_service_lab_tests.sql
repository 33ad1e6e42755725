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
