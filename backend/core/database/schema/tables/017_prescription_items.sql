CREATE TABLE IF NOT EXISTS prescription_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    prescription_uuid TEXT NOT NULL REFERENCES prescriptions(uuid) ON DELETE CASCADE,
    drug_uuid TEXT REFERENCES drugs(uuid) ON DELETE SET NULL,
    dci TEXT NOT NULL,
    brand TEXT,
    form TEXT,
    strength TEXT,
    packaging TEXT,
    drug_list TEXT,
    drug_status TEXT,
    quantity INTEGER NOT NULL DEFAULT 1,
    dose TEXT NOT NULL,
    morning INTEGER NOT NULL DEFAULT 0,
    noon INTEGER NOT NULL DEFAULT 0,
    evening INTEGER NOT NULL DEFAULT 0,
    bedtime INTEGER NOT NULL DEFAULT 0,
    as_needed INTEGER NOT NULL DEFAULT 0,
    as_needed_label TEXT,
    meal_timing TEXT NOT NULL DEFAULT 'none',
    duration TEXT NOT NULL,
    renewals INTEGER NOT NULL DEFAULT 0,
    instructions TEXT,
    do_not_substitute INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_prescription_items_uuid ON prescription_items(uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_prescription_uuid ON prescription_items(prescription_uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_drug_uuid ON prescription_items(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_deleted_at ON prescription_items(deleted_at);
