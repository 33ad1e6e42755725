CREATE TABLE IF NOT EXISTS audit_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    employee_uuid TEXT NOT NULL REFERENCES employees(uuid) ON DELETE RESTRICT,
    operation_type TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    details TEXT,
    changes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_audit_log_employee_uuid ON audit_logs(employee_uuid);
CREATE INDEX IF NOT EXISTS idx_audit_log_operation_type ON audit_logs(operation_type);
CREATE INDEX IF NOT EXISTS idx_audit_log_entity_type ON audit_logs(entity_type);
CREATE INDEX IF NOT EXISTS idx_audit_log_entity_uuid ON audit_logs(entity_uuid);
CREATE INDEX IF NOT EXISTS idx_audit_log_created_at ON audit_logs(created_at);
