CREATE TABLE IF NOT EXISTS payment_line_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE CASCADE,
    visit_service_uuid TEXT REFERENCES visit_services(uuid) ON DELETE SET NULL,
    label TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price REAL NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    line_total REAL NOT NULL,
    covered_by TEXT NOT NULL DEFAULT 'patient',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_uuid ON payment_line_items(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_payment_uuid ON payment_line_items(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_visit_service_uuid ON payment_line_items(visit_service_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_deleted_at ON payment_line_items(deleted_at);
-- A bill's live lines with their labels and totals from the index alone, for the revenue
-- report by service.
CREATE INDEX IF NOT EXISTS idx_payment_line_items_payment_totals
    ON payment_line_items(payment_uuid, deleted_at, label, line_total, quantity);
