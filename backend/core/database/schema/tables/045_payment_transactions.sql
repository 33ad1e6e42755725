CREATE TABLE IF NOT EXISTS payment_transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE RESTRICT,
    amount REAL NOT NULL,
    payment_method TEXT NOT NULL DEFAULT 'cash',
    payment_date TEXT NOT NULL,
    notes TEXT,
    reverses_transaction_uuid TEXT REFERENCES payment_transactions(uuid) ON DELETE SET NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_uuid ON payment_transactions(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_payment_uuid ON payment_transactions(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_payment_date ON payment_transactions(payment_date);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_reverses ON payment_transactions(reverses_transaction_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_deleted_at ON payment_transactions(deleted_at);
-- The steps of a range of days with what the reports sum, read from the index alone.
CREATE INDEX IF NOT EXISTS idx_payment_transactions_day_amounts
    ON payment_transactions(payment_date, deleted_at, payment_uuid, amount, payment_method);
