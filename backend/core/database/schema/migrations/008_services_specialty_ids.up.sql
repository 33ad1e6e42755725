ALTER TABLE services ADD COLUMN specialty_ids TEXT;
UPDATE services SET specialty_ids = json_array(specialty) WHERE specialty IS NOT NULL;
DROP INDEX IF EXISTS idx_services_specialty;
ALTER TABLE services DROP COLUMN specialty;
CREATE INDEX IF NOT EXISTS idx_services_specialty_ids ON services(specialty_ids);
