CREATE TABLE IF NOT EXISTS role_nav_access (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT,
    role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
    nav_key TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (role_id, nav_key)
);
CREATE INDEX IF NOT EXISTS idx_role_nav_access_role_id ON role_nav_access(role_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_role_nav_access_uuid ON role_nav_access(uuid);

-- Default navigation grants, added only where the role exists and the pair is absent
-- (guarded like the roles, so a repeat leaves the id counter alone).
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key)
SELECT r.id, k.nav_key FROM roles r
JOIN (SELECT 'dashboard' AS nav_key UNION ALL SELECT 'patients' UNION ALL SELECT 'appointments' UNION ALL SELECT 'consultations' UNION ALL SELECT 'drugs' UNION ALL SELECT 'services' UNION ALL SELECT 'prescriptions' UNION ALL SELECT 'labs' UNION ALL SELECT 'billing' UNION ALL SELECT 'reports' UNION ALL SELECT 'staff' UNION ALL SELECT 'settings' UNION ALL SELECT 'logs' UNION ALL SELECT 'conflicts' UNION ALL SELECT 'profile' UNION ALL SELECT 'practice-general' UNION ALL SELECT 'conventions' UNION ALL SELECT 'data-export' UNION ALL SELECT 'ai-assistant' UNION ALL SELECT 'backup' UNION ALL SELECT 'network') k
WHERE r.name = 'admin'
  AND NOT EXISTS (SELECT 1 FROM role_nav_access x WHERE x.role_id = r.id AND x.nav_key = k.nav_key);
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key)
SELECT r.id, k.nav_key FROM roles r
JOIN (SELECT 'dashboard' AS nav_key UNION ALL SELECT 'patients' UNION ALL SELECT 'appointments' UNION ALL SELECT 'consultations' UNION ALL SELECT 'drugs' UNION ALL SELECT 'services' UNION ALL SELECT 'prescriptions' UNION ALL SELECT 'labs' UNION ALL SELECT 'billing' UNION ALL SELECT 'reports' UNION ALL SELECT 'staff' UNION ALL SELECT 'settings' UNION ALL SELECT 'logs' UNION ALL SELECT 'conflicts' UNION ALL SELECT 'profile' UNION ALL SELECT 'practice-general' UNION ALL SELECT 'conventions' UNION ALL SELECT 'data-export' UNION ALL SELECT 'ai-assistant' UNION ALL SELECT 'backup' UNION ALL SELECT 'network') k
WHERE r.name = 'manager'
  AND NOT EXISTS (SELECT 1 FROM role_nav_access x WHERE x.role_id = r.id AND x.nav_key = k.nav_key);
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key)
SELECT r.id, k.nav_key FROM roles r
JOIN (SELECT 'dashboard' AS nav_key UNION ALL SELECT 'patients' UNION ALL SELECT 'appointments' UNION ALL SELECT 'labs' UNION ALL SELECT 'billing') k
WHERE r.name = 'assistant'
  AND NOT EXISTS (SELECT 1 FROM role_nav_access x WHERE x.role_id = r.id AND x.nav_key = k.nav_key);
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key)
SELECT r.id, k.nav_key FROM roles r
JOIN (SELECT 'dashboard' AS nav_key UNION ALL SELECT 'patients' UNION ALL SELECT 'appointments' UNION ALL SELECT 'consultations' UNION ALL SELECT 'drugs' UNION ALL SELECT 'prescriptions' UNION ALL SELECT 'labs' UNION ALL SELECT 'documents') k
WHERE r.name = 'doctor'
  AND NOT EXISTS (SELECT 1 FROM role_nav_access x WHERE x.role_id = r.id AND x.nav_key = k.nav_key);

-- Rows that the schema or a migration inserted get the uuid made from their role's name and
-- key, the one every station gives the same grant.
UPDATE role_nav_access
SET uuid = (SELECT nv_link_uuid(r.name || ':' || role_nav_access.nav_key) FROM roles r
            WHERE r.id = role_nav_access.role_id)
WHERE uuid IS NULL;
