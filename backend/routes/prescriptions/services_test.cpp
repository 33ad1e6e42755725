// PrescriptionService over a real schema: the line checks and what a refused save leaves,
// the stored forms of a line, the yearly numbers on the clinic's clock, voiding, the list's
// filters and pages, and the quick picks with their favourites.

#include "routes/prescriptions/services.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/testing/scoped_tz.h"
#include "modules/sync/convert.h"
#include "routes/prescriptions/test_fixture.h"

namespace norvessa::routes::prescriptions {
namespace {

using testing::RxAt;

// Encodes through the NV_JSON_FIELDS lists of the records, so a test can compare the exact text a
// client receives, keys included.
template <class T>
std::string ToJsonText(const T& value) {
  Json out;
  jsonrec::Encode(out, value);
  return out.dump();
}

// The service under test runs on the fixture's own pool and clock: SQL run by a test sees its
// rows, and moving clock_ moves its time.
class PrescriptionServiceTest : public testing::RxFixture {
 protected:
  void SetUp() override {
    RxFixture::SetUp();
    // A fatal failure inside the base SetUp returns only from that function. Without this check
    // the next line would go through a null db_.
    if (HasFatalFailure()) return;
    service_ = std::make_unique<PrescriptionService>(db_->pool(), clock_);
  }
  void TearDown() override {
    // The service holds a reference to the pool, so it goes before the base class destroys the
    // database that owns it.
    service_.reset();
    RxFixture::TearDown();
  }

  // Headers, lines and usage rows, which a refused save must leave as they were.
  std::vector<std::int64_t> Written() {
    // The third figure sums use_count instead of counting rows, so one more use of a drug already
    // counted still shows. COALESCE turns the null sum of an empty table into 0.
    return {Count("SELECT COUNT(*) FROM prescriptions"),
            Count("SELECT COUNT(*) FROM prescription_items"),
            Count("SELECT COALESCE(SUM(use_count), 0) FROM practitioner_drug_usage")};
  }
  // EXPECT is used because ASSERT cannot return from a function with a result; after a failed save
  // the test goes on with whatever data the envelope holds.
  Prescription MustCreate(const CreatePrescriptionRequest& r) {
    auto e = service_->CreatePrescription(r);
    EXPECT_TRUE(e.success) << e.message << ": " << e.error;
    return e.data;
  }

