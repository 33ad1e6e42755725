CREATE TABLE IF NOT EXISTS staff_schedules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    employee_uuid TEXT NOT NULL REFERENCES employees(uuid) ON DELETE CASCADE,
    day_of_week INTEGER NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_uuid ON staff_schedules(uuid);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_employee_uuid ON staff_schedules(employee_uuid);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_day_of_week ON staff_schedules(day_of_week);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_deleted_at ON staff_schedules(deleted_at);
