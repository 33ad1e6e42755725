// What the link rows, the drugs and the practitioners' favourites and usage cost a station
// per round at a whole clinic's counts, on the encrypted storage the program uses: 150
// services and 10 conventions with their links (1,500 convention services, 250 service
// components), the 55 default grants, the national catalogue (5,000 drugs) beside 300
// manual drugs, 400 favourites and 2,000 usage rows of 10 practitioners. Preparing a full
// page of each kind's push (the grants have fewer rows than a page: all of them), and
// finding and deleting a favourite by its link id on a table of 10,000 pairs, the way a
// pulled deletion record does it (a link id no pair has: the scan reads every pair).
//
//   sync_links_bench [rounds (30)]

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/common/busy_clinic.h"
#include "bench/sync/kind_figures.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/convert.h"
#include "modules/sync/kinds/convention_services.h"
#include "modules/sync/kinds/drugs.h"
#include "modules/sync/kinds/practitioner_drug_favorites.h"
#include "modules/sync/kinds/practitioner_drug_usage.h"
#include "modules/sync/kinds/role_nav_access.h"
#include "modules/sync/kinds/service_components.h"

namespace norvessa {
namespace {

// Fills one encrypted database with a clinic's links, drugs and usage rows, then times preparing
// the push of six kinds on it. Run commits the inserts first and passes the same KindCall to each
// PreparePage, which ends the program when a page's row count differs from the count it is given,
// so the numbers here decide whether the benchmark runs at all. DeleteByLinkID comes last and
// builds a second database, so its 10,000 pairs do not weigh on the page figures. The first
// argument of Uuid keeps the tables' ids apart, and the same two arguments name the same row
// wherever it is linked.
constexpr int kServices = 150;
constexpr int kConventions = 10;
// Services 0 to 49 are the bundles and 50 to 149 their components, so kServices has to cover
// kBundles plus the 100 used in the modulo of InsertClinic.
constexpr int kBundles = 50;
constexpr int kComponentsPerBundle = 5;
constexpr int kCatalogueDrugs = 5000;
constexpr int kManualDrugs = 300;
constexpr int kPractitioners = 10;
constexpr int kFavorites = 400;
constexpr int kUsage = 2000;
// Keep this a multiple of the 500 drugs in DeleteByLinkID: 10000 / 500 gives 20 practitioners, and
// a remainder would be dropped from the table while the printed figure still names kPairs.
constexpr int kPairs = 10000;

using bench::Must;
using bench::PreparePage;
using bench::Timed;
using bench::Uuid;

// Counts i as seconds from the start of 1 January, so rows made in order carry distinct, rising
// times until the day wraps after 28 days. At(3725) is 2026-01-01T01:02:05.725Z; the milliseconds
// are i % 1000 and never change the order.
std::string At(int i) {
  return fmt::format("2026-01-{:02}T{:02}:{:02}:{:02}.{:03}Z", 1 + i / 86400 % 28, i / 3600 % 24,
                     i / 60 % 60, i % 60, i % 1000);
}

// Writes in the caller's transaction and leaves the commit to the caller. Rows that others name go
// in first: services before their links, drugs and practitioners before favourites and usage.
void InsertClinic(database::Tx& tx) {
  for (int i = 0; i < kServices; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO services (uuid, slug, name, category, price, created_at, "
                      "updated_at) VALUES (?, ?, ?, 'exam', 1500, ?, ?)",
                      Uuid(20, i), fmt::format("service-{}", i), fmt::format("Service {}", i),
                      At(i), At(i)));
  }
  for (int c = 0; c < kConventions; ++c) {
    Must(models::Exec(tx,
                      "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                      "coverage_value) VALUES (?, ?, 'cnas', 'percentage', 80)",
                      Uuid(21, c), fmt::format("Convention {}", c)));
    for (int s = 0; s < kServices; ++s) {
      // n runs on across the conventions (convention 2 with service 10 gives 310), so each of the
      // 1,500 links has its own id and time.
      const int n = c * kServices + s;
      Must(models::Exec(tx,
                        "INSERT INTO convention_services (uuid, convention_uuid, service_uuid, "
                        "created_at) VALUES (?, ?, ?, ?)",
                        Uuid(22, n), Uuid(21, c), Uuid(20, s), At(n)));
    }
  }
  for (int b = 0; b < kBundles; ++b) {
    for (int k = 1; k <= kComponentsPerBundle; ++k) {
      // k starts at 1, so n runs from 1 to 250. Bundle 49 with k = 5 takes service 50 + 54 % 100 =
      // 104; as components start at 50, no bundle contains itself, and its five components differ.
      const int n = b * kComponentsPerBundle + k;
      Must(models::Exec(tx,
                        "INSERT INTO service_components (uuid, service_uuid, "
                        "component_service_uuid, created_at) VALUES (?, ?, ?, ?)",
                        Uuid(23, n), Uuid(20, b), Uuid(20, kBundles + (b + k) % 100), At(n)));
    }
  }
  for (int i = 0; i < kCatalogueDrugs; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO drugs (uuid, catalog_id, dci, brand, form, dosage, search, "
                      "is_manual, catalog_edition) VALUES (?, ?, 'PARACETAMOL', ?, 'comprime', "
                      "'500 mg', ?, 0, '2025')",
                      Uuid(24, i), fmt::format("DZ-{:05}", i), fmt::format("Brand {}", i),
                      fmt::format("paracetamol brand {}", i)));
  }
  // These 300 rows alone exceed the 200 that the manual drugs page must hold, so that page can be
  // filled without any catalogue row.
  for (int i = 0; i < kManualDrugs; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO drugs (uuid, dci, brand, form, dosage, search, is_manual, "
                      "created_at, updated_at) VALUES (?, 'PREPARATION', ?, 'sirop', '5 ml', ?, "
                      "1, ?, ?)",
                      Uuid(25, i), fmt::format("Manual {}", i), fmt::format("manual {}", i), At(i),
                      At(i)));
  }
  for (int p = 0; p < kPractitioners; ++p) {
    Must(models::Exec(tx, "INSERT INTO practitioners (uuid, full_name) VALUES (?, ?)", Uuid(26, p),
                      fmt::format("Dr {}", p)));
  }
  // Favourites and usage rows name catalogue and manual drugs alike, one row per pair.
  auto drug = [](int i) {
    // Ten consecutive i share one j and so one drug, each with another practitioner (i % 10),
    // which keeps the pairs unique. i = 37 gives j = 3, so practitioner 7 and manual drug 1; i =
    // 45 gives j = 4, so practitioner 5 and catalogue drug 4. Up to i = 1999, j / 3 stays at 66 or
    // less, so the manual index does not wrap and repeat a pair.
    const int j = i / kPractitioners;
    return j % 3 == 0 ? Uuid(25, j / 3 % kManualDrugs) : Uuid(24, j);
  };
  for (int i = 0; i < kFavorites; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid, "
                      "created_at) VALUES (?, ?, ?)",
                      Uuid(26, i % kPractitioners), drug(i), At(i)));
  }
  // The first 400 pairs are the favourites' own pairs again, in another table. use_count cycles
  // from 1 to 40.
  for (int i = 0; i < kUsage; ++i) {
    Must(models::Exec(tx,
                      "INSERT INTO practitioner_drug_usage (practitioner_uuid, drug_uuid, "
                      "use_count, last_used_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
                      Uuid(26, i % kPractitioners), drug(i), 1 + i % 40, At(i), At(i), At(i)));
  }
}

