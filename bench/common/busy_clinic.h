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

}  // namespace norvessa::bench
