// The clinical kinds' conversions and row application on a real database: what the wire
// records carry and leave out, the allergy's interaction class by name in both directions
// (each class read once a page) and the times coming in.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/log.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/document_templates.h"
#include "modules/sync/kinds/patient_allergies.h"
#include "modules/sync/kinds/patient_emergency_contacts.h"
#include "modules/sync/kinds/patient_vaccinations.h"
#include "modules/sync/kinds/staff_schedules.h"
#include "modules/sync/kinds/waitlist.h"

namespace norvessa::sync {
namespace {

constexpr std::string_view kAt = "2026-03-01T10:00:00.000Z";

class ClinicalKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prev = log::SetSink([](std::string_view) {});
    auto db = database::testing::TestDatabase::Create();
    log::SetSink(prev);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    q_.emplace(db_->pool());
    ASSERT_TRUE(db_->Exec(
        "INSERT INTO patients (uuid, first_name) VALUES ('pat', 'Amina');"
        "INSERT INTO drug_interaction_classes (uuid, name) VALUES ('cls-live', 'Beta-lactams');"
        "INSERT INTO drug_interaction_classes (uuid, name, deleted_at) "
        "VALUES ('cls-gone', 'Sulfonamides', '2026-01-01T00:00:00.000Z')"));
  }
  std::string Value(std::string_view sql) {
    auto v = models::QueryOne<std::optional<std::string>>(db_->pool(), sql);
    if (!v) return "error: " + v.error().message;
    return v->value_or("NULL");
  }
  static wire::PatientAllergyRow Allergy(std::string id, std::optional<std::string> class_name) {
    wire::PatientAllergyRow r;
    r.id = std::move(id);
    r.patientId = "pat";
    r.allergen = "Penicillin";
    r.severity = "severe";
    r.interactionClassName = std::move(class_name);
    r.createdAt = std::string(kAt);
    r.updatedAt = std::string(kAt);
    return r;
  }
  static models::PatientAllergy StoredAllergy(std::optional<std::string> class_uuid) {
    models::PatientAllergy a;
    a.Uuid = "al-1";
    a.PatientUuid = "pat";
    a.Allergen = "Penicillin";
    a.Severity = "severe";
    a.Reaction = "";
    a.InteractionClassUuid = std::move(class_uuid);
    a.CreatedAt = std::string(kAt);
    a.UpdatedAt = std::string(kAt);
    return a;
  }

  std::unique_ptr<database::testing::TestDatabase> db_;
  std::optional<models::Queries> q_;
};

using Allergies = KindTraits<kinds::PatientAllergies>;

