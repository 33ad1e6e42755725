ALTER TABLE patients ADD COLUMN guardian_name TEXT;
ALTER TABLE patients ADD COLUMN guardian_phone TEXT;
ALTER TABLE patients ADD COLUMN guardian_relation TEXT;
ALTER TABLE patients ADD COLUMN consent_on_file INTEGER NOT NULL DEFAULT 0;
ALTER TABLE patients ADD COLUMN consent_date TEXT;
