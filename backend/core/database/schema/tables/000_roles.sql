CREATE TABLE IF NOT EXISTS roles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_roles_name ON roles(name);

-- The four roles, in this order, so a new database numbers them 1 to 4. The NOT EXISTS
-- guard keeps a repeat from moving the id counter, which an ignored insert still does.
INSERT OR IGNORE INTO roles (name) SELECT 'manager' WHERE NOT EXISTS (SELECT 1 FROM roles WHERE name = 'manager');
INSERT OR IGNORE INTO roles (name) SELECT 'assistant' WHERE NOT EXISTS (SELECT 1 FROM roles WHERE name = 'assistant');
INSERT OR IGNORE INTO roles (name) SELECT 'admin' WHERE NOT EXISTS (SELECT 1 FROM roles WHERE name = 'admin');
INSERT OR IGNORE INTO roles (name) SELECT 'doctor' WHERE NOT EXISTS (SELECT 1 FROM roles WHERE name = 'doctor');
