// PatientService over a real schema in a temporary database.

#include "routes/patients/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"

namespace norvessa::routes::patients {
namespace {

using database::testing::TestDatabase;

// Runs PatientService against a real database that is made afresh for every test and thrown away
// after it. A test saves through the service, then checks both the envelope it gets back and the
// rows left behind, read with plain SQL. Create adds patients through the service itself, Sql puts
// in or alters rows directly, and Count and LastAuditDetails read the stored result and the audit
// trail. The database has to exist before the service and outlive it, since the service keeps only
// a reference to the pool. Rules that need no database, such as ages and language lists, are
// tested without the fixture.
class PatientServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is process-wide state, so the previous one is kept and put back in TearDown;
    // otherwise later tests would stay silent too.
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto made = TestDatabase::Create();
    // A fatal failure here ends SetUp and skips the test body, but TearDown still runs. It must
    // therefore cope with a service and a database that were never made, which resetting an empty
    // unique_ptr does.
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made);
    service_ = std::make_unique<PatientService>(db_->pool());
    auto actor = db_->InsertEmployee("actor", "assistant");
    ASSERT_TRUE(actor);
    actor_ = *actor;
  }
  void TearDown() override {
    // The service goes first because it refers to the pool of the database. The sink is restored
    // last, so whatever is logged during the shutdown is still swallowed.
    service_.reset();
    db_.reset();
    log::SetSink(prev_sink_);
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed save
  // the test goes on with whatever data the envelope holds, so the first reported failure is the
  // one to read.
  Patient Create(UpsertPatientRequest r) {
    auto env = service_->CreateOrUpdatePatient(r, actor_);
    EXPECT_TRUE(env.success) << env.message << ": " << env.error;
    return env.data;
  }
  // Without a last name the key stays absent from the request, which is not the same as sending an
  // empty text.
  Patient Create(std::string first, std::optional<std::string> last = std::nullopt) {
    UpsertPatientRequest r;
    r.first_name = std::move(first);
    r.last_name = std::move(last);
    return Create(r);
  }
  // The ASSERT leaves only this helper, not the calling test: after a failed statement the test
  // carries on and may report further failures that follow from it.
  void Sql(std::string_view sql) { ASSERT_TRUE(db_->Exec(sql)) << sql; }
  std::int64_t Count(std::string_view sql) {
    auto n = models::QueryOne<std::int64_t>(db_->pool(), sql);
    EXPECT_TRUE(n) << sql;
    // No count can be -1, so a failed query also fails the comparison at the caller instead of
    // passing as zero.
    return n.value_or(-1);
  }
  // The details of the newest audit entry of that operation and entity.
  std::optional<std::string> LastAuditDetails(std::string_view op, std::string_view uuid) {
    auto d = models::QueryOne<std::optional<std::string>>(
        db_->pool(),
        "SELECT details FROM audit_logs WHERE operation_type = ? AND entity_uuid = ? "
        "ORDER BY id DESC LIMIT 1",
        op, uuid);
    EXPECT_TRUE(d) << op;
    // Flattens two layers: the outcome of the query and the nullable column. A NULL in details and
    // a failed query both come back absent, and only the expectation above tells them apart.
    return d.value_or(std::nullopt);
  }

  log::Sink prev_sink_;
  std::unique_ptr<TestDatabase> db_;
  std::unique_ptr<PatientService> service_;
  std::string actor_;
};

// ---- the patient ----

TEST_F(PatientServiceTest, CreateWithOnlyAFirstName) {
  // Fixes the defaults of a new record: active, no consent, no age without a birth date, and empty
  // lists.
  Patient p = Create("Amina");
  EXPECT_TRUE(p.is_active);
  EXPECT_FALSE(p.consent_on_file);
  EXPECT_TRUE(p.languages.empty());
  EXPECT_FALSE(p.age);
  EXPECT_FALSE(p.last_name);
  EXPECT_TRUE(p.allergies.empty());
  EXPECT_EQ(p.total_consultations, 0);
  // In the encoded answer an absent text loses its key, while an empty list is still sent as [].
  // Clients can thus loop over the lists without first testing that they are there.
  Json j;
  jsonrec::Encode(j, p);
  EXPECT_FALSE(j.contains("lastName"));
  EXPECT_EQ(j["languages"], Json::array());
  EXPECT_EQ(j["allergies"], Json::array());
  // The create entry is the route's; the service audits updates only.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
}

TEST_F(PatientServiceTest, UpdateMergesOverTheStoredRow) {
  UpsertPatientRequest full;
  full.first_name = "Amina";
  full.last_name = "Benali";
  full.date_of_birth = "1990-05-04";
  full.phone_number = "0550";
  full.languages = std::vector<std::string>{"Arabic", "French"};
  full.consent_on_file = true;
  Patient p = Create(full);
  // Only the presence of the age is checked. This service runs on the system clock, so a fixed
  // number would stop being right at the next birthday.
  EXPECT_TRUE(p.age);
  EXPECT_EQ(p.languages, (std::vector<std::string>{"Arabic", "French"}));

  // An absent key keeps the stored value, so the last name, phone number and consent survive this
  // request. The language list is the exception: leaving it out empties the stored list, as
  // checked below.
  UpsertPatientRequest bare;
  bare.uuid = p.uuid;
  bare.first_name = "Amina";
  bare.email = "";
  auto env = service_->CreateOrUpdatePatient(bare, actor_);
  ASSERT_TRUE(env.success) << env.error;
  const Patient& u = env.data;
  EXPECT_EQ(u.last_name, "Benali");
  EXPECT_EQ(u.phone_number, "0550");
  EXPECT_EQ(u.age, p.age);  // recomputed from the stored date of birth
  EXPECT_TRUE(u.languages.empty());
  EXPECT_TRUE(u.consent_on_file);
  EXPECT_EQ(u.email, "");  // a key sent empty stores an empty text
  EXPECT_NE(u.updated_at, "");
  // Nothing audited changed: "—" on both sides for the e-mail.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update'"), 1);
  EXPECT_EQ(LastAuditDetails("update", p.uuid), std::nullopt);

  // The request still carries the empty e-mail saved a moment ago, so the name and the active flag
  // are the only differences. The details list them as "field: old → new", joined by "; ", with
  // booleans written as yes and no.
  bare.first_name = "Aminata";
  bare.is_active = false;
  ASSERT_TRUE(service_->CreateOrUpdatePatient(bare, actor_).success);
  EXPECT_EQ(LastAuditDetails("update", p.uuid),
            "firstName: Amina \u2192 Aminata; isActive: yes \u2192 no");
}

