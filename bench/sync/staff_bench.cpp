// What the staff and catalogue kinds cost a round on a whole clinic's database, on the
// program's own storage (encrypted, WAL): preparing a full page of each kind (the feed, the
// conversions, the employees' role reads, the wire records), and applying a page of 200
// pulled services as the round does (one statement each in the page's one transaction,
// then the kind's holds and its pull cursor).
//
//   sync_staff_bench [patients (10000)] [visits per patient (5)] [runs (40)]

#include <fmt/format.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/common/busy_clinic.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/conventions.h"
#include "modules/sync/kinds/employees.h"
#include "modules/sync/kinds/practitioners.h"
#include "modules/sync/kinds/services.h"

namespace norvessa {
namespace {

// Times the push preparation of four staff and catalogue kinds, then the application of pulled
// service pages, in both wall and processor time. Run fills the database in two committed steps,
// patients with visits and then InsertStaff, before anything is measured. Measure calls each body
// with its run number and reduces the times to a Figure, reading processor time through
// CpuSeconds, which counts all threads of the process. The pulled pages are applied after all the
// preparing, since they add rows to the services table, and the number of rows written decides the
// exit status.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The first two are medians, each taken on its own, so they may come from different runs;
// slowest_ms is wall time.
struct Figure {
  double wall_ms, cpu_ms, slowest_ms;
};

// The median wall and processor time of `runs` calls, and the slowest.
Figure Measure(int runs, const std::function<void(int)>& body) {
  std::vector<double> wall, cpu;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    body(i);
    cpu.push_back((CpuSeconds() - cpu_start) * 1000);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  // Sorts its own copy, taken by value. For an even count it returns the upper of the two middle
  // values: with 40 runs that is v[20], the 21st smallest.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  return {median(wall), median(cpu), *std::max_element(wall.begin(), wall.end())};
}

// The clinic's staff and catalogue: 20 accounts, 8 practitioners, 150 services, 10
// conventions, each stamped apart.
void InsertStaff(database::Pool& pool) {
  // Opens a write transaction of its own, so the caller must have ended its own first: SQLite
  // allows one writer at a time.
  auto tx = pool.BeginImmediate();
  bench::Must(tx);
  // Valid for i below 3600, as only minutes and seconds vary. The groups below start at 0, 100,
  // 200 and 400 so that their times do not overlap; at(349), the last service, is 08:05:49.
  auto at = [](int i) { return fmt::format("2026-03-01T08:{:02}:{:02}.000Z", i / 60, i % 60); };
  // The role id is looked up by name in the same statement, with the name as the last value bound.
  // A role missing from the table would insert no row and raise no error, so the four names must
  // match the database's roles; each gets five of the 20 accounts.
  for (int i = 0; i < 20; ++i) {
    bench::Must(models::Exec(
        *tx,
        "INSERT INTO employees (uuid, employee_number, role_id, username, full_name, "
        "phone_number, email, password_hash, created_at, updated_at) SELECT ?, ?, id, ?, ?, "
        "'0550000000', ?, '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHRzYWx0$a2V5a2V5a2V5a2V5', "
        "?, ? FROM roles WHERE name = ?",
        bench::Uuid(5, i), 30000 + i, fmt::format("staff{}", i), fmt::format("Staff member {}", i),
        fmt::format("staff{}@clinic.dz", i), at(i), at(i),
        i % 4 == 0 ? "doctor" : i % 4 == 1 ? "assistant" : i % 4 == 2 ? "manager" : "admin"));
  }
  for (int i = 0; i < 8; ++i) {
    bench::Must(models::Exec(
        *tx,
        "INSERT INTO practitioners (uuid, full_name, full_name_arabic, specialty, title, "
        "ordre_number, phone_number, email, address, bio, years_of_experience, created_at, "
        "updated_at) VALUES (?, ?, 'طبيب', 'cardiology', 'Dr', ?, '0550000000', ?, "
        "'12 rue Didouche Mourad, Alger', 'Cardiologue, vingt ans de pratique hospitaliere.', "
        "20, ?, ?)",
        bench::Uuid(9, i), fmt::format("Dr Praticien {}", i), fmt::format("ORD-{}", i),
        fmt::format("dr{}@clinic.dz", i), at(100 + i), at(100 + i)));
  }
  // Prices rise by 50 from 1500 to 8950. The specialty ids and the metadata are stored as JSON
  // text, which gives the kind's conversion something to parse.
  for (int i = 0; i < 150; ++i) {
    bench::Must(models::Exec(
        *tx,
        "INSERT INTO services (uuid, slug, name, category, price, specialty_ids, metadata, "
        "is_manual, created_at, updated_at) VALUES (?, ?, ?, 'consultation', ?, "
        "'[\"cardiology\",\"general\"]', '{\"duration\":30,\"room\":\"B2\"}', 1, ?, ?)",
        bench::Uuid(10, i), fmt::format("service-{}", i), fmt::format("Service {}", i),
        1500.0 + i * 50, at(200 + i), at(200 + i)));
  }
  for (int i = 0; i < 10; ++i) {
    bench::Must(models::Exec(
        *tx,
        "INSERT INTO conventions (uuid, name, payer_type, payer_reference, coverage_mode, "
        "coverage_value, notes, created_at, updated_at) VALUES (?, ?, 'insurer', ?, "
        "'percentage', 80, 'Tiers payant sur presentation de la carte.', ?, ?)",
        bench::Uuid(11, i), fmt::format("Convention {}", i), fmt::format("REF-{}", i),
        at(400 + i), at(400 + i)));
  }
  bench::Must(tx->Commit());
}

// A page of 200 services new to the station, as the cloud sends them.
sync::wire::PullKindResponse ServicesPage(int run) {
  sync::wire::PullKindResponse page;
  for (int i = 0; i < 200; ++i) {
    sync::wire::ServiceRow r;
    // The run number in the id and the slug makes every page new to the station, so each run
    // measures inserts and not updates of the page before.
    r.id = fmt::format("pulled-{}-{}", run, i);
    r.slug = fmt::format("pulled-{}-{}", run, i);
    r.name = fmt::format("Pulled service {}", i);
    r.category = "exam";
    r.price = 2500.5;
    r.specialtyIds = Json::parse(R"(["cardiology"])");
    r.isActive = true;
    r.metadata = Json::parse(R"({"duration":45})");
    r.createdAt = "2026-03-02T09:00:00.000Z";
    // Seconds repeat after 60 rows, so rows of a page share times: run 3 gives rows 5, 65, 125 and
    // 185 the time 09:03:05. The server time below is later than any of them, whatever the run.
    r.updatedAt = fmt::format("2026-03-02T09:{:02}:{:02}.000Z", run % 60, i % 60);
    page.rows.push_back(jsonrec::ToJson(r));
  }
  page.server_time = "2026-03-02T10:00:00.000Z";
  return page;
}

template <class Kind>
void PrintPrepare(models::Queries& q, const Clock& clock, int runs, std::string_view name) {
  sync::KindCall call{q, clock};
  // Keeps the count of the last run for the printed line. It is reported and not checked, so read
  // it beside the times: a kind with fewer rows than a page is timed on what it has.
  std::size_t rows = 0;
  const Figure f = Measure(runs, [&](int) {
    auto prepared = sync::Family<Kind>::PreparePush(call);
    bench::Must(prepared);
    rows = prepared->rows.size();
  });
  fmt::print("prepare a full page of {} ({} rows): median {:.2f} ms wall, {:.2f} ms processor "
             "(target at most 20 ms), slowest {:.2f} ms\n",
             name, rows, f.wall_ms, f.cpu_ms, f.slowest_ms);
}

int Run(int patients, int visits, int runs) {
  // Every log line goes to stderr, which leaves stdout to the figures.
  log::SetSink([](std::string_view line) { fmt::print(stderr, "{}\n", line); });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  database::Pool& pool = (*db)->pool();
  {
    // These rows give the database a whole clinic's size; none of the four kinds measured is
    // patients or visits. The block ends the transaction before InsertStaff opens the next.
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    bench::InsertBusyClinicPatients(*tx, patients);
    bench::InsertBusyClinicVisits(*tx, patients, visits);
    bench::Must(tx->Commit());
  }
  InsertStaff(pool);
  models::Queries q(pool);
  SystemClock clock;
  fmt::print("staff and catalogue kinds on {} patients and {} visits (encrypted storage, WAL):\n",
             patients, patients * visits);
  PrintPrepare<sync::kinds::Employees>(q, clock, runs, "employees");
  PrintPrepare<sync::kinds::Services>(q, clock, runs, "services");
  PrintPrepare<sync::kinds::Conventions>(q, clock, runs, "conventions");
  PrintPrepare<sync::kinds::Practitioners>(q, clock, runs, "practitioners");

  sync::KindCall call{q, clock};
  std::vector<sync::wire::PullKindResponse> pages;
  // All pages are built before the measuring starts, so making their JSON does not count as
  // applying them.
  for (int i = 0; i < runs; ++i) pages.push_back(ServicesPage(i));
  const Figure apply = Measure(runs, [&](int run) {
    bench::Must(sync::Family<sync::kinds::Services>::ApplyPull(call, pages[run]));
  });
  // ApplyPull can succeed while a row is held back and not written, so its status alone does not
  // prove the work was done. Local services have ids without the pulled- prefix and stay out of
  // the count.
  auto written = models::QueryOne<std::int64_t>(
      pool, "SELECT COUNT(*) FROM services WHERE uuid LIKE 'pulled-%'");
  bench::Must(written);
  fmt::print("apply 200 pulled services: median {:.2f} ms wall, {:.2f} ms processor (target at "
             "most 60 ms), slowest {:.2f} ms\n",
             apply.wall_ms, apply.cpu_ms, apply.slowest_ms);
  // With the default 40 runs, 8,000 rows must be there; any other count exits with 1, after the
  // figures are printed.
  return *written == 200 * runs ? 0 : 1;
}

}  // namespace
}  // namespace norvessa

// The arguments go by position, so setting the runs means giving patients and visits too.
int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int visits = argc > 2 ? std::atoi(argv[2]) : 5;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 40;
  return norvessa::Run(patients, visits, runs);
}
