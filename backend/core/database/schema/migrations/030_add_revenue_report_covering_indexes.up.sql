CREATE INDEX IF NOT EXISTS idx_visit_services_appointment_prices
    ON visit_services(appointment_uuid, deleted_at, category, unit_price);
CREATE INDEX IF NOT EXISTS idx_payment_transactions_day_amounts
    ON payment_transactions(payment_date, deleted_at, payment_uuid, amount, payment_method);
CREATE INDEX IF NOT EXISTS idx_payment_line_items_payment_totals
    ON payment_line_items(payment_uuid, deleted_at, label, line_total, quantity);