TEST_F(PatientServiceTest, UpdateOfAMissingOrDeletedPatientIsNotFound) {
  Patient p = Create("Amina");
  ASSERT_TRUE(service_->DeletePatient(p.uuid).success);
  // One uuid belongs to a deleted patient, the other to no patient at all. Both must get the same
  // answer, and the count at the end shows that an update with an unknown uuid is not turned into
  // an insert.
  for (const std::string& uuid : {p.uuid, std::string("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")}) {
    UpsertPatientRequest r;
    r.uuid = uuid;
    r.first_name = "Other";
    auto env = service_->CreateOrUpdatePatient(r, actor_);
    EXPECT_FALSE(env.success);
    EXPECT_EQ(env.message, "Not found");
    EXPECT_EQ(env.error, "not found");
  }
  EXPECT_EQ(Count("SELECT COUNT(*) FROM patients WHERE first_name = 'Other'"), 0);
}

// The cases sit around leap days, where comparing days of the year would go wrong. 1 March is day
// 61 of 2000 but day 60 of 2025, so such a comparison would give 24 on the 25th birthday. By month
// and day, someone born on 2000-02-29 is 25 - 1 = 24 on 2025-02-28 and 25 on the next day. A birth
// on the day itself gives 0, one a day later gives nothing, and 2000-02-30 has the right shape but
// is no real day.
TEST(PatientAgeTest, CountsByMonthAndDay) {
  struct Case {
    const char* born;
    const char* today;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"2000-02-29", "2025-02-28", 24},           {"2000-02-29", "2025-03-01", 25},
      {"2000-03-01", "2025-02-28", 24},           {"2000-03-01", "2025-03-01", 25},
      {"2001-03-01", "2024-02-29", 22},           {"2001-03-01", "2024-03-01", 23},
      {"2025-03-02", "2025-03-01", std::nullopt}, {"2025-03-01", "2025-03-01", 0},
      {"2000-02-30", "2025-03-01", std::nullopt}, {"1.1.2000", "2025-03-01", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AgeOn(std::string(c.born), c.today), c.want) << c.born << " on " << c.today;
  }
  // An absent birth date and an empty one both give no age; neither is read as some default day.
  EXPECT_EQ(AgeOn(std::nullopt, "2025-03-01"), std::nullopt);
  EXPECT_EQ(AgeOn(std::string(), "2025-03-01"), std::nullopt);
}

TEST_F(PatientServiceTest, WithoutAUsableBirthDateTheGivenAgeIsKept) {
  UpsertPatientRequest r;
  r.first_name = "Amina";
  // A birth date in the future yields no computed age, so the 40 from the request is what gets
  // stored. With a usable date the age would be derived from it.
  r.date_of_birth = "2999-01-01";
  r.age = 40;
  EXPECT_EQ(Create(r).age, 40);
}

// An empty list is stored as absent, just like no list, so the two cannot be told apart once
// saved; both read back as empty. Accented letters go into the JSON as they are, not as escapes.
// "[1,2]" is valid JSON but holds no texts, so the whole of it becomes a single language.
TEST(PatientLanguagesTest, StoredForms) {
  EXPECT_EQ(MarshalLanguages(std::nullopt), std::nullopt);
  EXPECT_EQ(MarshalLanguages(std::vector<std::string>{}), std::nullopt);
  EXPECT_EQ(MarshalLanguages(std::vector<std::string>{"Arabic", "Fran\u00e7ais"}),
            "[\"Arabic\",\"Fran\u00e7ais\"]");
  EXPECT_TRUE(UnmarshalLanguages(std::nullopt).empty());
  EXPECT_TRUE(UnmarshalLanguages(std::string()).empty());
  EXPECT_EQ(UnmarshalLanguages(std::string("Kabyle")), std::vector<std::string>{"Kabyle"});
  EXPECT_EQ(UnmarshalLanguages(std::string("[1,2]")), std::vector<std::string>{"[1,2]"});
}

