ALTER TABLE practitioners ADD COLUMN full_name_arabic TEXT;
ALTER TABLE practitioners ADD COLUMN specialty_arabic TEXT;
