ALTER TABLE billing ADD COLUMN reverses_payment_uuid TEXT REFERENCES billing(uuid) ON DELETE SET NULL;
CREATE INDEX IF NOT EXISTS idx_billing_reverses_payment_uuid ON billing(reverses_payment_uuid);