TEST_F(PatientServiceTest, ListSearchesPagesAndCounts) {
  Patient a = Create("Amina", "Benali");
  Create("Karim", "Zeroual");
  Create("Walk");
  Create("Yacine", "benali");
  // Two live allergies, one of them severe, give the counts 2 and 1 expected below. The third row
  // is severe but deleted, so it must raise neither count.
  Sql("INSERT INTO patient_allergies (uuid, patient_uuid, allergen, severity) VALUES "
      "('a1', '" +
      a.uuid + "', 'x', 'severe'), ('a2', '" + a.uuid + "', 'y', 'moderate')");
  Sql("INSERT INTO patient_allergies (uuid, patient_uuid, allergen, severity, deleted_at) VALUES "
      "('a3', '" +
      a.uuid + "', 'z', 'severe', '2025-01-01T00:00:00.000Z')");

  // Page 0 and page size 0 stand for the defaults: the first page, with 20 patients to a page.
  auto all = service_->ListPatients({"", 0, 0});
  ASSERT_TRUE(all.success);
  std::vector<std::string> names;
  for (const auto& p : all.data.patients) names.push_back(p.first_name);
  // No last name first, then byte order: "Benali", "Zeroual", "benali".
  EXPECT_EQ(names, (std::vector<std::string>{"Walk", "Amina", "Karim", "Yacine"}));
  EXPECT_EQ(all.data.pagination.per_page, 20);
  EXPECT_EQ(all.data.patients[1].allergy_count, 2);
  EXPECT_EQ(all.data.patients[1].severe_allergy_count, 1);

  // The search ignores case and looks across both names. "Yacine benali" has one of the two words
  // and is left out, which shows that a single matching word is not enough.
  auto found = service_->ListPatients({"benali amina", 1, 20});
  ASSERT_EQ(found.data.patients.size(), 1u);
  EXPECT_EQ(found.data.pagination.total, 1);
  // The words in either order, but all of them.
  EXPECT_EQ(service_->ListPatients({"amina benali", 1, 20}).data.patients.size(), 1u);
  EXPECT_TRUE(service_->ListPatients({"amina zeroual", 1, 20}).data.patients.empty());

  // Four patients at three to a page make ceil(4 / 3) = 2 pages. The second holds the one left
  // over, so nothing more follows it.
  auto page = service_->ListPatients({"", 2, 3});
  EXPECT_EQ(page.data.patients.size(), 1u);
  EXPECT_EQ(page.data.pagination.total, 4);
  EXPECT_EQ(page.data.pagination.total_pages, 2);
  EXPECT_FALSE(page.data.pagination.has_more);
  // A page size of 500 is cut to 100, and a page past the end is an empty success that still
  // reports the full total.
  auto beyond = service_->ListPatients({"", 9, 500});
  EXPECT_TRUE(beyond.data.patients.empty());
  EXPECT_EQ(beyond.data.pagination.per_page, 100);
  EXPECT_EQ(beyond.data.pagination.total, 4);
  // A negative page number is raised to 1. With no match there are 0 pages, not one empty page.
  auto none = service_->ListPatients({"nobody", -3, 20});
  EXPECT_EQ(none.data.pagination.page, 1);
  EXPECT_EQ(none.data.pagination.total_pages, 0);
  // A page too far out to count to is empty, not a wrapped-round offset.
  for (std::int64_t far : {std::int64_t{1} << 62, std::numeric_limits<std::int64_t>::max()}) {
    // The offset would be (page - 1) * 100, and for page 2^62 that is far beyond the largest
    // 64-bit integer, just under 2^63. The answer must still succeed and carry the true total of
    // 4.
    auto unreachable = service_->ListPatients({"", far, 100});
    ASSERT_TRUE(unreachable.success) << unreachable.error;
    EXPECT_TRUE(unreachable.data.patients.empty()) << far;
    EXPECT_FALSE(unreachable.data.pagination.has_more) << far;
    EXPECT_EQ(unreachable.data.pagination.total, 4);
  }
}

