ALTER TABLE payments ADD COLUMN discount_amount REAL NOT NULL DEFAULT 0;
ALTER TABLE payments ADD COLUMN discount_reason TEXT;
ALTER TABLE payments ADD COLUMN discounted_by_employee_uuid TEXT REFERENCES employees(uuid) ON DELETE SET NULL;
ALTER TABLE payments ADD COLUMN discounted_at TEXT;
