-- 1. The four tables, without the columns that later migrations add.
CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_number TEXT NOT NULL UNIQUE,
    appointment_uuid TEXT NOT NULL UNIQUE REFERENCES appointments(uuid) ON DELETE RESTRICT,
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
    amount_paid REAL NOT NULL DEFAULT 0,
    status TEXT NOT NULL DEFAULT 'pending',
    insurer_claim_reference TEXT,
    insurer_claim_status TEXT NOT NULL DEFAULT 'not_submitted',
    notes TEXT,
    cancelled_at TEXT,
    cancel_reason TEXT,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payments_uuid ON payments(uuid);
CREATE INDEX IF NOT EXISTS idx_payments_payment_number ON payments(payment_number);
CREATE INDEX IF NOT EXISTS idx_payments_appointment_uuid ON payments(appointment_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_patient_uuid ON payments(patient_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_practitioner_uuid ON payments(practitioner_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_consultation_uuid ON payments(consultation_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_convention_uuid ON payments(convention_uuid);
CREATE INDEX IF NOT EXISTS idx_payments_status ON payments(status);
CREATE INDEX IF NOT EXISTS idx_payments_created_at ON payments(created_at);
CREATE INDEX IF NOT EXISTS idx_payments_deleted_at ON payments(deleted_at);

CREATE TABLE IF NOT EXISTS payment_transactions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE RESTRICT,
    amount REAL NOT NULL,
    payment_method TEXT NOT NULL DEFAULT 'cash',
    payment_date TEXT NOT NULL,
    notes TEXT,
    reverses_transaction_uuid TEXT REFERENCES payment_transactions(uuid) ON DELETE SET NULL,
    is_active INTEGER NOT NULL DEFAULT 1,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_uuid ON payment_transactions(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_payment_uuid ON payment_transactions(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_payment_date ON payment_transactions(payment_date);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_reverses ON payment_transactions(reverses_transaction_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_deleted_at ON payment_transactions(deleted_at);

CREATE TABLE IF NOT EXISTS payment_line_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE CASCADE,
    visit_service_uuid TEXT REFERENCES visit_services(uuid) ON DELETE SET NULL,
    label TEXT NOT NULL,
    category TEXT NOT NULL,
    unit_price REAL NOT NULL,
    quantity INTEGER NOT NULL DEFAULT 1,
    line_total REAL NOT NULL,
    covered_by TEXT NOT NULL DEFAULT 'patient',
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    updated_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
    deleted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_uuid ON payment_line_items(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_payment_uuid ON payment_line_items(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_visit_service_uuid ON payment_line_items(visit_service_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_deleted_at ON payment_line_items(deleted_at);

CREATE TABLE IF NOT EXISTS payment_revisions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    uuid TEXT NOT NULL UNIQUE,
    payment_uuid TEXT NOT NULL REFERENCES payments(uuid) ON DELETE CASCADE,
    reason TEXT NOT NULL,
    triggered_by_employee_uuid TEXT REFERENCES employees(uuid) ON DELETE SET NULL,
    line_items_snapshot TEXT NOT NULL,
    subtotal_amount REAL NOT NULL,
    surcharge_amount REAL NOT NULL,
    total_amount REAL NOT NULL,
    patient_share_amount REAL NOT NULL,
    insurer_share_amount REAL NOT NULL,
    mutuelle_share_amount REAL NOT NULL,
    created_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_uuid ON payment_revisions(uuid);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_payment_uuid ON payment_revisions(payment_uuid);
CREATE INDEX IF NOT EXISTS idx_payment_revisions_created_at ON payment_revisions(created_at);

-- 2. One payment per appointment: its live invoice with the highest id.
INSERT INTO payments (
    uuid, payment_number, appointment_uuid, patient_uuid, practitioner_uuid, consultation_uuid,
    convention_uuid, subtotal_amount, surcharge_amount, total_amount, patient_share_amount,
    insurer_share_amount, mutuelle_share_amount, status, insurer_claim_reference,
    insurer_claim_status, notes, cancelled_at, cancel_reason, created_at, updated_at, deleted_at)
SELECT
    i.uuid, i.invoice_number, i.appointment_uuid, i.patient_uuid, i.practitioner_uuid,
    i.consultation_uuid, i.convention_uuid,
    COALESCE(i.subtotal_amount, 0), COALESCE(i.surcharge_amount, 0), COALESCE(i.total_amount, 0),
    COALESCE(i.patient_share_amount, 0), COALESCE(i.insurer_share_amount, 0),
    COALESCE(i.mutuelle_share_amount, 0),
    CASE i.status WHEN 'rejected' THEN 'cancelled' ELSE COALESCE(i.status, 'pending') END,
    i.insurer_claim_reference, COALESCE(i.insurer_claim_status, 'not_submitted'), i.notes,
    CASE WHEN i.status IN ('rejected', 'refunded') THEN i.updated_at END,
    CASE i.status
        WHEN 'rejected' THEN 'Migrated: invoice rejected'
        WHEN 'refunded' THEN 'Migrated: invoice refunded'
    END,
    i.created_at, i.updated_at, i.deleted_at
FROM invoices i
WHERE i.appointment_uuid IS NOT NULL
  AND i.deleted_at IS NULL
  AND i.id = (SELECT MAX(i2.id) FROM invoices i2
              WHERE i2.appointment_uuid = i.appointment_uuid AND i2.deleted_at IS NULL);

-- 3. The line items of those invoices.
INSERT INTO payment_line_items (
    uuid, payment_uuid, visit_service_uuid, label, category, unit_price, quantity, line_total,
    covered_by, created_at, updated_at, deleted_at)
SELECT
    li.uuid, li.invoice_uuid, li.visit_service_uuid, li.label, li.category,
    COALESCE(li.unit_price, 0), COALESCE(li.quantity, 1), COALESCE(li.line_total, 0),
    COALESCE(li.covered_by, 'patient'), li.created_at, li.updated_at, li.deleted_at
FROM invoice_line_items li
JOIN payments p ON p.uuid = li.invoice_uuid;

-- 4. The payment log, attached by invoice, else by appointment; a reversal keeps its link
-- only when the step it reverses moves too.
WITH moved AS (
    SELECT b.*,
           COALESCE((SELECT p.uuid FROM payments p WHERE p.uuid = b.invoice_uuid),
                    (SELECT p.uuid FROM payments p WHERE p.appointment_uuid = b.appointment_uuid))
               AS target_payment_uuid
    FROM billing b
)
INSERT INTO payment_transactions (
    uuid, payment_uuid, amount, payment_method, payment_date, notes, reverses_transaction_uuid,
    is_active, created_at, updated_at, deleted_at)
SELECT
    m.uuid, m.target_payment_uuid, m.amount, COALESCE(m.payment_method, 'cash'), m.payment_date,
    m.notes,
    CASE WHEN m.reverses_payment_uuid IN (SELECT uuid FROM moved WHERE target_payment_uuid IS NOT NULL)
         THEN m.reverses_payment_uuid END,
    COALESCE(m.is_active, 1), m.created_at, m.updated_at, m.deleted_at
FROM moved m
WHERE m.target_payment_uuid IS NOT NULL;

-- 5. What each payment has collected.
UPDATE payments
SET amount_paid = COALESCE((SELECT SUM(t.amount) FROM payment_transactions t
                            WHERE t.payment_uuid = payments.uuid AND t.deleted_at IS NULL), 0);

-- 6. The status that follows from it.
UPDATE payments
SET status = CASE
        WHEN amount_paid >= total_amount AND total_amount > 0 THEN 'paid'
        WHEN amount_paid > 0 THEN 'partial'
        ELSE 'pending'
    END
WHERE status NOT IN ('cancelled', 'refunded');

-- 7. Audit entries follow their records.
UPDATE audit_logs SET entity_type = 'payment'
WHERE entity_type = 'invoice' AND entity_uuid IN (SELECT uuid FROM payments);
UPDATE audit_logs
SET entity_uuid = (SELECT t.payment_uuid FROM payment_transactions t WHERE t.uuid = audit_logs.entity_uuid)
WHERE entity_type = 'payment' AND entity_uuid IN (SELECT uuid FROM payment_transactions);

-- 8. The former tables, children first so no reference is left dangling while they go.
DROP TABLE billing;
DROP TABLE invoice_line_items;
DROP TABLE invoices;
