// The patient search through the trigram index gives exactly what reading every live row
// gives, over a generated clinic written the ways real records are (FillSearchClinic).

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/json_record.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/database/testing/search_clinic.h"
#include "core/text/fold.h"
#include "routes/patients/services.h"

namespace norvessa::routes::patients {
namespace {

using database::testing::TestDatabase;

constexpr int kPatients = 10'000;

class PatientSearchIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made).release();
    Fill(db_->pool());
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
    log::SetSink(prev_sink_);
  }

  static void Fill(database::Pool& pool) {
    auto tx = pool.BeginImmediate();
    ASSERT_TRUE(tx);
    auto st = database::testing::FillSearchClinic(*tx, kPatients);
    ASSERT_TRUE(st) << st.error().message;
    ASSERT_TRUE(tx->Commit());
  }

  static std::vector<std::string> Uuids(const auto& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.patient.Uuid);
    return out;
  }

  static inline log::Sink prev_sink_;
  static inline TestDatabase* db_ = nullptr;
};

struct SearchCase {
  const char* query;
  bool finds_someone;
};

constexpr SearchCase kCases[] = {
    {"benali", true},
    {"BENALI karim", true},
    {"karim benali", true},       // word order does not count
    {"bénali", true},             // nor accents
    {"BENAISSA", true},
    {"ben ali", true},
    {"ali ka", true},             // a two-letter word is checked on what the index found
    {"ka", true},                 // no word long enough: the scan alone
    {"li", true},
    {"بن علي", true},
    {"علي", true},
    {"كريم حداد", true},
    {"أمينة", true},
    {"öz", true},
    {"ÖZTÜRK", true},
    {"n'diaye", true},
    {"\"grand\"", true},          // quotes are text, not index syntax
    {"le \"gr", true},
    {"sarah-lou", true},
    {"0550", true},
    {"05 50", true},              // phone words stand for their digits
    {"+213 550", true},
    {"(0550)", true},
    {"0661 000 111", true},
    {"renamed", true},
    {"AB0", true},
    {"1 0987", true},
    {"ab-0", true},
    {"zzzz", false},
    {"benali zeroual", false},
    {"and", true},                // index query words are never operators
    {"NEAR", false},
    {"*", false},
    {"ben*", false},
};

// Every query is answered twice, by the scan of every live row and through the index; both
// must list the same patients in the same order with the same total.
TEST_F(PatientSearchIndexTest, IndexGivesWhatTheScanGives) {
  models::Queries q(db_->pool());
  for (const SearchCase& c : kCases) {
    SCOPED_TRACE(c.query);
    const auto words = text::SearchWords(c.query);
    const std::string json = Json(words).dump();
    auto scanned = q.ListPatients({json, 0, 1'000'000});
    ASSERT_TRUE(scanned) << scanned.error().message;
    auto counted = q.CountPatients(json);
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, static_cast<std::int64_t>(scanned->size()));
    EXPECT_EQ(!scanned->empty(), c.finds_someone);

    const std::string match = models::PatientSearchMatch(words);
    if (match.empty()) continue;  // nothing the index could look up
    auto indexed = q.SearchPatients({json, match, 0, 1'000'000});
    ASSERT_TRUE(indexed) << indexed.error().message;
    std::vector<std::string> got;
    for (const auto& r : *indexed) {
      got.push_back(r.row.patient.Uuid);
      EXPECT_EQ(r.Total, static_cast<std::int64_t>(scanned->size()));
    }
    EXPECT_EQ(got, Uuids(*scanned));
    auto indexed_count = q.CountSearchedPatients({json, match});
    ASSERT_TRUE(indexed_count);
    EXPECT_EQ(*indexed_count, *counted);
    // The index's own count, the soft-deleted patients taken off, when it looks up every word.
    if (std::all_of(words.begin(), words.end(), models::IsIndexedSearchWord)) {
      auto from_index = q.CountIndexedPatients({json, match});
      ASSERT_TRUE(from_index) << from_index.error().message;
      EXPECT_EQ(from_index->Total, *counted);
    }
  }
}

// The duplicate check's last-name lookup through the index finds what folding every live
// patient's last name finds: the same patients when fewer than the lookup's 20 match, else
// 20 that all match. A few rare names are added for the first case and taken back after.
TEST_F(PatientSearchIndexTest, LastNameLookupThroughTheIndexIsTheScans) {
  auto tx = db_->pool().BeginImmediate();
  ASSERT_TRUE(tx);
  for (const char* last : {"Œuvrard", "Saint-Éloi", "ابن رشد", "Ben  Ali", "Kå"}) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(models::Exec(
          *tx, "INSERT INTO patients (uuid, first_name, last_name) VALUES (?, 'Rare', ?)",
          fmt::format("rare-{}-{}", last, i), last));
    }
  }
  models::Queries q(*tx);
  const char* const kLastNames[] = {
      "Benali",  "bénali",       "BEN ALI", "ben  ali", "Benaissa", "Aït Ahmed", "ait ahmed",
      "بن علي",  "Le \"Grand\"", "Renamed", "Œuvrard",  "OEUVRARD", "oeuvrard",  "saint-eloi",
      "ابن رشد", "ka",           "Kå",      "Nobody",   "Zer"};
  for (const char* last : kLastNames) {
    SCOPED_TRACE(last);
    const std::optional<std::string> name(last);
    auto scanned = q.FindPatientsByLastName(name);
    ASSERT_TRUE(scanned) << scanned.error().message;
    const std::string match = models::PatientSearchMatch({text::FoldName(last)});
    if (match.empty()) continue;  // too short for the index: the service scans
    auto indexed = q.FindPatientsByIndexedLastName({name, match});
    ASSERT_TRUE(indexed) << indexed.error().message;
    if (scanned->size() < 20) {
      auto sorted = [](std::vector<models::Patient> rows) {
        std::vector<std::string> out;
        for (const auto& p : rows) out.push_back(p.Uuid);
        std::sort(out.begin(), out.end());
        return out;
      };
      EXPECT_EQ(sorted(*indexed), sorted(*scanned));
      continue;
    }
    ASSERT_EQ(indexed->size(), 20u);
    for (const auto& p : *indexed) {
      EXPECT_EQ(text::FoldName(p.LastName.value_or("")), text::FoldName(last));
      EXPECT_FALSE(p.DeletedAt);
    }
  }
}