// A favourites table of 10,000 pairs on a database of its own.
void DeleteByLinkID(int rounds) {
  auto db = database::testing::TestDatabase::CreateEncrypted();
  Must(db);
  database::Pool& pool = (*db)->pool();
  {
    auto tx = pool.BeginImmediate();
    Must(tx);
    constexpr int kDrugs = 500;
    for (int i = 0; i < kDrugs; ++i) {
      Must(models::Exec(
          *tx, "INSERT INTO drugs (uuid, catalog_id, brand, is_manual) VALUES (?, ?, ?, ?)",
          Uuid(24, i), fmt::format("DZ-{:05}", i), fmt::format("Brand {}", i), i % 5 == 0 ? 1 : 0));
    }
    // Each of the 20 practitioners marks all 500 drugs, the full cross product, so no pair
    // repeats.
    for (int p = 0; p < kPairs / kDrugs; ++p) {
      Must(models::Exec(*tx, "INSERT INTO practitioners (uuid, full_name) VALUES (?, ?)",
                        Uuid(26, p), fmt::format("Dr {}", p)));
      for (int d = 0; d < kDrugs; ++d) {
        Must(models::Exec(*tx,
                          "INSERT INTO practitioner_drug_favorites (practitioner_uuid, drug_uuid) "
                          "VALUES (?, ?)",
                          Uuid(26, p), Uuid(24, d)));
      }
    }
    Must(tx->Commit());
  }
  models::Queries q(pool);
  auto times = Timed(rounds, [&](int i) {
    // Practitioner 999 is not among the 20 inserted, and the name changes with the round, so each
    // round looks for another absent id and the table keeps its 10,000 pairs throughout. Computing
    // this id is part of the timed work.
    const std::string id =
        sync::PractitionerDrugLinkIDOfName(Uuid(26, 999), fmt::format("absent-{}", i));
    auto found = sync::FindPractitionerDrugLink(q, sync::DrugLinkTable::kFavorites, id);
    Must(found);
    // No match is an empty optional inside a successful result, not an error. A match is deleted
    // by its two uuids, because the favourites are stored without a link id.
    if (found->has_value()) {
      Must(q.UnsetPractitionerDrugFavorite({(*found)->PractitionerUuid, (*found)->DrugUuid}));
    }
  });
  fmt::print("deleting a favourite by link id among {} pairs (every pair's id computed): {}\n",
             kPairs, times.Say("target at most 20 ms"));
}

