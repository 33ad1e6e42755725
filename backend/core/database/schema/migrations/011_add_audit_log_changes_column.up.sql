ALTER TABLE audit_logs ADD COLUMN changes TEXT;