// Walking the list page by page gives every live patient once, in name order (ties and
// patients without a last name included), each with the counts of its own live records.
TEST_F(PatientServiceTest, PagesWalkEveryLivePatientOnceWithItsOwnCounts) {
  struct Row {
    const char* first;
    std::optional<std::string> last;
    bool deleted;
  };
  // Nine of the twelve patients are live. The two called Amina Haddad tie on both names, so an
  // order by name alone could show one of them on two pages and skip the other. The lower-case
  // "amrani" must sort after "Zeroual", and the two patients without a last name cover a live and
  // a deleted one.
  const Row rows[] = {
      {"Sara", "Haddad", false},  {"Omar", std::nullopt, false}, {"Amina", "Haddad", false},
      {"Amina", "Haddad", false}, {"Lina", "Cherif", true},      {"Karim", "Amrani", false},
      {"Nadia", "amrani", false}, {"Imane", std::nullopt, true}, {"Walid", "Zeroual", false},
      {"Samir", "Cherif", false}, {"Yacine", "Haddad", true},    {"Amina", "Bouzid", false}};
  std::vector<std::pair<std::string, std::string>> want;  // (last, first) of live rows
  // Deleted patients are kept here as well, so an index into made is the same as the index into
  // rows; made[2] below relies on that.
  std::vector<Patient> made;
  for (const Row& r : rows) {
    made.push_back(Create(r.first, r.last));
    if (r.deleted) {
      ASSERT_TRUE(service_->DeletePatient(made.back().uuid).success);
    } else {
      want.emplace_back(r.last.value_or(""), r.first);
    }
  }
  // NULL last names sort first, as "" does here; then byte order.
  std::sort(want.begin(), want.end(), [&](const auto& x, const auto& y) { return x < y; });
  // Records of the first live Haddad (index 0): one live and one deleted of each kind,
  // with statuses that count and statuses that do not.
  const std::string& sara = made[0].uuid;
  // Active and chronic conditions count, resolved or deleted ones do not: 2 for this patient.
  // Having several conditions beside a medication and an allergy also matters, since a query
  // joining these tables directly would multiply the rows and inflate the other counts.
  Sql("INSERT INTO patient_conditions (uuid, patient_uuid, condition, status, deleted_at) VALUES "
      "('c1', '" +
      sara + "', 'a', 'active', NULL), ('c2', '" + sara +
      "', 'b', 'chronic', NULL),"
      "('c3', '" +
      sara + "', 'c', 'resolved', NULL), ('c4', '" + sara +
      "', 'd', 'active',"
      " '2025-01-01T00:00:00.000Z')");
  Sql("INSERT INTO patient_medications (uuid, patient_uuid, drug_name, status, deleted_at) VALUES "
      "('m1', '" +
      sara + "', 'a', 'active', NULL), ('m2', '" + sara +
      "', 'b', 'stopped', NULL),"
      "('m3', '" +
      sara + "', 'c', 'active', '2025-01-01T00:00:00.000Z')");
  // Two patients get one allergy each, so a count carried over to the wrong row of the list shows
  // up.
  Sql("INSERT INTO patient_allergies (uuid, patient_uuid, allergen, severity) VALUES "
      "('a1', '" +
      sara + "', 'x', 'severe'), ('a2', '" + made[2].uuid + "', 'y', 'severe')");

  // Size 1 puts a page edge after every patient, 3 divides the nine evenly, 4 leaves a short last
  // page of one, and 20 takes them all at once.
  for (std::int64_t per_page : {1, 3, 4, 20}) {
    SCOPED_TRACE(per_page);
    std::vector<std::pair<std::string, std::string>> got;
    std::set<std::string> seen;
    for (std::int64_t page = 1;; ++page) {
      auto env = service_->ListPatients({"", page, per_page});
      ASSERT_TRUE(env.success);
      EXPECT_EQ(env.data.pagination.total, static_cast<std::int64_t>(want.size()));
      // An empty page ends the walk. At size 3 that is page 4, straight after a full one, so a
      // short page alone could not serve as the end mark.
      if (env.data.patients.empty()) break;
      for (const auto& p : env.data.patients) {
        // The names compared after the walk cannot tell the two Amina Haddads apart. Only the uuid
        // reveals that one was listed twice in place of the other.
        EXPECT_TRUE(seen.insert(p.uuid).second) << "listed twice: " << p.uuid;
        got.emplace_back(p.last_name.value_or(""), p.first_name);
        const bool is_sara = p.uuid == sara;
        EXPECT_EQ(p.active_condition_count, is_sara ? 2 : 0) << p.first_name;
        EXPECT_EQ(p.active_medication_count, is_sara ? 1 : 0) << p.first_name;
        const bool has_allergy = is_sara || p.uuid == made[2].uuid;
        EXPECT_EQ(p.allergy_count, has_allergy ? 1 : 0) << p.first_name;
        EXPECT_EQ(p.severe_allergy_count, has_allergy ? 1 : 0) << p.first_name;
      }
      // Stops a list that does not run dry, for instance one ignoring the page number. The longest
      // proper walk is nine pages of one patient and an empty tenth.
      ASSERT_LT(page, 50);
    }
    EXPECT_EQ(got, want);
  }
}

TEST_F(PatientServiceTest, StatsActiveAndDelete) {
  Patient a = Create("Amina");
  Patient b = Create("Karim");
  Create("Walid");
  auto off = service_->SetPatientActive({b.uuid, false});
  ASSERT_TRUE(off.success);
  EXPECT_FALSE(off.data.is_active);
  auto gone = service_->DeletePatient(a.uuid);
  ASSERT_TRUE(gone.success);
  EXPECT_TRUE(gone.data.deleted_at);
  EXPECT_FALSE(gone.data.is_active);
  // Of the three created, one is deleted and counts nowhere, not even among the new ones of this
  // month. That leaves 2 in total, and 1 active since Karim was switched off.
  auto stats = service_->GetPatientStats();
  EXPECT_EQ(stats.data.total, 2);
  EXPECT_EQ(stats.data.active, 1);
  EXPECT_EQ(stats.data.new_this_month, 2);
  // A deleted patient cannot be deleted again, nor brought back through the active flag. Both
  // answer as if the uuid were unknown.
  for (auto env : {service_->DeletePatient(a.uuid), service_->SetPatientActive({a.uuid, true})}) {
    EXPECT_EQ(env.message, "Not found");
  }
  auto read = service_->GetPatientByUUID(a.uuid);
  EXPECT_EQ(read.message, "Patient not found");
  EXPECT_EQ(read.error, "not found");
}

TEST_F(PatientServiceTest, PhotoIsReadWhenItsUploadExists) {
  // The upload row is put in before the patient that names it, so that the answer can carry the
  // file's details and not just its uuid.
  Sql("INSERT INTO uploads (uuid, filename) VALUES ('0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b', "
      "'p.jpg')");
  UpsertPatientRequest r;
  r.first_name = "Amina";
  r.photo_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  Patient p = Create(r);
  ASSERT_TRUE(p.photo);
  EXPECT_EQ(p.photo->filename, "p.jpg");
}

// ---- duplicate check ----

