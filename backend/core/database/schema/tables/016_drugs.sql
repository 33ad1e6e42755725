CREATE TABLE IF NOT EXISTS drugs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    catalog_id TEXT UNIQUE,
    registration TEXT,
    code TEXT,
    dci TEXT,
    brand TEXT NOT NULL,
    form TEXT,
    dosage TEXT,
    packaging TEXT,
    list TEXT,
    hospital INTEGER NOT NULL DEFAULT 0,
    retail INTEGER NOT NULL DEFAULT 1,
    kind TEXT,
    origin TEXT,
    laboratory TEXT,
    country TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    registered_at TEXT,
    expires_at TEXT,
    withdrawn_at TEXT,
    withdrawal_reason TEXT,
    search TEXT NOT NULL DEFAULT '',
    is_manual INTEGER NOT NULL DEFAULT 0,
    catalog_edition TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_drugs_uuid ON drugs(uuid);
CREATE INDEX IF NOT EXISTS idx_drugs_catalog_id ON drugs(catalog_id);
CREATE INDEX IF NOT EXISTS idx_drugs_brand ON drugs(brand);
CREATE INDEX IF NOT EXISTS idx_drugs_dci ON drugs(dci);
CREATE INDEX IF NOT EXISTS idx_drugs_code ON drugs(code);
CREATE INDEX IF NOT EXISTS idx_drugs_status ON drugs(status);
CREATE INDEX IF NOT EXISTS idx_drugs_is_manual ON drugs(is_manual);
CREATE INDEX IF NOT EXISTS idx_drugs_search ON drugs(search);
CREATE INDEX IF NOT EXISTS idx_drugs_deleted_at ON drugs(deleted_at);
