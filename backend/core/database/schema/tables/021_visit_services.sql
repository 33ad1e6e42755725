CREATE TABLE IF NOT EXISTS visit_services (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    appointment_uuid TEXT NOT NULL REFERENCES appointments(uuid) ON DELETE CASCADE,
    service_uuid TEXT REFERENCES services(uuid) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price REAL,
    custom_label TEXT,
    custom_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_visit_services_uuid ON visit_services(uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_appointment_uuid ON visit_services(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_service_uuid ON visit_services(service_uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_category ON visit_services(category);
CREATE INDEX IF NOT EXISTS idx_visit_services_deleted_at ON visit_services(deleted_at);
-- Each visit's live prices and categories from the index alone, for the revenue report's
-- spread over services.
CREATE INDEX IF NOT EXISTS idx_visit_services_appointment_prices
    ON visit_services(appointment_uuid, deleted_at, category, unit_price);