TEST_F(PatientServiceTest, DuplicateCheckReasonsAndSimilarity) {
  UpsertPatientRequest stored;
  stored.first_name = "\u00c9lodie";
  stored.last_name = "Benali";
  stored.date_of_birth = "1990-01-01";
  stored.phone_number = "0550";
  stored.national_id = "N1";
  Patient e = Create(stored);
  // These two share the full name of the first patient and would match by name. The one is left
  // out because the request excludes its uuid, the other because it is deleted.
  Patient excluded = Create("Elodie", "Benali");
  Patient deleted = Create("Elodie", "Benali");
  ASSERT_TRUE(service_->DeletePatient(deleted.uuid).success);
  UpsertPatientRequest lone;
  lone.first_name = "Samir";
  lone.date_of_birth = "1990-01-01";
  // Shares its birth date with the first patient but not the name, so any case that reported both
  // would show that the date alone was taken as a match.
  Patient s = Create(lone);

  // Adds the exclusion to every request and keys the candidates by uuid. The order of the
  // candidates is lost that way, while the order of the reasons within each one is kept and can be
  // compared.
  auto check = [&](CheckDuplicatePatientsRequest r) {
    r.exclude_uuid = excluded.uuid;
    auto env = service_->CheckDuplicatePatients(r);
    EXPECT_TRUE(env.success);
    EXPECT_EQ(env.message, "Duplicate check complete");
    std::map<std::string, std::vector<std::string>> out;
    for (const auto& c : env.data.candidates) out[c.uuid] = c.match_reasons;
    return out;
  };

  // One patient matching all four ways, folded names compared.
  auto all = check({.first_name = "elodie ",
                    .last_name = "Benali",
                    .date_of_birth = "1990-01-01",
                    .phone_number = "0550",
                    .national_id = "N1"});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[e.uuid], (std::vector<std::string>{"same date of birth and similar name",
                                                   "same last name and similar first name",
                                                   "same phone number", "same national ID"}));

  // The similarity is 1 minus the edits divided by the length, here 13: one edit gives about 0.92,
  // two 0.85 and three 0.77, so the limit of 0.8 falls between two and three. In the case with an
  // empty first name the phone number alone finds the patient; Samir, with the same birth date,
  // stays out because an empty name resembles nobody.
  struct Case {
    const char* name;
    CheckDuplicatePatientsRequest request;
    std::set<std::string> want;
  } cases[] = {
      // "ELODIE BENALI" against "ELODIE BENALY": 1 - 1/13 >= 0.8.
      {"one letter off",
       {.first_name = "Elodie", .last_name = "Benaly", .date_of_birth = "1990-01-01"},
       {e.uuid}},
      // Two edits in 13 characters: 1 - 2/13 is still at least 0.8 ...
      {"two letters off",
       {.first_name = "Elodia", .last_name = "Benaly", .date_of_birth = "1990-01-01"},
       {e.uuid}},
      // ... three ("MELODY BENALI") are not.
      {"three letters off",
       {.first_name = "Melody", .last_name = "Benali", .date_of_birth = "1990-01-01"},
       {}},
      // "ELODIE BENALI" against "NADIA BENALI" is far below 0.8.
      {"other first name", {.first_name = "Nadia", .last_name = "Benali"}, {}},
      // Last names are compared folded: case and accents do not make another name.
      {"last name case", {.first_name = "Elodie", .last_name = "BENALI"}, {e.uuid}},
      {"last name accents", {.first_name = "Elodie", .last_name = "Bénali"}, {e.uuid}},
      {"empty names",
       {.first_name = "", .date_of_birth = "1990-01-01", .phone_number = "0550"},
       {e.uuid}},
      {"stored without last name",
       {.first_name = "samir", .date_of_birth = "1990-01-01"},
       {s.uuid}},
      {"empty last name folds to the first name",
       {.first_name = "Samir", .last_name = "", .date_of_birth = "1990-01-01"},
       {s.uuid}},
  };
  for (const auto& c : cases) {
    auto got = check(c.request);
    // The reasons were checked in full above; here only who was found matters, so a set of uuids
    // is enough.
    std::set<std::string> uuids;
    for (const auto& [uuid, reasons] : got) uuids.insert(uuid);
    EXPECT_EQ(uuids, c.want) << c.name;
  }
}

// ---- child records ----

TEST_F(PatientServiceTest, ChildUpsertMergesDefaultsAndNeverMovesARecord) {
  Patient p = Create("Amina");
  Patient other = Create("Karim");
  // An empty severity is stored as "unknown", so the column always has a value that the list can
  // rank.
  auto created = service_->UpsertAllergy(
      {.patient_uuid = p.uuid, .allergen = "Penicillin", .reaction = "rash", .severity = ""},
      actor_);
  ASSERT_TRUE(created.success) << created.error;
  EXPECT_EQ(created.data.severity, "unknown");
  EXPECT_EQ(created.message, "Allergy saved successfully");

  // The request names another patient, but the allergy stays with the one it was created for. The
  // reaction and severity keys are absent and keep their stored values, while the empty notes are
  // stored as an empty text.
  auto updated = service_->UpsertAllergy({.uuid = created.data.uuid,
                                          .patient_uuid = other.uuid,
                                          .allergen = "Penicillin G",
                                          .notes = ""},
                                         actor_);
  ASSERT_TRUE(updated.success) << updated.error;
  EXPECT_EQ(updated.data.patient_uuid, p.uuid);
  EXPECT_EQ(updated.data.reaction, "rash");
  EXPECT_EQ(updated.data.severity, "unknown");
  EXPECT_EQ(updated.data.notes, "");
  // Only the allergen appears: notes going from absent to empty is not reported as a change, and
  // neither is the ignored patient. Unlike for patients, the service writes the create entry of an
  // allergy itself.
  EXPECT_EQ(LastAuditDetails("update", created.data.uuid),
            "allergen: Penicillin \u2192 Penicillin G");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'create' AND "
                  "entity_type = 'patient_allergy'"),
            1);

  // An update that changes nothing is still recorded, without details.
  ASSERT_TRUE(
      service_
          ->UpsertAllergy(
              {.uuid = created.data.uuid, .patient_uuid = p.uuid, .allergen = "Penicillin G"},
              actor_)
          .success);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs WHERE operation_type = 'update'"), 2);

  auto deleted = service_->DeleteAllergy(created.data.uuid);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.message, "Allergy deleted successfully");
  // After the delete, the uuid can be neither deleted again nor saved to, so an upsert does not
  // revive the record.
  EXPECT_EQ(service_->DeleteAllergy(created.data.uuid).message, "Not found");
  auto again = service_->UpsertAllergy(
      {.uuid = created.data.uuid, .patient_uuid = p.uuid, .allergen = "x"}, actor_);
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  // A patient without live allergies gets an empty list and a success, not a "Not found".
  auto list = service_->ListAllergies(p.uuid);
  EXPECT_TRUE(list.success);
  EXPECT_TRUE(list.data.empty());
}

