ALTER TABLE lab_request_items ADD COLUMN result_text TEXT;
ALTER TABLE lab_request_items ADD COLUMN result_upload_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL;
ALTER TABLE lab_request_items ADD COLUMN resulted_at TEXT;
-- Results that were kept on visit services are not carried over.
ALTER TABLE visit_services DROP COLUMN result_text;
ALTER TABLE visit_services DROP COLUMN result_upload_uuid;
