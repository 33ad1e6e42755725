DROP TRIGGER IF EXISTS patients_search_key_update;
CREATE TRIGGER patients_search_key_update
AFTER UPDATE OF first_name, last_name, national_id, phone_number ON patients
WHEN NEW.first_name IS NOT OLD.first_name OR NEW.last_name IS NOT OLD.last_name
  OR NEW.national_id IS NOT OLD.national_id OR NEW.phone_number IS NOT OLD.phone_number
  OR NEW.search_key IS NULL
BEGIN
    UPDATE patients
    SET search_key = nv_patient_search_key(NEW.first_name, NEW.last_name, NEW.national_id, NEW.phone_number)
    WHERE id = NEW.id;
END;
DROP TRIGGER IF EXISTS patients_search_index_update;
CREATE TRIGGER patients_search_index_update AFTER UPDATE OF search_key ON patients
WHEN NEW.search_key IS NOT OLD.search_key
BEGIN
    DELETE FROM patient_search WHERE rowid = OLD.id;
    INSERT INTO patient_search (rowid, search_key)
    SELECT NEW.id, NEW.search_key WHERE NEW.search_key IS NOT NULL;
END;
