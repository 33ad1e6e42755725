// What the billing kinds and notifications cost a station per round on a whole clinic's
// database (50,000 payments, 20,000 revisions, 55,000 transactions, 70,000 line items,
// 20,000 notifications, on the encrypted storage the program uses): preparing a full page
// (200 rows) of each kind's push, and applying a page of 200 pulled payments, each of which
// meets a newer local copy and so runs the whole conflict path (the local read, the no-news
// check, the conflict with both snapshots and the payment's flag), or each of which is newer
// and written.
//
//   sync_billing_kinds_bench [rounds (30)]

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "bench/common/busy_clinic.h"
#include "bench/sync/kind_figures.h"
#include "core/base/clock.h"
#include "core/base/log.h"
#include "core/database/models/queries.h"
#include "core/database/testing/fixture.h"
#include "modules/sync/kinds/notifications.h"
#include "modules/sync/kinds/payment_line_items.h"
#include "modules/sync/kinds/payment_revisions.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"

namespace norvessa {
namespace {

constexpr int kPatients = 10000;
// Also the number of appointments, one per payment. The children are dealt out by i modulo this
// count, so 70,000 line items give the first 20,000 payments a second line, and 55,000
// transactions give the first 5,000 a second one.
constexpr int kPayments = 50000;
constexpr int kRevisions = 20000;
constexpr int kTransactions = 55000;
constexpr int kLineItems = 70000;
constexpr int kNotifications = 20000;

using bench::PreparePage;
using bench::Timed;

// A year of bills: one payment per visit, its lines, its steps, some revisions, and the
// scanner's notices.
void InsertBills(database::Tx& tx) {
  // Parents are written before their children: patients, then an appointment and its payment, then
  // what hangs on payments. The first argument of Uuid keeps the id ranges apart (1 patients, 2
  // appointments, 3 payments, 4 to 7 the rest), so a child finds its parent's id by computing it,
  // without a lookup.
  bench::InsertBusyClinicPatients(tx, kPatients);
  for (int i = 0; i < kPayments; ++i) {
    // Spreads the visits over 365 days and the hours 07 to 16. Row 725 gets day index 360, hour 12
    // and minute 05.
    const std::string at =
        fmt::format("{}T{:02}:{:02}:00.000Z", bench::DayBefore(i % 365), 7 + i % 10, i % 60);
    const std::string patient = bench::Uuid(1, i % kPatients);
    bench::Must(models::Exec(tx,
                             "INSERT INTO appointments (uuid, patient_uuid, practitioner_uuid, "
                             "scheduled_at, status, created_at, updated_at) "
                             "VALUES (?, ?, 'dr', ?, 'completed', ?, ?)",
                             bench::Uuid(2, i), patient, at, at, at));
    // The number is built from i and so does not repeat, for example 2026-000042. The bill is paid
    // in full, with the four amounts equal, which fits its status.
    bench::Must(models::Exec(tx,
                             "INSERT INTO payments (uuid, payment_number, appointment_uuid, "
                             "patient_uuid, practitioner_uuid, subtotal_amount, total_amount, "
                             "patient_share_amount, amount_paid, status, created_at, updated_at) "
                             "VALUES (?, ?, ?, ?, 'dr', 2500, 2500, 2500, 2500, 'paid', ?, ?)",
                             bench::Uuid(3, i), fmt::format("2026-{:06}", i), bench::Uuid(2, i),
                             patient, at, at));
  }
  for (int i = 0; i < kLineItems; ++i) {
    // Hour 18 lies after the latest visit hour, 16, so a payment's first line is later than the
    // payment on the same day. Day and minute repeat together after 4,380 rows, so about sixteen
    // line items share one stamp and a page boundary can fall among equal times.
    const std::string at = fmt::format("{}T18:{:02}:00.000Z", bench::DayBefore(i % 365), i % 60);
    bench::Must(models::Exec(tx,
                             "INSERT INTO payment_line_items (uuid, payment_uuid, label, category, "
                             "unit_price, quantity, line_total, created_at, updated_at) "
                             "VALUES (?, ?, 'Consultation', 'consultation', 1250, 2, 2500, ?, ?)",
                             bench::Uuid(4, i), bench::Uuid(3, i % kPayments), at, at));
  }
  for (int i = 0; i < kTransactions; ++i) {
    const std::string at = fmt::format("{}T19:{:02}:00.000Z", bench::DayBefore(i % 365), i % 60);
    // The payment date is the first ten characters of the stamp, its date part. As with the line
    // items, i % kPayments wraps round to the first payments once they have one each.
    bench::Must(models::Exec(tx,
                             "INSERT INTO payment_transactions (uuid, payment_uuid, amount, "
                             "payment_method, payment_date, notes, created_at, updated_at) "
                             "VALUES (?, ?, 2500, 'cash', ?, 'Especes', ?, ?)",
                             bench::Uuid(5, i), bench::Uuid(3, i % kPayments), at.substr(0, 10), at,
                             at));
  }
  for (int i = 0; i < kRevisions; ++i) {
    const std::string at = fmt::format("{}T20:{:02}:00.000Z", bench::DayBefore(i % 365), i % 60);
    // A revision carries a creation time and no update time, unlike the other tables filled here.
    // The snapshot is one constant JSON text, so the rows weigh the same.
    bench::Must(models::Exec(
        tx,
        "INSERT INTO payment_revisions (uuid, payment_uuid, reason, line_items_snapshot, "
        "subtotal_amount, surcharge_amount, total_amount, patient_share_amount, "
        "insurer_share_amount, mutuelle_share_amount, created_at) VALUES (?, ?, "
        "'services_changed', '[{\"label\":\"Consultation\",\"quantity\":2,\"lineTotal\":2500}]', "
        "2500, 0, 2500, 2500, 0, 0, ?)",
        bench::Uuid(6, i), bench::Uuid(3, i % kPayments), at));
  }
  for (int i = 0; i < kNotifications; ++i) {
    const std::string at = fmt::format("{}T21:{:02}:00.000Z", bench::DayBefore(i % 365), i % 60);
    // There are fewer notifications than appointments, so i names an existing appointment
    // directly, and the key built from that id is different in each row.
    bench::Must(models::Exec(tx,
                             "INSERT INTO notifications (uuid, type, severity, patient_uuid, "
                             "patient_name, entity_type, entity_uuid, dedupe_key, created_at, "
                             "updated_at) VALUES (?, 'missed_appointment', 'warning', ?, "
                             "'Prenom Nom', 'appointment', ?, ?, ?, ?)",
                             bench::Uuid(7, i), bench::Uuid(1, i % kPatients), bench::Uuid(2, i),
                             fmt::format("missed_appointment:{}", bench::Uuid(2, i)), at, at));
  }
}

int Run(int rounds) {
  // Passes on the sync engine's log lines to stderr and drops the rest, which keeps the figures on
  // stdout readable.
  log::SetSink([](std::string_view line) {
    if (line.find("sync: ") != std::string_view::npos) fmt::print(stderr, "{}\n", line);
  });
  auto db = database::testing::TestDatabase::CreateEncrypted();
  bench::Must(db);
  database::Pool& pool = (*db)->pool();
  {
    // The whole fill is one transaction in a scope of its own. The write transaction is finished
    // and gone before the timings use the pool.
    auto tx = pool.BeginImmediate();
    bench::Must(tx);
    InsertBills(*tx);
    bench::Must(tx->Commit());
  }
  models::Queries q(pool);
  // Nothing here advances this clock, so the rounds see the same present however long the bench
  // takes.
  FakeClock clock(TimePoint{std::chrono::milliseconds(1774915200000)});  // 2026-03-31
  sync::KindCall call{q, clock};

  // The push pages are measured before the pulls further down, which change the payments table.
  PreparePage<sync::kinds::Payments>(call, "payments", rounds);
  PreparePage<sync::kinds::PaymentRevisions>(call, "payment revisions", rounds);
  PreparePage<sync::kinds::PaymentTransactions>(call, "payment transactions", rounds);
  PreparePage<sync::kinds::PaymentLineItems>(call, "payment line items", rounds);
  PreparePage<sync::kinds::Notifications>(call, "notifications", rounds);

  // 200 pulled payments: older than the station's copies (each a conflict), then newer
  // (each written). Every round's copies differ, so no conflict is already open.
  auto stored = models::ListPaymentsChangedSince(pool, {"1970-01-01T00:00:00.000Z", 0, 200});
  // The first 200 payments from the very start of the feed. They are read once, before any pull,
  // so the pages are built from the original rows and not from what an earlier round wrote.
  bench::Must(stored);
  // Builds one pulled page from the stored payments. The round number in the notes makes the rows
  // differ from the local copy and from the previous round, and `time` decides which way the pull
  // goes. The page is made inside the timed call, so turning 200 rows into JSON is part of the
  // figure.
  auto page = [&](int round, std::string_view time) {
    sync::wire::PullKindResponse answer;
    for (const auto& p : *stored) {
      sync::wire::PaymentRow r = sync::paymentToRow(p);
      r.notes = fmt::format("round {}", round);
      r.updatedAt = std::string(time);
      answer.rows.push_back(jsonrec::ToJson(r));
    }
    answer.server_time = "2026-03-31T00:00:00.000Z";
    return answer;
  };
  // A stamp in the year 2000 is older than the local copies, so the local side is the newer one.
  // These runs come first, while the payments still have the stamps they were filled with.
  auto conflicts = Timed(rounds, [&](int i) {
    bench::Must(
        sync::Family<sync::kinds::Payments>::ApplyPull(call, page(i, "2000-01-01T00:00:00.000Z")));
  });
  auto written = Timed(rounds, [&](int i) {
    // The round number is the second of the stamp, so each page is newer than the one the round
    // before wrote: round 4 brings 00:00:04 over a local 00:00:03. This gives valid times for up
    // to 60 rounds.
    bench::Must(sync::Family<sync::kinds::Payments>::ApplyPull(
        call, page(i, fmt::format("2030-01-01T00:00:{:02}.000Z", i))));
  });
  // A check on the path taken: if each pulled row logs its conflict, 30 rounds leave 6,000.
  auto logged = models::QueryOne<std::int64_t>(pool, "SELECT COUNT(*) FROM sync_conflicts");
  bench::Must(logged);
  // Counts payments and not conflicts, so repeated conflicts on the same 200 payments do not add
  // up here.
  auto flagged = models::QueryOne<std::int64_t>(
      pool, "SELECT COUNT(*) FROM payments WHERE has_unresolved_conflict = 1");
  bench::Must(flagged);
  fmt::print(
      "applying 200 pulled payments, each a conflict with both snapshots and its flag: "
      "{} ({} conflicts logged over {} runs, {} payments flagged)\n",
      conflicts.Say("target at most 60 ms"), *logged, rounds, *flagged);
  fmt::print("applying 200 pulled payments, each newer and written: {}\n",
             written.Say("target at most 60 ms"));
  return 0;
}

}  // namespace
}  // namespace norvessa

int main(int argc, char** argv) { return norvessa::Run(argc > 1 ? std::atoi(argv[1]) : 30); }
