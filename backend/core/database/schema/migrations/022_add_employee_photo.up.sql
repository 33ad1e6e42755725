ALTER TABLE employees ADD COLUMN photo_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL;
CREATE INDEX IF NOT EXISTS idx_employees_photo_uuid ON employees(photo_uuid);