TEST_F(PatientServiceTest, ChildWriteForAMissingPatientFailsOnTheForeignKey) {
  // The uuid is well formed but belongs to no patient. The database's foreign key refuses the row,
  // so the answer is a failed save carrying the database's own text, and not "Not found".
  auto env = service_->UpsertCondition(
      {.patient_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", .condition = "Asthma"}, actor_);
  EXPECT_FALSE(env.success);
  EXPECT_EQ(env.message, "Failed to save condition");
  EXPECT_NE(env.error.find("FOREIGN KEY"), std::string::npos) << env.error;
}

TEST_F(PatientServiceTest, ListOrders) {
  Patient p = Create("Amina");
  // Severities are ranked by weight, not by alphabet, which would put "mild" first. A word outside
  // the known set is accepted and comes last, after "unknown".
  for (const char* s : {"mild", "severe", "unknown", "moderate", "weird"}) {
    ASSERT_TRUE(
        service_
            ->UpsertAllergy(
                {.patient_uuid = p.uuid, .allergen = std::string("A-") + s, .severity = s}, actor_)
            .success);
  }
  std::vector<std::string> order;
  for (const auto& a : service_->ListAllergies(p.uuid).data) order.push_back(a.severity);
  EXPECT_EQ(order, (std::vector<std::string>{"severe", "moderate", "mild", "unknown", "weird"}));

  for (auto [title, day] : {std::pair<const char*, const char*>{"undated", nullptr},
                            {"old", "2001-01-01"},
                            {"new", "2020-01-01"}}) {
    UpsertPatientMedicalHistoryRequest r{.patient_uuid = p.uuid, .title = title};
    // For the undated entry the key stays absent, so its date is stored as none and it sorts
    // behind every dated one.
    if (day) r.event_date = day;
    ASSERT_TRUE(service_->UpsertMedicalHistory(r, actor_).success);
  }
  order.clear();
  for (const auto& h : service_->ListMedicalHistory(p.uuid).data) order.push_back(h.title);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "old", "undated"}));

  // Active before the rest, chronic first among the active ones.
  ASSERT_TRUE(service_
                  ->UpsertMedication({.patient_uuid = p.uuid,
                                      .drug_name = "Done",
                                      .status = "completed",
                                      .is_chronic = true},
                                     actor_)
                  .success);
  // Starts long after the chronic medication below, so ordering by start date alone, newest first,
  // would put it on top. The finished one above is chronic too, which shows that being active
  // outranks being chronic.
  ASSERT_TRUE(
      service_
          ->UpsertMedication(
              {.patient_uuid = p.uuid, .drug_name = "Plain", .started_at = "2030-01-01"}, actor_)
          .success);
  ASSERT_TRUE(service_
                  ->UpsertMedication({.patient_uuid = p.uuid,
                                      .drug_name = "Chronic",
                                      .started_at = "2001-01-01",
                                      .is_chronic = true},
                                     actor_)
                  .success);
  order.clear();
  for (const auto& m : service_->ListMedications(p.uuid).data) order.push_back(m.drug_name);
  EXPECT_EQ(order, (std::vector<std::string>{"Chronic", "Plain", "Done"}));
  order.clear();
  for (const auto& m : service_->ListActiveMedications(p.uuid).data) order.push_back(m.drug_name);
  EXPECT_EQ(order, (std::vector<std::string>{"Chronic", "Plain"}));
  // The counts in the patient record follow the same rules as the lists: two of the three
  // medications are active, and one of the five allergies is severe.
  auto read = service_->GetPatientByUUID(p.uuid);
  EXPECT_EQ(read.data.active_medication_count, 2);
  EXPECT_EQ(read.data.allergy_count, 5);
  EXPECT_EQ(read.data.severe_allergy_count, 1);
}

TEST_F(PatientServiceTest, OnePrimaryEmergencyContact) {
  Patient p = Create("Amina");
  auto first = service_->UpsertEmergencyContact(
      {.patient_uuid = p.uuid, .full_name = "Ali", .phone = "1", .is_primary = true}, actor_);
  // Stored instants have millisecond steps: let the clearing write land on a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  // Saving a second primary contact takes the flag from the first, so a patient has at most one.
  // The first contact's row is rewritten for this, which its changed update time shows below.
  auto second = service_->UpsertEmergencyContact(
      {.patient_uuid = p.uuid, .full_name = "Badr", .phone = "2", .is_primary = true}, actor_);
  ASSERT_TRUE(first.success && second.success);
  auto list = service_->ListEmergencyContacts(p.uuid).data;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].full_name, "Badr");
  EXPECT_TRUE(list[0].is_primary);
  EXPECT_FALSE(list[1].is_primary);
  EXPECT_NE(list[1].updated_at, first.data.updated_at);

  // Without the flag the stored one holds; with false the patient is left without one.
  auto kept = service_->UpsertEmergencyContact(
      {.uuid = second.data.uuid, .patient_uuid = p.uuid, .full_name = "Badr", .phone = "3"},
      actor_);
  EXPECT_TRUE(kept.data.is_primary);
  auto none = service_->UpsertEmergencyContact({.uuid = second.data.uuid,
                                                .patient_uuid = p.uuid,
                                                .full_name = "Badr",
                                                .phone = "3",
                                                .is_primary = false},
                                               actor_);
  EXPECT_FALSE(none.data.is_primary);
  // The phone number "3" was already saved by the call before, so the flag is the only difference
  // left to record.
  EXPECT_EQ(LastAuditDetails("update", second.data.uuid), "isPrimary: yes \u2192 no");
}