// The service's pages of every query are the scan's, whichever way it reaches them: a broad
// word walks the name order to the page, a narrower one (or a deeper page) reads and sorts
// the index's matches, a query with a short word checks it on what the index found.
TEST_F(PatientSearchIndexTest, ServicePagesAreTheScansBroadOrNarrow) {
  PatientService service(db_->pool());
  constexpr std::int64_t kPerPage = 20;
  for (const SearchCase& c : kCases) {
    const std::string json = Json(text::SearchWords(c.query)).dump();
    auto scanned = models::Queries(db_->pool()).ListPatients({json, 0, 1'000'000});
    ASSERT_TRUE(scanned);
    const auto want = Uuids(*scanned);
    for (std::int64_t page : {1, 4, 10, 40}) {
      SCOPED_TRACE(fmt::format("{} page {}", c.query, page));
      auto env = service.ListPatients({c.query, page, kPerPage});
      ASSERT_TRUE(env.success) << env.error;
      EXPECT_EQ(env.data.pagination.total, static_cast<std::int64_t>(want.size()));
      std::vector<std::string> got;
      for (const auto& p : env.data.patients) got.push_back(p.uuid);
      const auto from = std::min<std::size_t>(want.size(), (page - 1) * kPerPage);
      const auto to = std::min<std::size_t>(want.size(), from + kPerPage);
      EXPECT_EQ(got, std::vector<std::string>(want.begin() + from, want.begin() + to));
    }
  }
}

// Paging through the service gives the scan's list once, page after page, each page with
// the whole total; a page past the end is empty and still tells the total.
TEST_F(PatientSearchIndexTest, PagesOfAnIndexedSearchWalkEveryMatchOnce) {
  PatientService service(db_->pool());
  for (const char* query : {"benali", "0550 1", "كريم"}) {
    SCOPED_TRACE(query);
    const std::string json = Json(text::SearchWords(query)).dump();
    auto scanned = models::Queries(db_->pool()).ListPatients({json, 0, 1'000'000});
    ASSERT_TRUE(scanned);
    const auto want = Uuids(*scanned);
    ASSERT_GT(want.size(), 100u);
    std::vector<std::string> got;
    std::int64_t page = 1;
    for (;; ++page) {
      auto env = service.ListPatients({query, page, 100});
      ASSERT_TRUE(env.success) << env.error;
      EXPECT_EQ(env.data.pagination.total, static_cast<std::int64_t>(want.size()));
      if (env.data.patients.empty()) break;
      for (const auto& p : env.data.patients) got.push_back(p.uuid);
      ASSERT_LT(page, 1000);
    }
    EXPECT_EQ(got, want);
    EXPECT_FALSE(service.ListPatients({query, page + 5, 100}).data.pagination.has_more);
  }
}

// The index follows every way a key changes: a new patient, a new name, a deletion.
TEST_F(PatientSearchIndexTest, IndexFollowsEveryWrite) {
  PatientService service(db_->pool());
  auto total = [&](const char* query) {
    auto env = service.ListPatients({query, 1, 20});
    EXPECT_TRUE(env.success) << env.error;
    return env.data.pagination.total;
  };
  ASSERT_EQ(total("Quetzal"), 0);
  ASSERT_TRUE(db_->Exec("INSERT INTO patients (uuid, first_name, last_name) "
                        "VALUES ('q1', 'Xochitl', 'Quetzal')"));
  EXPECT_EQ(total("quetzal xoch"), 1);
  ASSERT_TRUE(db_->Exec("UPDATE patients SET last_name = 'Tlaloc' WHERE uuid = 'q1'"));
  EXPECT_EQ(total("quetzal"), 0);
  EXPECT_EQ(total("tlaloc"), 1);
  ASSERT_TRUE(db_->Exec("DELETE FROM patients WHERE uuid = 'q1'"));
  EXPECT_EQ(total("tlaloc"), 0);
  auto check = models::Exec(db_->pool(),
                            "INSERT INTO patient_search (patient_search) VALUES ('integrity-check')");
  EXPECT_TRUE(check) << check.error().message;
}

}  // namespace
}  // namespace norvessa::routes::patients
