ALTER TABLE patients ADD COLUMN search_key TEXT;
UPDATE patients
SET search_key = nv_patient_search_key(first_name, last_name, national_id, phone_number);
