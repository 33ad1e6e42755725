// The lists that search their patients by name or phone (payments, appointments,
// consultations, the waiting list) give through the trigram index exactly what their own
// matching gives when it reads every patient, over a generated clinic of 10,000 patients
// (FillSearchClinic) with a row or two of each list per patient.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "core/database/testing/search_clinic.h"

namespace norvessa::models {
namespace {

using database::testing::TestDatabase;

constexpr int kPatients = 10'000;
constexpr std::int64_t kAll = 1'000'000;

class ListSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prev_sink_ = log::SetSink([](std::string_view) {});
    auto made = TestDatabase::Create();
    ASSERT_TRUE(made) << made.error().message;
    db_ = std::move(*made).release();
    auto tx = db_->pool().BeginImmediate();
    ASSERT_TRUE(tx);
    auto filled = database::testing::FillSearchClinic(*tx, kPatients);
    ASSERT_TRUE(filled) << filled.error().message;
    // What the search key does not hold as a list's LIKE sees it: letters in a phone, the
    // wildcards in a name, spaces doubled or not breaking.
    ASSERT_TRUE(Exec(*tx,
                     "INSERT INTO patients (uuid, first_name, last_name, phone_number) VALUES "
                     "('odd1', 'Samia', 'Kaci', '0550 12 34 (mère)'),"
                     "('odd2', 'Omar', 'Kaci', 'ext 1234'),"
                     "('odd3', 'Ali', 'Ben_Ali', '0770 111 222'),"
                     "('odd4', 'Amina', '100% Benali', NULL),"
                     "('odd5', 'Karim', 'Benali  Haddad', '0770-12.34/56'),"
                     "('odd6', 'Nadia', 'Zer' || char(160) || 'oual', '0771-55-66')"));
    ASSERT_TRUE(Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES ('dr', 'Dr Test')"));
    ASSERT_TRUE(Exec(*tx,
                     "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                     "scheduled_at, status, created_at) "
                     "SELECT 'a' || id, uuid, 'dr', "
                     "printf('2026-03-%02dT%02d:%02d:00.000Z', 1 + id % 28, 8 + id % 9, id % 60), "
                     "'scheduled', '2026-02-01T08:00:00.000Z' FROM patients"));
    ASSERT_TRUE(Exec(*tx,
                     "INSERT INTO consultations (uuid, patient_uuid, appointment_uuid, "
                     "practitioner_uuid, consultation_date, motif, diagnosis) "
                     "SELECT 'c' || id, uuid, 'a' || id, 'dr', printf('2026-03-%02d', 1 + id % 28), "
                     "CASE id % 3 WHEN 0 THEN 'Fièvre 0550' ELSE 'Contrôle' END, "
                     "CASE WHEN id % 7 = 0 THEN 'Angine, voir Benali' END "
                     "FROM patients WHERE id % 2 = 0"));
    ASSERT_TRUE(Exec(*tx,
                     "INSERT INTO payments (uuid, payment_number, appointment_uuid, patient_uuid, "
                     "practitioner_uuid, status, created_at) "
                     "SELECT 'pay-' || uuid, 'n' || id, 'a' || id, uuid, 'dr', 'pending', "
                     "printf('2026-03-%02dT10:%02d:00.000Z', 1 + id % 28, id % 60) "
                     "FROM patients WHERE id % 2 = 1 OR uuid LIKE 'odd%'"));
    ASSERT_TRUE(Exec(*tx,
                     "INSERT INTO waitlist (uuid, patient_uuid, reason) "
                     "SELECT 'w' || id, uuid, CASE id % 5 WHEN 0 THEN 'Suivi Benali' ELSE 'Suivi' "
                     "END FROM patients WHERE id % 3 = 0 OR uuid LIKE 'odd%'"));
    ASSERT_TRUE(tx->Commit());
  }
  static void TearDownTestSuite() {
    delete db_;
    db_ = nullptr;
    log::SetSink(prev_sink_);
  }

  // The list's parameters for `search`, through the index as the services ask, or (scan)
  // with the index left out, so every patient is read as the lists always did.
  template <class Params>
  static Params Searching(Params params, std::string_view search, bool scan) {
    params.Limit = kAll;
    SetPatientListSearch(params, std::string(search));
    if (scan) {
      params.SearchMatch.clear();
      params.SearchPhones = 0;
    }
    return params;
  }

