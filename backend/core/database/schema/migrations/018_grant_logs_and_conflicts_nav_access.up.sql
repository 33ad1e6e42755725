INSERT OR IGNORE INTO role_nav_access (role_id, nav_key) SELECT id, 'logs' FROM roles WHERE name = 'admin';
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key) SELECT id, 'conflicts' FROM roles WHERE name = 'admin';
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key) SELECT id, 'logs' FROM roles WHERE name = 'manager';
INSERT OR IGNORE INTO role_nav_access (role_id, nav_key) SELECT id, 'conflicts' FROM roles WHERE name = 'manager';
