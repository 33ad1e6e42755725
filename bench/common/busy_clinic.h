#pragma once

// The scaffolding of the benchmarks that fill a temporary database with a busy clinic's
// year: stable UUIDs per kind of record, the days counted back from 31 March 2026, a set-up
// step that ends the run when it fails, and the clinic's 10,000-odd patients, one in a
// hundred of them a Benali so that a name search has a rare but real answer.

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/database/models/query.h"

namespace norvessa::bench {

inline std::string Uuid(int kind, int i) {
  return fmt::format("00000000-0000-7000-{}000-{:012}", kind, i);
}

// The day `back` days before 31 March 2026.
inline std::string DayBefore(int back) {
  using namespace std::chrono;
  const sys_days last = year{2026} / March / 31;
  const year_month_day d{last - days{back}};
  return fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

template <class R>
void Must(const R& st) {
  if (!st) {
    fmt::print(stderr, "set-up failed: {}\n", st.error().message);
    std::exit(1);
  }
}

// The practitioner 'dr' and `count` patients with UUIDs Uuid(1, i).
template <class Tx>
void InsertBusyClinicPatients(Tx& tx, int count) {
  Must(models::Exec(tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr H')"));
  for (int i = 0; i < count; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO patients (uuid, first_name, last_name, phone_number) "
                      "VALUES (?, ?, ?, ?)",
                      Uuid(1, i), fmt::format("Prenom{}", i),
                      i % 100 == 0 ? std::string("Benali") : fmt::format("Nom{}", i % 997),
                      fmt::format("05{:08}", i * 7919 % 100'000'000)));
  }
}

// About `visits_per_patient` visits for each of the first `patients` patients (made by
// InsertBusyClinicPatients), each with what a real visit leaves behind: the appointment, the
// consultation, a prescription with two items, the payment with two lines and its
// transaction, and an audit entry. The backup, sync and cloud-restore benchmarks size
// their clinics with it.
template <class Tx>
void InsertBusyClinicVisits(Tx& tx, int patients, int visits_per_patient) {
  Must(models::Exec(tx,
                    "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
                    "password_hash) VALUES ('emp', 1, (SELECT id FROM roles ORDER BY id LIMIT 1), "
                    "'reception', 'Reception', 'x')"));
  const int visits = patients * visits_per_patient;
  for (int i = 0; i < visits; ++i) {
    const std::string patient = Uuid(1, i % patients);
    const std::string day = DayBefore(i % 365);
    const std::string at = fmt::format("{}T{:02}:{:02}:00.000Z", day, 7 + i % 10, i % 60);
    Must(models::Exec(tx,
                      "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                      "scheduled_at, status, created_at) VALUES (?, ?, 'dr', ?, 'completed', ?)",
                      Uuid(2, i), patient, at, at));
    Must(models::Exec(tx,
                      "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, "
                      "practitioner_uuid, consultation_date) VALUES (?, ?, ?, 'dr', ?)",
                      Uuid(6, i), patient, Uuid(2, i), at));
    Must(models::Exec(tx,
                      "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, "
                      "practitioner_uuid, ordonnance_number, prescribed_at) "
                      "VALUES (?, ?, ?, 'dr', ?, ?)",
                      Uuid(7, i), Uuid(6, i), patient, fmt::format("ORD-{:06}", i), at));
    for (int item = 0; item < 2; ++item) {
      Must(models::Exec(tx,
                        "INSERT INTO prescription_items (uuid, prescription_uuid, dci, dose, "
                        "duration) VALUES (?, ?, ?, '1 cp', '7 jours')",
                        fmt::format("pi-{}-{}", i, item), Uuid(7, i),
                        item == 0 ? "PARACETAMOL" : "AMOXICILLINE"));
    }
    const double total = 1500 + (i % 7) * 250;
    Must(models::Exec(tx,
                      "INSERT INTO payments (uuid, payment_number, appointment_uuid, "
                      "patient_uuid, practitioner_uuid, subtotal_amount, total_amount, "
                      "patient_share_amount, amount_paid, status, created_at) "
                      "VALUES (?, ?, ?, ?, 'dr', ?, ?, ?, ?, 'paid', ?)",
                      Uuid(3, i), fmt::format("P{:08}", i), Uuid(2, i), patient, total, total,
                      total, total, at));
    for (int line = 0; line < 2; ++line) {
      Must(models::Exec(tx,
                        "INSERT INTO payment_line_items (uuid, payment_uuid, label, category, "
                        "unit_price, quantity, line_total) VALUES (?, ?, ?, 'consultation', ?, "
                        "1, ?)",
                        fmt::format("li-{}-{}", i, line), Uuid(3, i),
                        line == 0 ? "Consultation" : "Soins", total / 2, total / 2));
    }
    Must(models::Exec(tx,
                      "INSERT INTO payment_transactions (uuid, payment_uuid, amount, "
                      "payment_method, payment_date, created_at) VALUES (?, ?, ?, 'cash', ?, ?)",
                      Uuid(4, i), Uuid(3, i), total, day, at));
    Must(models::Exec(tx,
                      "INSERT INTO audit_logs (uuid, employee_uuid, operation_type, entity_type, "
                      "entity_uuid, details) VALUES (?, 'emp', 'create', 'appointment', ?, ?)",
                      Uuid(8, i), Uuid(2, i), fmt::format("status: pending → completed")));
  }
}

}  // namespace norvessa::bench