  std::unique_ptr<PrescriptionService> service_;
};

// One variation of a valid line and the answer it must get. The change receives the fixture
// because some cases need the uuids of its seeded drugs.
struct LineCase {
  const char* name;
  std::function<void(CreatePrescriptionItemRequest&, const testing::RxFixture&)> change;
  std::string message;  // empty: saved
  std::string error;
};

TEST_F(PrescriptionServiceTest, LineChecks) {
  const std::vector<LineCase> cases = {
      {"BlankDci", [](auto& l, auto&) { l.dci = "   "; }, "Line 2 is missing its molecule (DCI)",
       "missing dci"},
      {"BlankDose", [](auto& l, auto&) { l.dose = " \t"; }, "Line 2 is missing its dose",
       "missing dose"},
      {"BlankDuration", [](auto& l, auto&) { l.duration = ""; },
       "Line 2 is missing its duration", "missing duration"},
      {"NarcoticListAnyCase",
       [](auto& l, auto&) {
         // The spaces and the capital must not hide the narcotic list, so a single renewal is
         // already refused.
         l.drug_list = " Narcotic ";
         l.renewals = 1;
       },
       "Line 2 is a narcotic and cannot be renewed", "Line 2 is a narcotic and cannot be renewed"},
      {"NarcoticNegativeRenewals",
       [](auto& l, auto&) {
         l.drug_list = "narcotic";
         // A narcotic line needs exactly zero renewals; a check for more than zero would let -1
         // through.
         l.renewals = -1;
       },
       "Line 2 is a narcotic and cannot be renewed", "Line 2 is a narcotic and cannot be renewed"},
      {"NarcoticCatalogueDrugWithoutList",
       [](auto& l, const auto& f) {
         // The line sends no list at all. Only the catalogue entry of the named drug says it is a
         // narcotic, and that is enough to refuse the renewals.
         l.drug_uuid = f.narcotic_drug_;
         l.renewals = 2;
       },
       "Line 2 is a narcotic and cannot be renewed", "Line 2 is a narcotic and cannot be renewed"},
      {"NarcoticWithoutRenewals",
       [](auto& l, const auto& f) {
         l.drug_uuid = f.narcotic_drug_;
         // A narcotic is accepted as long as it is not renewed.
         l.drug_list = "narcotic";
       },
       "", ""},
      {"ListIIRenewed",
       [](auto& l, const auto& f) {
         l.drug_uuid = f.drug_;
         // The catalogue has this drug on list "I". The line is saved with the "II" it was sent
         // with, as the drug_list check in the loop confirms.
         l.drug_list = "II";
         l.renewals = 3;
       },
       "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = Request();
    auto line = Line();
    c.change(line, *this);
    request.items.push_back(line);
    // Taken afresh in each pass, because a case that saves raises the counts for those after it.
    const auto before = Written();
    auto e = service_->CreatePrescription(request);
    if (c.message.empty()) {
      EXPECT_TRUE(e.success) << e.error;
      // Fatal, since the next checks index the second line.
      ASSERT_EQ(e.data.items.size(), 2u);
      EXPECT_EQ(e.data.items[1].renewals, line.renewals);
      EXPECT_EQ(e.data.items[1].drug_list, line.drug_list);
    } else {
      EXPECT_FALSE(e.success);
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.error, c.error);
      EXPECT_EQ(Written(), before);
    }
  }
}

// Pins the order of the checks: both the empty list and the practitioner would be refused, and the
// answer must be about the list.
TEST_F(PrescriptionServiceTest, NoLineIsRefusedBeforeThePractitionerIsResolved) {
  auto request = Request();
  request.items.clear();
  request.practitioner_uuid.reset();
  Must(db_->InsertPractitioner("Dr Two"));  // two active: resolution would fail
  auto e = service_->CreatePrescription(request);
  EXPECT_EQ(e.message, "At least one drug is required");
  EXPECT_EQ(e.error, "no items");
}

// The consultation exists and is valid in itself; it only belongs to the second patient while the
// request names the first.
TEST_F(PrescriptionServiceTest, AnotherPatientsConsultationIsRefusedAndNothingWritten) {
  auto request = Request();
  request.consultation_uuid = other_consultation_;
  // Naming a drug gives the save a usage counter to write, so the last zero below means something.
  request.items[0].drug_uuid = drug_;
  auto e = service_->CreatePrescription(request);
  EXPECT_FALSE(e.success);
  EXPECT_EQ(e.message, "The consultation belongs to another patient");
  EXPECT_EQ(e.error, "consultation belongs to another patient");
  EXPECT_EQ(Written(), (std::vector<std::int64_t>{0, 0, 0}));
}

// The first save takes number 1 of 2026, which makes the reuse of number 2 visible at the end.
TEST_F(PrescriptionServiceTest, AnUnknownDrugOnLineTwoLeavesNoHeaderLineOrCounter) {
  MustCreate(Request());
  auto request = Request();
  // Line one is good and names a drug, so the header, this line and its counter belong to the
  // transaction that line two makes fail. Equal counts afterwards show that all of it was rolled
  // back.
  request.items[0].drug_uuid = drug_;
  auto second = Line();
  second.drug_uuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
  request.items.push_back(second);
  const auto before = Written();
  auto e = service_->CreatePrescription(request);
  EXPECT_FALSE(e.success);
  EXPECT_EQ(e.message, "Failed to save a prescription line");
  EXPECT_EQ(Written(), before);
  // The number the refused save drew is drawn again.
  EXPECT_EQ(MustCreate(Request()).ordonnance_number, "1820260000002");
}

// Follows odd but acceptable input to what is read back: the day and the molecule are trimmed,
// while dose and duration keep their spaces although a blank one is refused.
TEST_F(PrescriptionServiceTest, StoredFormsOfALine) {
  auto request = Request();
  request.prescribed_at = " 2026-03-04 ";
  request.place = "";
  auto& l = request.items[0];
  l.dci = "  Amoxicilline ";
  l.dose = " 1 gelule ";
  l.duration = "7 jours ";
  // Below 1, so it is stored as 1; the zero of the second line ends the same way.
  l.quantity = -2;
  // An empty meal timing is stored as "none".
  l.meal_timing = "";
  l.drug_uuid = drug_;
  l.morning = true;
  auto second = Line();
  second.quantity = 0;
  second.meal_timing = "after";
  second.drug_uuid = drug_;
  request.items.push_back(second);
  auto third = Line();
  request.items.push_back(third);

  const Prescription p = MustCreate(request);
  EXPECT_EQ(p.prescribed_at, "2026-03-04");
  // An empty place that was sent stays a present, empty value and does not turn into an absent
  // one.
  EXPECT_EQ(p.place, std::optional<std::string>(""));
  ASSERT_EQ(p.items.size(), 3u);
  EXPECT_EQ(p.items[0].dci, "Amoxicilline");
  EXPECT_EQ(p.items[0].dose, " 1 gelule ");
  EXPECT_EQ(p.items[0].duration, "7 jours ");
  EXPECT_EQ(p.items[0].quantity, 1);
  EXPECT_EQ(p.items[0].meal_timing, "none");
  EXPECT_TRUE(p.items[0].morning);
  EXPECT_EQ(p.items[1].quantity, 1);
  EXPECT_EQ(p.items[1].meal_timing, "after");
  EXPECT_EQ(p.patient_first_name, "Amina");
  EXPECT_EQ(p.practitioner_name, std::optional<std::string>("Dr Haddad"));
  // Two lines naming the drug count twice; the hand-written line counts nothing.
  EXPECT_EQ(Count("SELECT use_count FROM practitioner_drug_usage"), 2);
  // Both uses of the drug went to one row for the practitioner and drug, not to a row for each
  // line.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_usage"), 1);
}

// The UTC day is still the 4th at that instant, so a default taken from UTC would fail here.
TEST_F(PrescriptionServiceTest, TheDefaultDayIsTodayOnTheClinicsClock) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  clock_->Set(RxAt("2026-03-04T23:30:00.000Z"));  // 00:30 on 5 March in Algiers
  EXPECT_EQ(MustCreate(Request()).prescribed_at, "2026-03-05");
}

// Walks the counter through a void, a deletion and a new year. The first two numbers of 2025 stay
// taken, so the next is 3; counting only live, unvoided rows would hand out 1 again.
TEST_F(PrescriptionServiceTest, NumbersFollowTheLocalYearAndCountVoidedAndDeletedOnes) {
  norvessa::testing::ScopedTz tz("Africa/Algiers");
  clock_->Set(RxAt("2025-06-01T10:00:00.000Z"));
  const Prescription first = MustCreate(Request());
  EXPECT_EQ(first.ordonnance_number, "1820250000001");
  const Prescription second = MustCreate(Request());
  ASSERT_TRUE(service_->VoidPrescription({second.uuid, "typo"}).success);
  // The service has no operation that deletes a prescription, so the mark is set directly in the
  // table.
  ASSERT_TRUE(models::Exec(db_->pool(), "UPDATE prescriptions SET deleted_at = created_at "
                                        "WHERE uuid = ?", first.uuid));
  // 23:50 on 31 December in Algiers.
  clock_->Set(RxAt("2025-12-31T22:50:00.000Z"));
  EXPECT_EQ(MustCreate(Request()).ordonnance_number, "1820250000003");
  // 00:30 and 00:40 on 1 January in Algiers, still 31 December in UTC.
  clock_->Set(RxAt("2025-12-31T23:30:00.000Z"));
  const Prescription new_year = MustCreate(Request());
  EXPECT_EQ(new_year.ordonnance_number, "1820260000001");
  // The stored instant stays in UTC and still reads 2025, while the number belongs to 2026.
  EXPECT_EQ(new_year.created_at, "2025-12-31T23:30:00.000Z");
  clock_->Set(RxAt("2025-12-31T23:40:00.000Z"));
  // The previous prescription has a UTC creation year of 2025. A count over the UTC year 2026
  // would miss it and draw number 1 a second time.
  EXPECT_EQ(MustCreate(Request()).ordonnance_number, "1820260000002");
}

// Eight saves race for the counter. Each draws its number and inserts its header in one BEGIN
// IMMEDIATE transaction, which takes SQLite's write lock at the start, so no two can read the same
// last number.
TEST_F(PrescriptionServiceTest, ConcurrentCreatesNeverShareANumber) {
  std::vector<std::string> numbers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot of a vector sized beforehand, so no lock is needed.
    threads.emplace_back([&, i] {
      auto e = service_->CreatePrescription(Request());
      // A failed save leaves its error text in the slot, which then shows up in the comparison of
      // the sets.
      numbers[i] = e.success ? e.data.ordonnance_number : e.error;
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> got(numbers.begin(), numbers.end());
  std::set<std::string> want;
  // The count is padded to seven digits: 1 gives 1820260000001. A shared number would leave fewer
  // than eight entries in the other set.
  for (int i = 1; i <= 8; ++i) want.insert(fmt::format("182026{:07}", i));
  EXPECT_EQ(got, want);
}

// A second void finds no prescription left to void and answers as if there were none, so the first
// reason and instant cannot be overwritten.
TEST_F(PrescriptionServiceTest, VoidingOnceKeepsTheFirstReasonAndInstant) {
  const Prescription p = MustCreate(Request());
  auto first = service_->VoidPrescription({p.uuid, "wrong dose"});
  ASSERT_TRUE(first.success) << first.error;
  EXPECT_TRUE(first.data.is_voided);
  EXPECT_EQ(first.data.void_reason, std::optional<std::string>("wrong dose"));
  // The answer to a void carries the lines too, as a plain read does.
  EXPECT_EQ(first.data.items.size(), 1u);
  auto again = service_->VoidPrescription({p.uuid, "other"});
  EXPECT_EQ(again.message, "Not found");
  EXPECT_EQ(again.error, "not found");
  auto read = service_->GetPrescriptionByUUID(p.uuid);
  ASSERT_TRUE(read.success);
  EXPECT_EQ(read.data.void_reason, std::optional<std::string>("wrong dose"));
  EXPECT_EQ(read.data.voided_at, first.data.voided_at);

  auto missing = service_->GetPrescriptionByUUID("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
  EXPECT_EQ(missing.error, "not found");
}

// Three prescriptions over two days and two patients, the oldest voided, are enough to tell the
// filters apart.
TEST_F(PrescriptionServiceTest, ListFiltersAndPages) {
  auto day = [&](const char* d, const std::string& patient, const std::string& consultation) {
    auto r = Request();
    r.patient_uuid = patient;
    r.consultation_uuid = consultation;
    r.prescribed_at = d;
    // Keeps the creation instants distinct. The second and third share their day, and the expected
    // order puts the later created one first.
    clock_->Advance(std::chrono::seconds(1));
    return MustCreate(r);
  };
  const Prescription a = day("2026-03-01", patient_, consultation_);
  const Prescription b = day("2026-03-02", patient_, consultation_);
  const Prescription c = day("2026-03-02", other_patient_, other_consultation_);
  ASSERT_TRUE(models::Exec(db_->pool(), "UPDATE patients SET phone_number = '0555123456' "
                                        "WHERE uuid = ?", other_patient_));
  ASSERT_TRUE(service_->VoidPrescription({a.uuid, std::nullopt}).success);

  struct Case {
    const char* name;
    ListPrescriptionsRequest request;
    std::vector<std::string> want;
  };
  auto req = [](auto fill) {
    ListPrescriptionsRequest r;
    fill(r);
    return r;
  };
  // The expected uuids are compared in order, so each case checks the sorting as well as the
  // filter. The number case searches for 0000002, which is the second prescription's number
  // without its first six digits.
  const std::vector<Case> cases = {
      {"ActiveNewestFirst", {}, {c.uuid, b.uuid}},
      {"WithVoided", req([](auto& r) { r.include_voided = true; }), {c.uuid, b.uuid, a.uuid}},
      {"OnePatient", req([&](auto& r) { r.patient_uuid = patient_; }), {b.uuid}},
      {"OneDayBothBounds", req([](auto& r) { r.from = r.to = "2026-03-02"; }), {c.uuid, b.uuid}},
      {"PhonePart", req([](auto& r) { r.search = " 5512 "; }), {c.uuid}},
      {"NumberPart", req([&](auto& r) { r.search = b.ordonnance_number.substr(6); }), {b.uuid}},
      {"SecondPageOfOne", req([](auto& r) {
         // With one row a page the order is c, then b, so page two holds b.
         r.page = 2;
         r.per_page = 1;
       }),
       {b.uuid}},
      {"NoMatch", req([](auto& r) { r.search = "zzz"; }), {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto e = service_->ListPrescriptions(k.request);
    ASSERT_TRUE(e.success) << e.error;
    std::vector<std::string> got;
    for (const auto& s : e.data.prescriptions) got.push_back(s.uuid);
    EXPECT_EQ(got, k.want);
  }
  // A page size of 0 falls back to 50. The total is 2 because the voided prescription is not
  // counted.
  auto page = service_->ListPrescriptions(req([](auto& r) { r.per_page = 0; }));
  EXPECT_EQ(page.data.pagination.per_page, 50);
  EXPECT_EQ(page.data.pagination.total, 2);
  EXPECT_FALSE(page.data.pagination.has_more);
  EXPECT_EQ(page.data.prescriptions[0].item_count, 1);
  auto none = service_->ListPrescriptions(req([](auto& r) { r.search = "zzz"; }));
  // An empty result is written as an empty array, and the page is reported as 1 although the
  // request left it at 0.
  EXPECT_EQ(ToJsonText(none.data), R"({"prescriptions":[],"pagination":{"page":1,"perPage":50,"total":0,"totalPages":0,"hasMore":false}})");
}

// ---- quick picks ----

class QuickPicksTest : public PrescriptionServiceTest {
 protected:
  // Each round saves one prescription with a single line naming the drug, which adds one to its
  // counter.
  void Use(const std::string& drug, int times) {
    for (int i = 0; i < times; ++i) {
      auto r = Request();
      r.items[0].drug_uuid = drug;
      MustCreate(r);
    }
  }
  Envelope<QuickPicksResponse> Toggle(const std::string& drug, bool favorite) {
    return service_->ToggleDrugFavorite({practitioner_, drug, favorite});
  }
  // Flattens the picks to brand and use count in the order answered, with a star after the brand
  // of a favourite.
  std::vector<std::pair<std::string, std::int64_t>> Picks(std::int64_t limit) {
    auto e = service_->GetQuickPicks({practitioner_, limit});
    EXPECT_TRUE(e.success) << e.error;
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& d : e.data.drugs) {
      out.emplace_back(d.brand + (d.is_favorite ? "*" : ""), d.use_count);
    }
    return out;
  }
};

// The most used rows are cut to the limit first, and the favourites among them are dropped
// afterwards, so the limit does not bound the length of the answer.
TEST_F(QuickPicksTest, FavouritesFirstAndTheLimitTakesTheMostUsedBeforeThem) {
  const std::string a = Drug("A", "I"), b = Drug("B", "I"), c = Drug("C", "I");
  const std::string gone = Drug("Gone", "I");
  Use(a, 3);
  Use(b, 2);
  Use(c, 1);
  Use(gone, 5);
  ASSERT_TRUE(Toggle(c, true).success);
  clock_->Advance(std::chrono::seconds(1));
  // The most used drug of all is marked deleted. Adding it as a favourite still succeeds, because
  // its row exists, but it must appear in neither half of the picks.
  ASSERT_TRUE(models::Exec(db_->pool(), "UPDATE drugs SET deleted_at = 'x' WHERE uuid = ?", gone));
  ASSERT_TRUE(Toggle(gone, true).success);

  using P = std::vector<std::pair<std::string, std::int64_t>>;
  EXPECT_EQ(Picks(0), (P{{"C*", 0}, {"A", 3}, {"B", 2}}));
  // The two most used are A and B; C, a favourite, is not among them.
  EXPECT_EQ(Picks(2), (P{{"C*", 0}, {"A", 3}, {"B", 2}}));
  // With A a favourite too, a limit of 2 still picks A and B by use; A is dropped as already
  // listed and only B follows the favourites.
  ASSERT_TRUE(Toggle(a, true).success);
  EXPECT_EQ(Picks(2).size(), 3u);  // A and C favourites, then B
  // The single most used drug is A, already listed, so nothing follows the two favourites.
  EXPECT_EQ(Picks(1), (P{{"A*", 0}, {"C*", 0}}));
  // Favourites and counters belong to one practitioner, so a new one starts with an empty list.
  EXPECT_EQ(ToJsonText(service_->GetQuickPicks({Must(db_->InsertPractitioner("Dr New")), 0}).data),
            R"({"drugs":[]})");
}

TEST_F(QuickPicksTest, RemovingAFavouriteRecordsItsDeletionUnderTheLinkID) {
  ASSERT_TRUE(Toggle(drug_, true).success);
  // Asking for a favourite that is already there succeeds and adds no second row.
  ASSERT_TRUE(Toggle(drug_, true).success);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 1);
  auto removed = Toggle(drug_, false);
  ASSERT_TRUE(removed.success) << removed.error;
  EXPECT_EQ(removed.message, "Quick picks retrieved successfully");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 0);
  auto id = Must(models::QueryOne<std::string>(
      db_->pool(), "SELECT entity_uuid FROM sync_deletions WHERE entity_type = "
                   "'practitioner_drug_favorites'"));
  // The record's id is worked out from the practitioner and the drug, so it can be computed again
  // here after the favourite's row is gone.
  EXPECT_EQ(id, sync::PractitionerDrugLinkID(practitioner_, Must(Q().GetDrugByUuid(drug_))));
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 1);
  // A pair that is no favourite still records its removal.
  ASSERT_TRUE(Toggle(narcotic_drug_, false).success);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sync_deletions"), 2);
}

// The removal and its record share a transaction, so a record that cannot be written must bring
// the favourite back.
TEST_F(QuickPicksTest, AFailedDeletionRecordLeavesTheFavourite) {
  ASSERT_TRUE(Toggle(drug_, true).success);
  // The trigger aborts the insert of the deletion record, which makes the second half of the
  // removal fail on demand.
  ASSERT_TRUE(db_->Exec("CREATE TRIGGER refuse_deletions BEFORE INSERT ON sync_deletions "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  auto e = Toggle(drug_, false);
  EXPECT_FALSE(e.success);
  EXPECT_EQ(e.message, "Failed to update favorites");
  EXPECT_EQ(Count("SELECT COUNT(*) FROM practitioner_drug_favorites"), 1);
}

// The refusal comes from the database's foreign key, which is why the error is searched for
// SQLite's own wording.
TEST_F(QuickPicksTest, AFavouriteOfNoDrugFailsOnItsReference) {
  auto e = Toggle("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", true);
  EXPECT_EQ(e.message, "Failed to update favorites");
  EXPECT_NE(e.error.find("FOREIGN KEY"), std::string::npos) << e.error;
}

}  // namespace
}  // namespace norvessa::routes::prescriptions
