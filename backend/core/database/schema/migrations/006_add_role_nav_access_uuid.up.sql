ALTER TABLE role_nav_access ADD COLUMN uuid TEXT;
UPDATE role_nav_access
SET uuid = lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)))
WHERE uuid IS NULL;
CREATE UNIQUE INDEX IF NOT EXISTS idx_role_nav_access_uuid ON role_nav_access(uuid);