  // The uuids of a list's rows, in its order.
  template <class Params, auto List>
  static std::vector<std::string> Rows(Queries& q, std::string_view search, bool scan) {
    auto rows = (q.*List)(Searching(Params{}, search, scan));
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::string> out;
    if (rows) {
      for (const auto& r : *rows) out.push_back(r.Uuid);
    }
    return out;
  }

  // The payments' page, held to their count.
  static std::vector<std::string> Payments(Queries& q, std::string_view search, bool scan) {
    const auto p = Searching(ListPaymentsParams{}, search, scan);
    auto rows = q.ListPayments(p);
    EXPECT_TRUE(rows) << rows.error().message;
    auto total =
        q.CountPayments({"", "", "", "", "", p.Search, p.SearchMatch, p.SearchPhones});
    EXPECT_TRUE(total) << total.error().message;
    std::vector<std::string> out;
    if (rows) {
      for (const auto& r : *rows) out.push_back(r.payment.Uuid);
    }
    if (total) {
      EXPECT_EQ(*total, static_cast<std::int64_t>(out.size()));
    }
    return out;
  }

  static inline log::Sink prev_sink_;
  static inline TestDatabase* db_ = nullptr;
};

constexpr const char* kQueries[] = {
    "benali",   "BENALI karim", "karim benali", "bénali",        "ben ali",   "ali ka",
    "nali ka",  "ka",           "li",           "بن علي",        "علي",       "كريم حداد",
    "öz",       "ÖZTÜRK",       "n'diaye",      "\"grand\"",     "le \"gr",   "sarah-lou",
    "0550",     "05 50",        "+213 550",     "(0550)",        "550-0",     "0550 1",
    "0661 000 111", "renamed",  "mère",         "(mère)",        "ext",       "ext 12",
    "ben_ali",  "100%",         "%",            "_",             "benali  haddad",
    " benali",  "zer oual",     "0770-12",      "12.34/56",      "0771-55",   "fièvre",
    "contrôle 0550", "angine",  "suivi benali", "AND",           "zzzz",      "k",
};

// Every query through the index lists exactly the rows the scan lists, in the same order;
// the queries that name someone find them.
TEST_F(ListSearchTest, EachListThroughTheIndexGivesWhatTheScanGives) {
  Queries q(db_->pool());
  int served = 0;
  for (const char* query : kQueries) {
    SCOPED_TRACE(query);
    served += !PatientListSearchOf(query).Match.empty();
    struct List {
      const char* name;
      std::vector<std::string> (*rows)(Queries&, std::string_view, bool);
    };
    const List lists[] = {
        {"payments", &Payments},
        {"appointments", &Rows<ListAppointmentsParams, &Queries::ListAppointments>},
        {"consultations", &Rows<ListConsultationsParams, &Queries::ListConsultations>},
        {"waiting list", &Rows<ListWaitlistEntriesParams, &Queries::ListWaitlistEntries>},
    };
    for (const List& list : lists) {
      SCOPED_TRACE(list.name);
      const auto scanned = list.rows(q, query, /*scan=*/true);
      const auto indexed = list.rows(q, query, /*scan=*/false);
      EXPECT_EQ(indexed, scanned);
    }
  }
  // Most of the queries are the index's to serve; the rest fall back to the scan.
  EXPECT_GT(served, 30);
  EXPECT_LT(served, static_cast<int>(std::size(kQueries)));
}

// The cases where the search key alone would lose a row: each still comes through.
TEST_F(ListSearchTest, WhatTheKeyDoesNotHoldIsStillFound) {
  Queries q(db_->pool());
  struct Case {
    const char* query;
    const char* payment;
  };
  for (const Case& c : {Case{"mère", "pay-odd1"}, Case{"ext 12", "pay-odd2"},
                        Case{"ben_ali", "pay-odd3"}, Case{"100%", "pay-odd4"},
                        Case{"benali  haddad", "pay-odd5"}, Case{"0770-12.34", "pay-odd5"}}) {
    SCOPED_TRACE(c.query);
    const auto got = Payments(q, c.query, /*scan=*/false);
    EXPECT_NE(std::find(got.begin(), got.end(), c.payment), got.end());
  }
}

}  // namespace
}  // namespace norvessa::models
