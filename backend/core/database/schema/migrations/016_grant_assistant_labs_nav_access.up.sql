INSERT OR IGNORE INTO role_nav_access (role_id, nav_key) SELECT id, 'labs' FROM roles WHERE name = 'assistant';
UPDATE role_nav_access
SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)))
WHERE uuid IS NULL;
