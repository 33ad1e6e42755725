CREATE TABLE IF NOT EXISTS practitioners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    full_name TEXT NOT NULL,
    full_name_arabic TEXT,
    specialty TEXT,
    specialty_arabic TEXT,
    title TEXT,
    ordre_number TEXT,
    phone_number TEXT,
    secondary_phone_number TEXT,
    email TEXT,
    address TEXT,
    bio TEXT,
    years_of_experience INTEGER,
    image_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    signature_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    employee_uuid TEXT UNIQUE REFERENCES employees(uuid) ON DELETE SET NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_practitioners_uuid ON practitioners(uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_full_name ON practitioners(full_name);
CREATE INDEX IF NOT EXISTS idx_practitioners_ordre_num ON practitioners(ordre_number);
CREATE INDEX IF NOT EXISTS idx_practitioners_image_uuid ON practitioners(image_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_signature_uuid ON practitioners(signature_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_employee_uuid ON practitioners(employee_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_is_active ON practitioners(is_active);
CREATE INDEX IF NOT EXISTS idx_practitioners_deleted_at ON practitioners(deleted_at);
