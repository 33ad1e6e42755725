// The staff and catalogue kinds through the sync family against the real cloud service:
// the family's case table for employees, services, conventions and practitioners.
//
// What holds a record differs by kind: an employee is held while another live account here
// uses its user name (and written once that one is renamed), a service while its slug is
// another service's; conventions and practitioners bind no parent and no unique column but
// their uuid, so theirs is a refusal of the store itself (a trigger) until it is lifted.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/services.h"
#include "tests/sync/family_fixture.h"

namespace norvessa::testing {
namespace {

// The variant is written into the kind's name column as "v<variant>".
int VariantIn(EngineStation& s, const std::string& sql) {
  std::string name = s.Value(sql);
  return name.starts_with("v") ? std::stoi(name.substr(1)) : 0;
}

// An employee number that is the same for one id on every station.
std::int64_t NumberOf(const std::string& id) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : id) h = (h ^ c) * 16777619u;
  return 100000 + h % 800000;
}

struct EmployeesCase {
  using Kind = sync::kinds::Employees;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
        "password_hash, created_at, updated_at) SELECT '{0}', {1}, id, 'user-{0}', 'v{2}', "
        "'$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$a2V5', '{3}', '{3}' FROM roles "
        "WHERE name = 'doctor' "
        "ON CONFLICT (uuid) DO UPDATE SET full_name = excluded.full_name, "
        "updated_at = excluded.updated_at",
        id, NumberOf(id), variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT full_name FROM employees WHERE uuid = '{}'", id));
  }
  // A live account of this station under the record's user name.
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
        "password_hash, updated_at) SELECT 'blocker-{0}', {1}, id, 'user-{0}', 'Local', 'x', "
        "'2020-01-01T00:00:00.000Z' FROM roles WHERE name = 'assistant'",
        id, NumberOf(id) + 1));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "UPDATE employees SET username = 'renamed-{0}' WHERE uuid = 'blocker-{0}'", id));
  }
};

struct ServicesCase {
  using Kind = sync::kinds::Services;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO services (uuid, slug, name, category, price, specialty_ids, created_at, "
        "updated_at) VALUES ('{0}', 'slug-{0}', 'v{1}', 'consultation', 1500, '[\"gp\"]', '{2}', "
        "'{2}') ON CONFLICT (uuid) DO UPDATE SET name = excluded.name, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT name FROM services WHERE uuid = '{}'", id));
  }
  // Another service of this station under the record's slug.
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT INTO services (uuid, slug, name, category, updated_at) VALUES ('blocker-{0}', "
        "'slug-{0}', 'Local', 'exam', '2020-01-01T00:00:00.000Z')",
        id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM services WHERE uuid = 'blocker-{}'", id));
  }
};

// The store refusing to take the record at all, until the trigger goes.
Status RefuseInTable(EngineStation& s, std::string_view table, const std::string& id) {
  return s.Exec(
      fmt::format("CREATE TRIGGER \"refuse-{1}\" BEFORE INSERT ON {0} WHEN NEW.uuid = '{1}' "
                  "BEGIN SELECT RAISE(ABORT, 'refused by this station'); END",
                  table, id));
}
Status StopRefusing(EngineStation& s, const std::string& id) {
  return s.Exec(fmt::format("DROP TRIGGER \"refuse-{}\"", id));
}

struct ConventionsCase {
  using Kind = sync::kinds::Conventions;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, coverage_value, "
        "created_at, updated_at) VALUES ('{0}', 'v{1}', 'cnas', 'percentage', 80, '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT name FROM conventions WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return RefuseInTable(s, "conventions", id);
  }
  static Status Unblock(EngineStation& s, const std::string& id) { return StopRefusing(s, id); }
};

struct PractitionersCase {
  using Kind = sync::kinds::Practitioners;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO practitioners (uuid, full_name, specialty, years_of_experience, "
        "created_at, updated_at) VALUES ('{0}', 'v{1}', 'cardiology', 12, '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET full_name = excluded.full_name, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT full_name FROM practitioners WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return RefuseInTable(s, "practitioners", id);
  }
  static Status Unblock(EngineStation& s, const std::string& id) { return StopRefusing(s, id); }
};

using StaffCases =
    ::testing::Types<EmployeesCase, ServicesCase, ConventionsCase, PractitionersCase>;
INSTANTIATE_TYPED_TEST_SUITE_P(Staff, FamilyCases, StaffCases);

}  // namespace
}  // namespace norvessa::testing