int Run(int rounds) {
  // Only lines containing "sync: " pass, and they go to stderr, apart from the figures on stdout.
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  Must(db);
  database::Pool& pool = (*db)->pool();
  {
    auto tx = pool.BeginImmediate();
    Must(tx);
    InsertClinic(*tx);
    Must(tx->Commit());
  }
  models::Queries q(pool);
  // Every time InsertClinic stamps falls on 1 January 2026, before this fixed now.
  FakeClock clock(TimePoint{std::chrono::milliseconds(1774915200000)});  // 2026-03-31
  sync::KindCall call{q, clock};

  constexpr std::size_t kPage = sync::wire::kBatchRowLimit;
  PreparePage<sync::kinds::ConventionServices>(call, "convention services", kPage, rounds);
  PreparePage<sync::kinds::ServiceComponents>(call, "service components", kPage, rounds);
  // InsertClinic adds no grants, so the 55 must come with the new test database. When the default
  // grants change, this number has to follow, or PreparePage exits with status 1.
  PreparePage<sync::kinds::RoleNavAccess>(call, "role navigation grants", 55, rounds);
  PreparePage<sync::kinds::Drugs>(call, "manual drugs", kPage, rounds);
  PreparePage<sync::kinds::PractitionerDrugFavorites>(call, "drug favourites", kPage, rounds);
  PreparePage<sync::kinds::PractitionerDrugUsage>(call, "drug usage", kPage, rounds);
  DeleteByLinkID(rounds);
  return 0;
}

}  // namespace
}  // namespace norvessa

// atoi turns text that is not a number into 0 rounds.
int main(int argc, char** argv) { return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
