CREATE TABLE IF NOT EXISTS payment_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE CASCADE,
    reason TEXT NOT NULL,
    triggered_by_employee_uuid TEXT REFERENCES employees(uuid) ON DELETE SET NULL,
    line_items_snapshot TEXT NOT NULL,
    subtotal_amount REAL NOT NULL,
    surcharge_amount REAL NOT NULL,
    total_amount REAL NOT NULL,
    patient_share_amount REAL NOT NULL,
    insurer_share_amount REAL NOT NULL,
    mutuelle_share_amount REAL NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_uuid ON payment_revisions(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_payment_uuid ON payment_revisions(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_created_at ON payment_revisions(created_at);
