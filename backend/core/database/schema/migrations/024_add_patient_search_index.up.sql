CREATE VIRTUAL TABLE IF NOT EXISTS patient_search
    USING fts5(search_key, tokenize = 'trigram case_sensitive 1');
DELETE FROM patient_search;
INSERT INTO patient_search (rowid, search_key)
SELECT id, search_key FROM patients WHERE search_key IS NOT NULL;
INSERT INTO patient_search (patient_search) VALUES ('integrity-check');
