CREATE TABLE IF NOT EXISTS patients (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    first_name TEXT NOT NULL,
    last_name TEXT,
    full_name TEXT GENERATED ALWAYS AS (TRIM(COALESCE(last_name, '') || ' ' || COALESCE(first_name, ''))) VIRTUAL,
    date_of_birth TEXT,
    age INTEGER,
    sex TEXT,
    phone_number TEXT,
    email TEXT,
    address TEXT,
    building TEXT,
    national_id TEXT,
    blood_type TEXT,
    insurance_type TEXT,
    insurance_number TEXT,
    insurance_holder_name TEXT,
    insurance_holder_relation TEXT,
    mutuelle_name TEXT,
    mutuelle_number TEXT,
    guardian_name TEXT,
    guardian_phone TEXT,
    guardian_relation TEXT,
    consent_on_file INTEGER NOT NULL DEFAULT 0,
    consent_date TEXT,
    languages TEXT,
    photo_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    account_uuid TEXT REFERENCES accounts(uuid) ON DELETE SET NULL,
    relation TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    has_unresolved_conflict INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT,
    search_key TEXT
);
CREATE INDEX IF NOT EXISTS idx_patients_uuid ON patients(uuid);
CREATE INDEX IF NOT EXISTS idx_patients_first_name ON patients(first_name);
CREATE INDEX IF NOT EXISTS idx_patients_last_name ON patients(last_name);
-- The patients list: live rows in the list's order, so a page is found by walking this
-- index and its total is counted from it, without sorting or reading every row.
CREATE INDEX IF NOT EXISTS idx_patients_live_by_name ON patients(deleted_at, last_name, first_name);
CREATE INDEX IF NOT EXISTS idx_patients_phone_number ON patients(phone_number);
CREATE INDEX IF NOT EXISTS idx_patients_email ON patients(email);
CREATE INDEX IF NOT EXISTS idx_patients_national_id ON patients(national_id);
CREATE INDEX IF NOT EXISTS idx_patients_insurance_type ON patients(insurance_type);
CREATE INDEX IF NOT EXISTS idx_patients_date_of_birth ON patients(date_of_birth);
CREATE INDEX IF NOT EXISTS idx_patients_age ON patients(age);
CREATE INDEX IF NOT EXISTS idx_patients_photo_uuid ON patients(photo_uuid);
CREATE INDEX IF NOT EXISTS idx_patients_account_uuid ON patients(account_uuid);
CREATE INDEX IF NOT EXISTS idx_patients_is_active ON patients(is_active);
CREATE INDEX IF NOT EXISTS idx_patients_deleted_at ON patients(deleted_at);
-- The folded name, national id and phone digits that the patient search matches, kept for
-- every row however it is written. An upsert sets every column, so the update trigger looks
-- at the values: a write that leaves them as they were (most synced and saved records) then
-- costs no second write of the row and none of the index.
CREATE TRIGGER IF NOT EXISTS patients_search_key_insert AFTER INSERT ON patients
BEGIN
    UPDATE patients
    SET search_key = nv_patient_search_key(NEW.first_name, NEW.last_name, NEW.national_id, NEW.phone_number)
    WHERE id = NEW.id;
END;
CREATE TRIGGER IF NOT EXISTS patients_search_key_update
AFTER UPDATE OF first_name, last_name, national_id, phone_number ON patients
WHEN NEW.first_name IS NOT OLD.first_name OR NEW.last_name IS NOT OLD.last_name
  OR NEW.national_id IS NOT OLD.national_id OR NEW.phone_number IS NOT OLD.phone_number
  OR NEW.search_key IS NULL
BEGIN
    UPDATE patients
    SET search_key = nv_patient_search_key(NEW.first_name, NEW.last_name, NEW.national_id, NEW.phone_number)
    WHERE id = NEW.id;
END;
-- The same keys in a trigram index, so that a search word of three characters or more
-- finds its patients without reading every row. The keys are folded already, so the index
-- compares them as they are (case_sensitive). It keeps its own copy of each key: removing
-- a row by its id then never depends on what the patients table holds at that moment.
-- A key that comes out as it was (a name only written in other capitals) leaves the index
-- alone: each write there costs a new segment of the index within a transaction.
CREATE VIRTUAL TABLE IF NOT EXISTS patient_search
    USING fts5(search_key, tokenize = 'trigram case_sensitive 1');
CREATE TRIGGER IF NOT EXISTS patients_search_index_update AFTER UPDATE OF search_key ON patients
WHEN NEW.search_key IS NOT OLD.search_key
BEGIN
    DELETE FROM patient_search WHERE rowid = OLD.id;
    INSERT INTO patient_search (rowid, search_key)
    SELECT NEW.id, NEW.search_key WHERE NEW.search_key IS NOT NULL;
END;
CREATE TRIGGER IF NOT EXISTS patients_search_index_delete AFTER DELETE ON patients
BEGIN
    DELETE FROM patient_search WHERE rowid = OLD.id;
END;
