CREATE TABLE IF NOT EXISTS convention_services (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    convention_uuid TEXT NOT NULL REFERENCES conventions(uuid) ON DELETE CASCADE,
    service_uuid TEXT NOT NULL REFERENCES services(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (convention_uuid, service_uuid)
);
CREATE INDEX IF NOT EXISTS idx_convention_services_convention_uuid ON convention_services(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_convention_services_service_uuid ON convention_services(service_uuid);