TEST_F(PatientServiceTest, StoppingAMedication) {
  Patient p = Create("Amina");
  auto m = service_->UpsertMedication({.patient_uuid = p.uuid, .drug_name = "Metformin"}, actor_);
  ASSERT_TRUE(m.success);
  EXPECT_EQ(m.data.status, "active");
  EXPECT_FALSE(m.data.is_chronic);
  // Taken after the create entry, so that the comparison further down shows that neither stop adds
  // an audit entry.
  const auto audits = Count("SELECT COUNT(*) FROM audit_logs");

  // With neither status nor end date given, the medication becomes "stopped" and ends today. That
  // day is the UTC one, which is why the expected value comes from SQLite's own clock.
  auto stopped = service_->StopMedication({.uuid = m.data.uuid});
  ASSERT_TRUE(stopped.success) << stopped.error;
  EXPECT_EQ(stopped.message, "Medication stopped successfully");
  EXPECT_EQ(stopped.data.status, "stopped");
  auto today = models::QueryOne<std::string>(db_->pool(), "SELECT strftime('%Y-%m-%d', 'now')");
  EXPECT_EQ(stopped.data.ended_at, *today);

  // A medication already stopped can be stopped again with another status. An end date sent empty
  // is stored as such; only an absent one is replaced by today.
  auto completed =
      service_->StopMedication({.uuid = m.data.uuid, .status = "completed", .ended_at = ""});
  EXPECT_EQ(completed.data.status, "completed");
  EXPECT_EQ(completed.data.ended_at, "");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), audits);

  ASSERT_TRUE(service_->DeleteMedication(m.data.uuid).success);
  auto gone = service_->StopMedication({.uuid = m.data.uuid});
  EXPECT_EQ(gone.message, "Not found");
}

TEST_F(PatientServiceTest, DueVaccinationsLeaveOutDeletedPatientsAndRecords) {
  auto clock = std::make_shared<FakeClock>();
  // A second service over the same pool, so that this test controls the day. Patients made through
  // the fixture's own service are visible to it, as both use one database.
  PatientService svc(db_->pool(), clock);
  Patient live = Create("Amina", "Benali");
  Patient gone = Create("Karim", "Zeroual");
  auto dose = [&](const Patient& p, std::optional<std::string> next, const char* name) {
    auto env = svc.UpsertVaccination({.patient_uuid = p.uuid,
                                      .vaccine_name = name,
                                      .administered_at = "2024-01-01",
                                      .next_dose_due_at = std::move(next)},
                                     actor_);
    EXPECT_TRUE(env.success) << env.error;
    return env.data;
  };
  dose(live, "2025-03-01", "due-today");
  dose(live, "2025-02-01", "overdue");
  dose(live, "2025-03-02", "tomorrow");
  dose(live, std::nullopt, "no-next");
  // An empty next date is not the same as none: as text it sorts before every day, so this dose
  // counts as due and heads the list, while the one without a date is left out.
  dose(live, "", "empty-next");
  // Due earlier than the other dated doses of this patient, so it would stand out in the list if
  // deleted records were not filtered.
  auto deleted = dose(live, "2025-01-01", "deleted");
  ASSERT_TRUE(svc.DeleteVaccination(deleted.uuid).success);
  dose(gone, "2025-01-01", "deleted-patient");
  ASSERT_TRUE(svc.DeletePatient(gone.uuid).success);

  auto names = [](const Envelope<std::vector<VaccinationDue>>& env) {
    std::vector<std::string> out;
    for (const auto& v : env.data) out.push_back(v.vaccination.vaccine_name);
    return out;
  };
  // The due-by day itself is included, so "due-today" is listed and "tomorrow" is not. Given a
  // date, the list does not depend on the clock, which has not been set yet.
  auto env = svc.ListVaccinationsDue("2025-03-01");
  ASSERT_TRUE(env.success);
  EXPECT_EQ(names(env), (std::vector<std::string>{"empty-next", "overdue", "due-today"}));
  EXPECT_EQ(env.data[1].patient_name, "Benali Amina");
  // The vaccination's own fields and those of the patient share one flat object. The patient has
  // no phone number, so that key is left out.
  Json j;
  jsonrec::Encode(j, env.data[1]);
  EXPECT_EQ(j["vaccineName"], "overdue");
  EXPECT_FALSE(j.contains("patientPhone"));

  // An empty due-by is today by the clock.
  clock->Set(TimePoint{} + std::chrono::hours(24 * 20148 + 12));  // 2025-03-01 noon UTC
  EXPECT_EQ(names(svc.ListVaccinationsDue("")).size(), 3u);
}

TEST_F(PatientServiceTest, VaccinationDoseNumberAuditShowsAnEmptyOldValue) {
  Patient p = Create("Amina");
  auto v = service_->UpsertVaccination(
      {.patient_uuid = p.uuid, .vaccine_name = "BCG", .administered_at = "2024-01-01"}, actor_);
  ASSERT_TRUE(v.success);
  ASSERT_TRUE(service_
                  ->UpsertVaccination({.uuid = v.data.uuid,
                                       .patient_uuid = p.uuid,
                                       .vaccine_name = "BCG",
                                       .dose_number = 2,
                                       .administered_at = "2024-01-01"},
                                      actor_)
                  .success);
  // The dose number was absent before, so its old side is an empty text, which leaves two spaces
  // ahead of the arrow.
  EXPECT_EQ(LastAuditDetails("update", v.data.uuid), "doseNumber:  \u2192 2");
}

