-- The shape of a database made by the oldest release that the migrations start from:
-- every column and table that a migration adds is absent, the former billing and
-- laboratory tables are present. Used to test that migrating it ends at the fresh schema.

CREATE TABLE IF NOT EXISTS roles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_roles_name ON roles(name);
CREATE TABLE IF NOT EXISTS employees (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    employee_number INTEGER NOT NULL UNIQUE,
    role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE RESTRICT,
    username TEXT NOT NULL,
    full_name TEXT NOT NULL,
    phone_number TEXT,
    email TEXT UNIQUE,
    password_hash TEXT NOT NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    last_synced_at TEXT,
    last_login_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_employees_uuid ON employees(uuid);
CREATE INDEX IF NOT EXISTS idx_employees_employee_number ON employees(employee_number);
CREATE INDEX IF NOT EXISTS idx_employees_role_id ON employees(role_id);
CREATE INDEX IF NOT EXISTS idx_employees_full_name ON employees(full_name);
CREATE INDEX IF NOT EXISTS idx_employees_phone_number ON employees(phone_number);
CREATE INDEX IF NOT EXISTS idx_employees_email ON employees(email);
CREATE INDEX IF NOT EXISTS idx_employees_is_active ON employees(is_active);
CREATE INDEX IF NOT EXISTS idx_employees_last_login_at ON employees(last_login_at);
CREATE INDEX IF NOT EXISTS idx_employees_deleted_at ON employees(deleted_at);
CREATE TABLE IF NOT EXISTS uploads (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    filename TEXT NOT NULL UNIQUE,
    url TEXT UNIQUE,
    mime_type TEXT,
    size INTEGER,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_uploads_uuid ON uploads(uuid);
CREATE TABLE IF NOT EXISTS login_attempts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    identifier TEXT NOT NULL,
    succeeded INTEGER NOT NULL DEFAULT 0,
    attempted_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_login_attempts_identifier ON login_attempts(identifier);
CREATE INDEX IF NOT EXISTS idx_login_attempts_attempted_at ON login_attempts(attempted_at);
CREATE TABLE IF NOT EXISTS practitioners (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    full_name TEXT NOT NULL,
    specialty TEXT,
    title TEXT,
    ordre_number TEXT,
    phone_number TEXT,
    secondary_phone_number TEXT,
    email TEXT,
    address TEXT,
    bio TEXT,
    years_of_experience INTEGER,
    image_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    signature_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_practitioners_uuid ON practitioners(uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_full_name ON practitioners(full_name);
CREATE INDEX IF NOT EXISTS idx_practitioners_ordre_num ON practitioners(ordre_number);
CREATE INDEX IF NOT EXISTS idx_practitioners_image_uuid ON practitioners(image_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_signature_uuid ON practitioners(signature_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioners_is_active ON practitioners(is_active);
CREATE INDEX IF NOT EXISTS idx_practitioners_deleted_at ON practitioners(deleted_at);
CREATE TABLE IF NOT EXISTS accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    username TEXT NOT NULL UNIQUE,
    phone_number TEXT,
    password TEXT,
    email TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_accounts_uuid ON accounts(uuid);
CREATE INDEX IF NOT EXISTS idx_accounts_username ON accounts(username);
CREATE INDEX IF NOT EXISTS idx_accounts_phone_number ON accounts(phone_number);
CREATE INDEX IF NOT EXISTS idx_accounts_is_active ON accounts(is_active);
CREATE INDEX IF NOT EXISTS idx_accounts_deleted_at ON accounts(deleted_at);
CREATE TABLE IF NOT EXISTS audit_logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    employee_uuid TEXT NOT NULL REFERENCES employees(uuid) ON DELETE RESTRICT,
    operation_type TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    details TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_audit_log_employee_uuid ON audit_logs(employee_uuid);
CREATE INDEX IF NOT EXISTS idx_audit_log_operation_type ON audit_logs(operation_type);
CREATE INDEX IF NOT EXISTS idx_audit_log_entity_type ON audit_logs(entity_type);
CREATE INDEX IF NOT EXISTS idx_audit_log_entity_uuid ON audit_logs(entity_uuid);
CREATE INDEX IF NOT EXISTS idx_audit_log_created_at ON audit_logs(created_at);
CREATE TABLE IF NOT EXISTS configurations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    key TEXT NOT NULL UNIQUE,
    value TEXT,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_configurations_key ON configurations(key);
CREATE TABLE IF NOT EXISTS station (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL DEFAULT 'Station 1',
    is_primary INTEGER NOT NULL DEFAULT 0,
    settings TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_station_uuid ON station(uuid);
CREATE INDEX IF NOT EXISTS idx_station_is_primary ON station(is_primary);
CREATE TABLE IF NOT EXISTS sync_log (
    sequence_number INTEGER PRIMARY KEY AUTOINCREMENT,
    table_name TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    operation TEXT NOT NULL,
    payload TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_sync_log_table_name ON sync_log(table_name);
CREATE INDEX IF NOT EXISTS idx_sync_log_created_at ON sync_log(created_at);
CREATE INDEX IF NOT EXISTS idx_sync_log_sequence ON sync_log(sequence_number);
CREATE INDEX IF NOT EXISTS idx_sync_log_entity_uuid ON sync_log(entity_uuid);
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
    languages TEXT,
    photo_uuid TEXT REFERENCES uploads(uuid) ON DELETE SET NULL,
    account_uuid TEXT REFERENCES accounts(uuid) ON DELETE SET NULL,
    relation TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patients_uuid ON patients(uuid);
CREATE INDEX IF NOT EXISTS idx_patients_first_name ON patients(first_name);
CREATE INDEX IF NOT EXISTS idx_patients_last_name ON patients(last_name);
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
CREATE TABLE IF NOT EXISTS appointments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    scheduled_at TEXT,
    status TEXT NOT NULL DEFAULT 'scheduled',
    visit_type TEXT NOT NULL DEFAULT 'consultation',
    arrived_at TEXT,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_appointments_uuid ON appointments(uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_patient_uuid ON appointments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_practitioner_uuid ON appointments(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_appointments_scheduled_at ON appointments(scheduled_at);
CREATE INDEX IF NOT EXISTS idx_appointments_status ON appointments(status);
CREATE INDEX IF NOT EXISTS idx_appointments_visit_type ON appointments(visit_type);
CREATE INDEX IF NOT EXISTS idx_appointments_arrived_at ON appointments(arrived_at);
CREATE INDEX IF NOT EXISTS idx_appointments_created_at ON appointments(created_at);
CREATE INDEX IF NOT EXISTS idx_appointments_deleted_at ON appointments(deleted_at);
CREATE TABLE IF NOT EXISTS consultations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_date TEXT NOT NULL,
    follow_up_date TEXT,
    weight TEXT,
    height TEXT,
    blood_pressure TEXT,
    temperature TEXT,
    motif TEXT,
    exam_notes TEXT,
    diagnosis TEXT,
    plan TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_consultations_uuid ON consultations(uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_patient_uuid ON consultations(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_appointment_uuid ON consultations(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_practitioner_uuid ON consultations(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_consultations_consultation_date ON consultations(consultation_date);
CREATE INDEX IF NOT EXISTS idx_consultations_follow_up_date ON consultations(follow_up_date);
CREATE INDEX IF NOT EXISTS idx_consultations_deleted_at ON consultations(deleted_at);
CREATE TABLE IF NOT EXISTS prescriptions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT NOT NULL REFERENCES consultations(uuid) ON DELETE RESTRICT,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    duplicated_from_uuid TEXT REFERENCES prescriptions(uuid) ON DELETE SET NULL,
    ordonnance_number TEXT NOT NULL,
    place TEXT,
    prescribed_at TEXT NOT NULL,
    overall_duration TEXT,
    diagnosis TEXT,
    notes TEXT,
    patient_age INTEGER,
    weight TEXT,
    height TEXT,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_prescriptions_uuid ON prescriptions(uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_consultation_uuid ON prescriptions(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_patient_uuid ON prescriptions(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_practitioner_uuid ON prescriptions(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_duplicated_from_uuid ON prescriptions(duplicated_from_uuid);
CREATE INDEX IF NOT EXISTS idx_prescriptions_prescribed_at ON prescriptions(prescribed_at);
CREATE INDEX IF NOT EXISTS idx_prescriptions_deleted_at ON prescriptions(deleted_at);
CREATE INDEX IF NOT EXISTS idx_prescriptions_voided_at ON prescriptions(voided_at);
CREATE TABLE IF NOT EXISTS patient_allergies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    allergen TEXT NOT NULL,
    reaction TEXT,
    severity TEXT NOT NULL DEFAULT 'unknown',
    notes TEXT,
    interaction_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE SET NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_uuid ON patient_allergies(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_patient_uuid ON patient_allergies(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_severity ON patient_allergies(severity);
CREATE INDEX IF NOT EXISTS idx_patient_allergies_deleted_at ON patient_allergies(deleted_at);
CREATE TABLE IF NOT EXISTS patient_conditions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    condition TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'active',
    diagnosed_at TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_uuid ON patient_conditions(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_patient_uuid ON patient_conditions(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_status ON patient_conditions(status);
CREATE INDEX IF NOT EXISTS idx_patient_conditions_deleted_at ON patient_conditions(deleted_at);
CREATE TABLE IF NOT EXISTS patient_emergency_contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    full_name TEXT NOT NULL,
    relationship TEXT,
    phone TEXT NOT NULL,
    is_primary INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_uuid ON patient_emergency_contacts(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_patient_uuid ON patient_emergency_contacts(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_is_primary ON patient_emergency_contacts(is_primary);
CREATE INDEX IF NOT EXISTS idx_patient_emergency_contacts_deleted_at ON patient_emergency_contacts(deleted_at);
CREATE TABLE IF NOT EXISTS patient_medical_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    type TEXT NOT NULL DEFAULT 'other',
    title TEXT NOT NULL,
    event_date TEXT,
    description TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_uuid ON patient_medical_history(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_patient_uuid ON patient_medical_history(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_type ON patient_medical_history(type);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_event_date ON patient_medical_history(event_date);
CREATE INDEX IF NOT EXISTS idx_patient_medical_history_deleted_at ON patient_medical_history(deleted_at);
CREATE TABLE IF NOT EXISTS patient_medications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    drug_name TEXT NOT NULL,
    dosage TEXT,
    frequency TEXT,
    route TEXT,
    instructions TEXT,
    started_at TEXT,
    ended_at TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    is_chronic INTEGER NOT NULL DEFAULT 0,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    prescription_uuid TEXT REFERENCES prescriptions(uuid) ON DELETE SET NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_medications_uuid ON patient_medications(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_patient_uuid ON patient_medications(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_status ON patient_medications(status);
CREATE INDEX IF NOT EXISTS idx_patient_medications_drug_name ON patient_medications(drug_name);
CREATE INDEX IF NOT EXISTS idx_patient_medications_prescription_uuid ON patient_medications(prescription_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_medications_deleted_at ON patient_medications(deleted_at);
CREATE TABLE IF NOT EXISTS waitlist (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    priority TEXT NOT NULL DEFAULT 'routine',
    status TEXT NOT NULL DEFAULT 'waiting',
    visit_type TEXT NOT NULL DEFAULT 'consultation',
    reason TEXT,
    preferred_from TEXT,
    preferred_to TEXT,
    preferred_period TEXT NOT NULL DEFAULT 'any',
    last_contacted_at TEXT,
    contact_attempts INTEGER NOT NULL DEFAULT 0,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_waitlist_uuid ON waitlist(uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_patient_uuid ON waitlist(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_practitioner_uuid ON waitlist(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_status ON waitlist(status);
CREATE INDEX IF NOT EXISTS idx_waitlist_priority ON waitlist(priority);
CREATE INDEX IF NOT EXISTS idx_waitlist_appointment_uuid ON waitlist(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_waitlist_created_at ON waitlist(created_at);
CREATE INDEX IF NOT EXISTS idx_waitlist_deleted_at ON waitlist(deleted_at);
CREATE TABLE IF NOT EXISTS drugs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    catalog_id TEXT UNIQUE,
    registration TEXT,
    code TEXT,
    dci TEXT,
    brand TEXT NOT NULL,
    form TEXT,
    dosage TEXT,
    packaging TEXT,
    list TEXT,
    hospital INTEGER NOT NULL DEFAULT 0,
    retail INTEGER NOT NULL DEFAULT 1,
    kind TEXT,
    origin TEXT,
    laboratory TEXT,
    country TEXT,
    status TEXT NOT NULL DEFAULT 'active',
    registered_at TEXT,
    expires_at TEXT,
    withdrawn_at TEXT,
    withdrawal_reason TEXT,
    search TEXT NOT NULL DEFAULT '',
    is_manual INTEGER NOT NULL DEFAULT 0,
    catalog_edition TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_drugs_uuid ON drugs(uuid);
CREATE INDEX IF NOT EXISTS idx_drugs_catalog_id ON drugs(catalog_id);
CREATE INDEX IF NOT EXISTS idx_drugs_brand ON drugs(brand);
CREATE INDEX IF NOT EXISTS idx_drugs_dci ON drugs(dci);
CREATE INDEX IF NOT EXISTS idx_drugs_code ON drugs(code);
CREATE INDEX IF NOT EXISTS idx_drugs_status ON drugs(status);
CREATE INDEX IF NOT EXISTS idx_drugs_is_manual ON drugs(is_manual);
CREATE INDEX IF NOT EXISTS idx_drugs_search ON drugs(search);
CREATE INDEX IF NOT EXISTS idx_drugs_deleted_at ON drugs(deleted_at);
CREATE TABLE IF NOT EXISTS prescription_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    prescription_uuid TEXT NOT NULL REFERENCES prescriptions(uuid) ON DELETE CASCADE,
    drug_uuid TEXT REFERENCES drugs(uuid) ON DELETE SET NULL,
    dci TEXT NOT NULL,
    brand TEXT,
    form TEXT,
    strength TEXT,
    packaging TEXT,
    drug_list TEXT,
    drug_status TEXT,
    quantity INTEGER NOT NULL DEFAULT 1,
    dose TEXT NOT NULL,
    morning INTEGER NOT NULL DEFAULT 0,
    noon INTEGER NOT NULL DEFAULT 0,
    evening INTEGER NOT NULL DEFAULT 0,
    bedtime INTEGER NOT NULL DEFAULT 0,
    as_needed INTEGER NOT NULL DEFAULT 0,
    as_needed_label TEXT,
    meal_timing TEXT NOT NULL DEFAULT 'none',
    duration TEXT NOT NULL,
    renewals INTEGER NOT NULL DEFAULT 0,
    instructions TEXT,
    do_not_substitute INTEGER NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_prescription_items_uuid ON prescription_items(uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_prescription_uuid ON prescription_items(prescription_uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_drug_uuid ON prescription_items(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_prescription_items_deleted_at ON prescription_items(deleted_at);
CREATE TABLE IF NOT EXISTS practitioner_drug_favorites (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE CASCADE,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (practitioner_uuid, drug_uuid)
);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_favorites_practitioner_uuid ON practitioner_drug_favorites(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_favorites_drug_uuid ON practitioner_drug_favorites(drug_uuid);
CREATE TABLE IF NOT EXISTS practitioner_drug_usage (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE CASCADE,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    use_count INTEGER NOT NULL DEFAULT 0,
    last_used_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (practitioner_uuid, drug_uuid)
);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_practitioner_uuid ON practitioner_drug_usage(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_drug_uuid ON practitioner_drug_usage(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_practitioner_drug_usage_use_count ON practitioner_drug_usage(use_count);
CREATE TABLE IF NOT EXISTS services (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    slug TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    price REAL,
    is_manual INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_services_uuid ON services(uuid);
CREATE INDEX IF NOT EXISTS idx_services_slug ON services(slug);
CREATE INDEX IF NOT EXISTS idx_services_category ON services(category);
CREATE INDEX IF NOT EXISTS idx_services_is_manual ON services(is_manual);
CREATE INDEX IF NOT EXISTS idx_services_deleted_at ON services(deleted_at);
CREATE TABLE IF NOT EXISTS visit_services (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    appointment_uuid TEXT NOT NULL REFERENCES appointments(uuid) ON DELETE CASCADE,
    service_uuid TEXT REFERENCES services(uuid) ON DELETE RESTRICT,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price REAL,
    custom_label TEXT,
    custom_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_visit_services_uuid ON visit_services(uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_appointment_uuid ON visit_services(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_service_uuid ON visit_services(service_uuid);
CREATE INDEX IF NOT EXISTS idx_visit_services_category ON visit_services(category);
CREATE INDEX IF NOT EXISTS idx_visit_services_deleted_at ON visit_services(deleted_at);
CREATE TABLE IF NOT EXISTS staff_schedules (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    employee_uuid TEXT NOT NULL REFERENCES employees(uuid) ON DELETE CASCADE,
    day_of_week INTEGER NOT NULL,
    start_time TEXT NOT NULL,
    end_time TEXT NOT NULL,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_uuid ON staff_schedules(uuid);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_employee_uuid ON staff_schedules(employee_uuid);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_day_of_week ON staff_schedules(day_of_week);
CREATE INDEX IF NOT EXISTS idx_staff_schedules_deleted_at ON staff_schedules(deleted_at);
CREATE TABLE IF NOT EXISTS patient_vaccinations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    vaccine_name TEXT NOT NULL,
    brand TEXT,
    lot_number TEXT,
    dose_number INTEGER,
    injection_site TEXT,
    route TEXT,
    administered_at TEXT NOT NULL,
    next_dose_due_at TEXT,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    adverse_reaction TEXT,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_uuid ON patient_vaccinations(uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_patient_uuid ON patient_vaccinations(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_administered_at ON patient_vaccinations(administered_at);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_next_dose_due_at ON patient_vaccinations(next_dose_due_at);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_practitioner_uuid ON patient_vaccinations(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_patient_vaccinations_deleted_at ON patient_vaccinations(deleted_at);
CREATE TABLE IF NOT EXISTS conventions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    payer_type TEXT NOT NULL,
    payer_reference TEXT,
    coverage_mode TEXT NOT NULL DEFAULT 'percentage',
    coverage_value REAL,
    is_active INTEGER NOT NULL DEFAULT 1,
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_conventions_uuid ON conventions(uuid);
CREATE INDEX IF NOT EXISTS idx_conventions_payer_type ON conventions(payer_type);
CREATE INDEX IF NOT EXISTS idx_conventions_is_active ON conventions(is_active);
CREATE INDEX IF NOT EXISTS idx_conventions_deleted_at ON conventions(deleted_at);
CREATE TABLE IF NOT EXISTS patient_convention_enrollments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE CASCADE,
    convention_uuid TEXT NOT NULL REFERENCES conventions(uuid) ON DELETE RESTRICT,
    member_number TEXT,
    enrolled_at TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_pce_uuid ON patient_convention_enrollments(uuid);
CREATE INDEX IF NOT EXISTS idx_pce_patient_uuid ON patient_convention_enrollments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_pce_convention_uuid ON patient_convention_enrollments(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_pce_is_active ON patient_convention_enrollments(is_active);
CREATE INDEX IF NOT EXISTS idx_pce_deleted_at ON patient_convention_enrollments(deleted_at);
CREATE TABLE IF NOT EXISTS document_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    practitioner_uuid TEXT REFERENCES practitioners(uuid) ON DELETE CASCADE,
    doc_type TEXT NOT NULL,
    name TEXT NOT NULL,
    body TEXT NOT NULL,
    is_default INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_document_templates_practitioner_uuid ON document_templates(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_document_templates_doc_type ON document_templates(doc_type);
CREATE INDEX IF NOT EXISTS idx_document_templates_is_default ON document_templates(is_default);
CREATE INDEX IF NOT EXISTS idx_document_templates_deleted_at ON document_templates(deleted_at);
CREATE TABLE IF NOT EXISTS documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    document_number TEXT NOT NULL UNIQUE,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    template_uuid TEXT REFERENCES document_templates(uuid) ON DELETE SET NULL,
    doc_type TEXT NOT NULL,
    title TEXT NOT NULL,
    body TEXT NOT NULL,
    issued_at TEXT NOT NULL,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_documents_uuid ON documents(uuid);
CREATE INDEX IF NOT EXISTS idx_documents_document_number ON documents(document_number);
CREATE INDEX IF NOT EXISTS idx_documents_patient_uuid ON documents(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_documents_practitioner_uuid ON documents(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_documents_doc_type ON documents(doc_type);
CREATE INDEX IF NOT EXISTS idx_documents_issued_at ON documents(issued_at);
CREATE INDEX IF NOT EXISTS idx_documents_voided_at ON documents(voided_at);
CREATE INDEX IF NOT EXISTS idx_documents_deleted_at ON documents(deleted_at);
CREATE TABLE IF NOT EXISTS lab_requests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    request_number TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    requested_at TEXT NOT NULL,
    clinical_info TEXT,
    urgent INTEGER NOT NULL DEFAULT 0,
    void_reason TEXT,
    voided_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_lab_requests_uuid ON lab_requests(uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_request_number ON lab_requests(request_number);
CREATE INDEX IF NOT EXISTS idx_lab_requests_consultation_uuid ON lab_requests(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_appointment_uuid ON lab_requests(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_patient_uuid ON lab_requests(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_practitioner_uuid ON lab_requests(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_requests_voided_at ON lab_requests(voided_at);
CREATE INDEX IF NOT EXISTS idx_lab_requests_deleted_at ON lab_requests(deleted_at);
CREATE TABLE IF NOT EXISTS lab_request_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    lab_request_uuid TEXT NOT NULL REFERENCES lab_requests(uuid) ON DELETE CASCADE,
    service_uuid TEXT REFERENCES services(uuid) ON DELETE SET NULL,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_uuid ON lab_request_items(uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_lab_request_uuid ON lab_request_items(lab_request_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_service_uuid ON lab_request_items(service_uuid);
CREATE INDEX IF NOT EXISTS idx_lab_request_items_deleted_at ON lab_request_items(deleted_at);
CREATE TABLE IF NOT EXISTS convention_services (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    convention_uuid TEXT NOT NULL REFERENCES conventions(uuid) ON DELETE CASCADE,
    service_uuid TEXT NOT NULL REFERENCES services(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (convention_uuid, service_uuid)
);
CREATE INDEX IF NOT EXISTS idx_convention_services_convention_uuid ON convention_services(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_convention_services_service_uuid ON convention_services(service_uuid);
CREATE TABLE IF NOT EXISTS drug_interaction_classes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL UNIQUE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_drug_interaction_classes_uuid ON drug_interaction_classes(uuid);
CREATE INDEX IF NOT EXISTS idx_drug_interaction_classes_name ON drug_interaction_classes(name);
CREATE TABLE IF NOT EXISTS drug_interaction_class_members (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    drug_uuid TEXT NOT NULL REFERENCES drugs(uuid) ON DELETE CASCADE,
    interaction_class_uuid TEXT NOT NULL REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (drug_uuid, interaction_class_uuid)
);
CREATE INDEX IF NOT EXISTS idx_dicm_drug_uuid ON drug_interaction_class_members(drug_uuid);
CREATE INDEX IF NOT EXISTS idx_dicm_class_uuid ON drug_interaction_class_members(interaction_class_uuid);
CREATE TABLE IF NOT EXISTS drug_interaction_pairs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    a_kind TEXT NOT NULL,
    a_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    a_substance TEXT,
    b_kind TEXT NOT NULL,
    b_class_uuid TEXT REFERENCES drug_interaction_classes(uuid) ON DELETE CASCADE,
    b_substance TEXT,
    severity TEXT NOT NULL,
    description TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_dip_a_class ON drug_interaction_pairs(a_class_uuid);
CREATE INDEX IF NOT EXISTS idx_dip_a_substance ON drug_interaction_pairs(a_substance);
CREATE INDEX IF NOT EXISTS idx_dip_b_class ON drug_interaction_pairs(b_class_uuid);
CREATE INDEX IF NOT EXISTS idx_dip_b_substance ON drug_interaction_pairs(b_substance);
CREATE TABLE IF NOT EXISTS consultation_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    consultation_uuid TEXT NOT NULL REFERENCES consultations(uuid) ON DELETE CASCADE,
    upload_uuid TEXT NOT NULL REFERENCES uploads(uuid) ON DELETE CASCADE,
    label TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_uuid ON consultation_attachments(uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_consultation_uuid ON consultation_attachments(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_upload_uuid ON consultation_attachments(upload_uuid);
CREATE INDEX IF NOT EXISTS idx_consultation_attachments_deleted_at ON consultation_attachments(deleted_at);
CREATE TABLE IF NOT EXISTS notifications (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    type TEXT NOT NULL,
    severity TEXT NOT NULL DEFAULT 'info',
    patient_uuid TEXT REFERENCES patients(uuid) ON DELETE CASCADE,
    patient_name TEXT,
    occurred_at TEXT,
    entity_type TEXT,
    entity_uuid TEXT,
    dedupe_key TEXT NOT NULL UNIQUE,
    is_read INTEGER NOT NULL DEFAULT 0,
    read_at TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_notifications_uuid ON notifications(uuid);
CREATE INDEX IF NOT EXISTS idx_notifications_is_read ON notifications(is_read);
CREATE INDEX IF NOT EXISTS idx_notifications_created_at ON notifications(created_at);
CREATE INDEX IF NOT EXISTS idx_notifications_patient_uuid ON notifications(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_notifications_deleted_at ON notifications(deleted_at);
CREATE TABLE IF NOT EXISTS sync_state (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL UNIQUE,
    last_pushed_at TEXT,
    last_pulled_at TEXT,
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_sync_state_entity_type ON sync_state(entity_type);
CREATE TABLE IF NOT EXISTS sync_conflicts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    entity_type TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    discarded_data TEXT NOT NULL,
    kept_source TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_uuid ON sync_conflicts(uuid);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_entity_type ON sync_conflicts(entity_type);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_entity_uuid ON sync_conflicts(entity_uuid);
CREATE INDEX IF NOT EXISTS idx_sync_conflicts_created_at ON sync_conflicts(created_at);
CREATE TABLE IF NOT EXISTS sync_deletions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL,
    entity_uuid TEXT NOT NULL,
    deleted_at TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (entity_type, entity_uuid)
);
CREATE INDEX IF NOT EXISTS idx_sync_deletions_created_at ON sync_deletions(created_at);

CREATE TABLE IF NOT EXISTS role_nav_access (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    role_id INTEGER NOT NULL REFERENCES roles(id) ON DELETE CASCADE,
    nav_key TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    UNIQUE (role_id, nav_key)
);
CREATE INDEX IF NOT EXISTS idx_role_nav_access_role_id ON role_nav_access(role_id);

-- Former tables.
ALTER TABLE visit_services ADD COLUMN result_text TEXT;
ALTER TABLE visit_services ADD COLUMN result_upload_uuid TEXT;
CREATE TABLE lab_tests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    category TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE TABLE service_lab_tests (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    service_uuid TEXT NOT NULL REFERENCES services(uuid) ON DELETE CASCADE,
    lab_test_uuid TEXT NOT NULL REFERENCES lab_tests(uuid) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE TABLE backup_runs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL
);
CREATE TABLE invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    invoice_number TEXT NOT NULL UNIQUE,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE RESTRICT,
    patient_uuid TEXT NOT NULL REFERENCES patients(uuid) ON DELETE RESTRICT,
    practitioner_uuid TEXT NOT NULL REFERENCES practitioners(uuid) ON DELETE RESTRICT,
    consultation_uuid TEXT REFERENCES consultations(uuid) ON DELETE SET NULL,
    convention_uuid TEXT REFERENCES conventions(uuid) ON DELETE SET NULL,
    subtotal_amount REAL NOT NULL DEFAULT 0,
    surcharge_amount REAL NOT NULL DEFAULT 0,
    total_amount REAL NOT NULL DEFAULT 0,
    patient_share_amount REAL NOT NULL DEFAULT 0,
    insurer_share_amount REAL NOT NULL DEFAULT 0,
    mutuelle_share_amount REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    insurer_claim_reference TEXT,
    insurer_claim_status TEXT NOT NULL DEFAULT 'not_submitted',
    notes TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE TABLE invoice_line_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    invoice_uuid TEXT NOT NULL REFERENCES invoices(uuid) ON DELETE CASCADE,
    visit_service_uuid TEXT REFERENCES visit_services(uuid) ON DELETE SET NULL,
    label TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price REAL NOT NULL DEFAULT 0,
    quantity INTEGER NOT NULL DEFAULT 1,
    line_total REAL NOT NULL DEFAULT 0,
    covered_by TEXT NOT NULL DEFAULT 'patient',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE TABLE billing (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    invoice_uuid TEXT REFERENCES invoices(uuid) ON DELETE SET NULL,
    appointment_uuid TEXT REFERENCES appointments(uuid) ON DELETE SET NULL,
    amount REAL NOT NULL,
    payment_method TEXT NOT NULL DEFAULT 'cash',
    payment_date TEXT NOT NULL,
    notes TEXT,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);