// Out: the class's name by its uuid, a soft-deleted class's too; no class, no key; a class
// that is gone fails the conversion with the allergy's uuid.
TEST_F(ClinicalKindsTest, AnAllergyGoesOutWithItsClassesName) {
  struct Case {
    const char* name;
    std::optional<std::string> class_uuid;
    std::string want;  // the JSON's class key, or the error
  };
  const Case cases[] = {
      {"no class", std::nullopt, "absent"},
      {"a live class", "cls-live", "Beta-lactams"},
      {"a soft-deleted class", "cls-gone", "Sulfonamides"},
      {"a class that is gone", "cls-none",
       "error: resolving interaction class for allergy al-1: sql: no rows in result set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InteractionClassLookups lookups;
    auto out = Allergies::ToWire(*q_, StoredAllergy(c.class_uuid), lookups);
    if (!out) {
      EXPECT_EQ("error: " + out.error().message, c.want);
      continue;
    }
    const Json j = jsonrec::ToJson(*out);
    EXPECT_EQ(j.contains("interactionClassName") ? j["interactionClassName"].get<std::string>()
                                                 : std::string("absent"),
              c.want);
    EXPECT_FALSE(j.dump().find("cls-") != std::string::npos) << j.dump();
    // An empty stored text travels as empty, not as absent.
    EXPECT_EQ(j["reaction"], "");
  }
}

// In: the live class of that name fills the station's own uuid; no name stores NULL
// without a lookup; an empty name is still looked up; a name only a deleted class bears,
// or none, holds the record with the name in its error.
TEST_F(ClinicalKindsTest, AnAllergyComesInWithTheLiveClassOfItsName) {
  struct Case {
    const char* name;
    std::optional<std::string> class_name;
    std::string want;  // the stored class, or the error
  };
  const Case cases[] = {
      {"no name", std::nullopt, "NULL"},
      {"a live class's name", "Beta-lactams", "cls-live"},
      {"a deleted class's name", "Sulfonamides",
       "error: resolving interaction class \"Sulfonamides\": sql: no rows in result set"},
      {"an unknown name", "Macrolides",
       "error: resolving interaction class \"Macrolides\": sql: no rows in result set"},
      {"an empty name", "", "error: resolving interaction class \"\": sql: no rows in result set"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = fmt::format("al-{}", ++n);
    auto applied = applySyncedPatientAllergyRow(*q_, Allergy(id, c.class_name), false);
    if (!applied) {
      EXPECT_EQ("error: " + applied.error().message, c.want);
      // A class missing here is no "local copy is newer".
      EXPECT_FALSE(IsNoRows(applied.error()));
      EXPECT_EQ(Value(fmt::format("SELECT COUNT(*) FROM patient_allergies WHERE uuid = '{}'", id)),
                "0");
      continue;
    }
    EXPECT_EQ(*applied, Applied::kWritten);
    EXPECT_EQ(Value(fmt::format(
                  "SELECT interaction_class_uuid FROM patient_allergies WHERE uuid = '{}'", id)),
              c.want);
  }
}

// One page's lookups read each class once: what they found stands for the rest of the page,
// and the next page reads again.
TEST_F(ClinicalKindsTest, APagesLookupsReadEachClassOnce) {
  InteractionClassLookups page;
  ASSERT_EQ(page.NameOf(*q_, "al-1", "cls-live").value_or("?"), "Beta-lactams");
  ASSERT_EQ(page.UuidOf(*q_, "Beta-lactams").value_or("?"), "cls-live");
  ASSERT_TRUE(
      db_->Exec("UPDATE drug_interaction_classes SET name = 'Penicillins', "
                "uuid = 'cls-new' WHERE uuid = 'cls-live'"));
  EXPECT_EQ(page.NameOf(*q_, "al-2", "cls-live").value_or("?"), "Beta-lactams");
  EXPECT_EQ(page.UuidOf(*q_, "Beta-lactams").value_or("?"), "cls-live");

  InteractionClassLookups next;
  auto gone = next.NameOf(*q_, "al-2", "cls-live");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "resolving interaction class for allergy al-2: sql: no rows in result set");
  EXPECT_EQ(next.UuidOf(*q_, "Penicillins").value_or("?"), "cls-new");
}

// What the wire records carry as the stored columns are: yes/no true only for 1, an absent
// practitioner, a dose number of 0, no contact attempts yet, a day of the week.
TEST_F(ClinicalKindsTest, TheWireRecordsCarryTheStoredValues) {
  models::PatientEmergencyContact contact;
  contact.Uuid = "ec-1";
  contact.IsPrimary = 2;
  models::DocumentTemplate shared;
  shared.Uuid = "dt-1";
  shared.IsDefault = 1;
  models::PatientVaccination dosed, undosed;
  dosed.DoseNumber = 0;
  models::Waitlist waiting;
  models::StaffSchedule slot;
  slot.DayOfWeek = 6;
  struct Case {
    const char* name;
    Json record;
    std::string key;
    std::string want;  // the key's JSON, or "absent"
  };
  const Case cases[] = {
      {"a contact stored primary 2", jsonrec::ToJson(patientEmergencyContactToRow(contact)),
       "isPrimary", "false"},
      {"a template of every practitioner", jsonrec::ToJson(documentTemplateToRow(shared)),
       "practitionerId", "absent"},
      {"a default template", jsonrec::ToJson(documentTemplateToRow(shared)), "isDefault", "true"},
      {"dose number 0", jsonrec::ToJson(patientVaccinationToRow(dosed)), "doseNumber", "0"},
      {"no dose number", jsonrec::ToJson(patientVaccinationToRow(undosed)), "doseNumber", "absent"},
      {"no contact attempts", jsonrec::ToJson(waitlistToRow(waiting)), "contactAttempts", "0"},
      {"a Saturday slot", jsonrec::ToJson(staffScheduleToRow(slot)), "dayOfWeek", "6"},
      {"a live row", jsonrec::ToJson(staffScheduleToRow(slot)), "deletedAt", "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.record.contains(c.key) ? c.record[c.key].dump() : "absent", c.want);
  }
}

// The bookkeeping times, then each kind's further times, are brought to the stored form;
// an empty deletedAt is NULL; the first time that does not read refuses the record.
TEST_F(ClinicalKindsTest, TimesComingInAreBroughtToTheStoredForm) {
  auto vaccination = [](std::function<void(wire::PatientVaccinationRow&)> edit) {
    wire::PatientVaccinationRow r;
    r.id = "va-1";
    r.patientId = "pat";
    r.vaccineName = "BCG";
    r.administeredAt = "2026-01-05";
    r.createdAt = "2026-03-01T12:00:00+02:00";
    r.updatedAt = "2026-03-01T10:00:00.123456789Z";
    r.deletedAt = "";
    edit(r);
    return rowToApplySyncedPatientVaccinationParams(r);
  };
  auto stored = vaccination([](auto&) {});
  ASSERT_TRUE(stored) << stored.error().message;
  EXPECT_EQ(stored->CreatedAt, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(stored->UpdatedAt, "2026-03-01T10:00:00.123Z");
  EXPECT_EQ(stored->DeletedAt, std::nullopt);
  // A day stays a day, as the station's own page stores it; an instant is normalised.
  EXPECT_EQ(stored->AdministeredAt, "2026-01-05");
  EXPECT_EQ(stored->NextDoseDueAt, std::nullopt);
  auto dated = vaccination([](auto& r) {
    r.administeredAt = "2026-01-05T09:00:00+01:00";
    r.nextDoseDueAt = "2026-07-05";
  });
  ASSERT_TRUE(dated) << dated.error().message;
  EXPECT_EQ(dated->AdministeredAt, "2026-01-05T08:00:00.000Z");
  EXPECT_EQ(dated->NextDoseDueAt, "2026-07-05");

  struct Case {
    const char* name;
    std::function<void(wire::PatientVaccinationRow&)> edit;
    std::string error;
  };
  const Case refused[] = {
      {"an empty time key", [](auto& r) { r.updatedAt = ""; }, "invalid timestamp \"\""},
      {"a bad creation time before a bad deletion time",
       [](auto& r) {
         r.createdAt = "soon";
         r.deletedAt = "later";
       },
       "invalid timestamp \"soon\""},
      {"a bad administration time", [](auto& r) { r.administeredAt = "05/01/2026"; },
       "invalid timestamp \"05/01/2026\""},
      {"a bad next dose", [](auto& r) { r.nextDoseDueAt = "next spring"; },
       "invalid timestamp \"next spring\""},
      {"a day that is no calendar day", [](auto& r) { r.administeredAt = "2026-02-30"; },
       "invalid timestamp \"2026-02-30\""},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    auto out = vaccination(c.edit);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, c.error);
  }

  wire::WaitlistRow entry;
  entry.id = "wl-1";
  entry.patientId = "pat";
  entry.preferredFrom = "2026-03-02";
  entry.lastContactedAt = "2026-03-01T09:30";
  entry.createdAt = entry.updatedAt = std::string(kAt);
  auto waiting = rowToApplySyncedWaitlistEntryParams(entry);
  ASSERT_TRUE(waiting) << waiting.error().message;
  EXPECT_EQ(waiting->LastContactedAt, "2026-03-01T09:30:00.000Z");
  EXPECT_EQ(waiting->PreferredFrom, "2026-03-02");
}

}  // namespace
}  // namespace norvessa::sync