TEST_F(PatientServiceTest, Enrolments) {
  Patient p = Create("Amina");
  Sql("INSERT INTO conventions (uuid, name, payer_type) VALUES ('c-live', 'Mutuelle A', "
      "'mutuelle'), ('c-gone', 'Old', 'entreprise')");
  // Without a flag a new enrolment is active. The name and payer type in the answer come from the
  // convention's row, not from the request.
  auto e = service_->UpsertConventionEnrollment(
      {.patient_uuid = p.uuid, .convention_uuid = "c-live", .member_number = "M1"}, actor_);
  ASSERT_TRUE(e.success) << e.error;
  EXPECT_TRUE(e.data.is_active);
  EXPECT_EQ(e.data.convention_name, "Mutuelle A");
  EXPECT_EQ(e.data.payer_type, "mutuelle");

  // An update that leaves out the flag and the member number keeps both as stored.
  auto kept = service_->UpsertConventionEnrollment(
      {.uuid = e.data.uuid, .patient_uuid = p.uuid, .convention_uuid = "c-live"}, actor_);
  EXPECT_TRUE(kept.data.is_active);
  EXPECT_EQ(kept.data.member_number, "M1");

  // Enrolling in a deleted convention saves nothing.
  Sql("UPDATE conventions SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE uuid = 'c-gone'");
  // The row of a deleted convention still exists, so the foreign key would accept it; the service
  // has to refuse it itself, and answers "Not found". A convention that was never there gives the
  // failed save checked further down instead.
  auto refused = service_->UpsertConventionEnrollment(
      {.patient_uuid = p.uuid, .convention_uuid = "c-gone"}, actor_);
  EXPECT_EQ(refused.message, "Not found");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM patient_convention_enrollments"), 1);
  auto missing = service_->UpsertConventionEnrollment(
      {.patient_uuid = p.uuid, .convention_uuid = "c-none"}, actor_);
  EXPECT_EQ(missing.message, "Failed to save the enrollment");

  // The list keeps an enrolment whose convention was deleted since; so does the delete.
  Sql("UPDATE conventions SET deleted_at = '2025-01-01T00:00:00.000Z' WHERE uuid = 'c-live'");
  auto list = service_->ListConventionEnrollments(p.uuid);
  ASSERT_EQ(list.data.size(), 1u);
  EXPECT_EQ(list.data[0].convention_name, "Mutuelle A");
  // The enrolment can still be deleted once its convention is gone. The answer leaves the
  // convention's name and payer type empty, so callers should not expect them here as they do from
  // the list.
  auto deleted = service_->DeleteConventionEnrollment(e.data.uuid);
  ASSERT_TRUE(deleted.success);
  EXPECT_EQ(deleted.data.convention_name, "");
  EXPECT_EQ(deleted.data.payer_type, "");
}

// ---- visit history ----

TEST_F(PatientServiceTest, VisitHistoryNewestFirstWithTotals) {
  Patient p = Create("Amina");
  auto pr = db_->InsertPractitioner("Dr House");
  ASSERT_TRUE(pr);
  // The older visit goes in first, so the order of insertion is the reverse of the expected one
  // and cannot pass for it.
  auto old_visit = db_->InsertAppointment(p.uuid, *pr, "2024-01-01T09:00:00.000Z");
  auto new_visit = db_->InsertAppointment(p.uuid, *pr, "2025-01-01T09:00:00.000Z");
  ASSERT_TRUE(old_visit && new_visit);
  // Two consultations belong to an appointment each, the third to none. That third one is then
  // deleted, so it must be missing from both the list and the total.
  Sql("INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, practitioner_uuid, "
      "consultation_date) VALUES ('c1', '" +
      p.uuid + "', '" + *old_visit + "', '" + *pr + "', '2024-01-01'), ('c2', '" + p.uuid + "', '" +
      *new_visit + "', '" + *pr + "', '2025-01-01'), ('c3', '" + p.uuid + "', NULL, '" + *pr +
      "', '2023-06-01')");
  Sql("UPDATE consultations SET deleted_at = '2025-02-01T00:00:00.000Z' WHERE uuid = 'c3'");

  // A limit of 0 stands for a default, not for no rows: both live consultations come back.
  auto h = service_->GetVisitHistory(p.uuid, 0);
  ASSERT_TRUE(h.success) << h.error;
  ASSERT_EQ(h.data.consultations.size(), 2u);
  EXPECT_EQ(h.data.consultations[0].uuid, "c2");
  EXPECT_EQ(h.data.consultations[0].practitioner_name, "Dr House");
  ASSERT_EQ(h.data.appointments.size(), 2u);
  EXPECT_EQ(h.data.appointments[0].uuid, *new_visit);
  EXPECT_EQ(h.data.appointments[0].consultation_count, 1);
  EXPECT_EQ(h.data.total_consultations, 2);
  EXPECT_EQ(h.data.total_appointments, 2);

  // The limit shortens the lists only; the totals still count every live record, so a caller can
  // tell that there is more to show.
  auto one = service_->GetVisitHistory(p.uuid, 1);
  EXPECT_EQ(one.data.consultations.size(), 1u);
  EXPECT_EQ(one.data.total_consultations, 2);

  // An unknown patient has an empty history and a success, unlike reading the patient itself,
  // which answers "Patient not found".
  auto nobody = service_->GetVisitHistory("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", 1000);
  EXPECT_TRUE(nobody.success);
  EXPECT_TRUE(nobody.data.consultations.empty());
  EXPECT_EQ(nobody.data.total_appointments, 0);

  // The patient record carries its recent consultations and totals as well, and these must agree
  // with the history.
  auto read = service_->GetPatientByUUID(p.uuid);
  EXPECT_EQ(read.data.recent_consultations.size(), 2u);
  EXPECT_EQ(read.data.total_appointments, 2);
}

}  // namespace
}  // namespace norvessa::routes::patients
