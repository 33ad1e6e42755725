// Who may call what: every route the clinic server serves, called as every kind of caller.
// The expected guard of each route is one row of the table below; a route served without
// a row fails, so a new route cannot arrive without saying who may call it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/log.h"
#include "core/jwt/jwt.h"
#include "routes/registry.h"
#include "tests/server/harness.h"

namespace norvessa::testing {
namespace {

// Pairs a level of access with the employee roles it accepts. Admits reads roles for kEmployee
// alone; on the open and station levels the set is left empty and has no effect.
struct Guard {
  // Each level asks for more than the one before: nothing at all, then a station token, then a
  // station token together with an employee the server accepts.
  enum Level { kOpen, kStation, kEmployee } level;
  std::set<std::string, std::less<>> roles;  // empty: an employee of any role
};

// Plain kOpen and kStation are whole Guard values, while Guard::kOpen and Guard::kStation are the
// levels inside them; the rows of the table use the former.
const Guard kOpen{Guard::kOpen, {}};
const Guard kStation{Guard::kStation, {}};
const Guard kAnyRole{Guard::kEmployee, {}};
const Guard kAdmin{Guard::kEmployee, {"admin"}};
// Roles have no ranking in Admits, so admin must be listed beside manager. With {"manager"} alone,
// the matrix would expect an admin to be refused.
const Guard kManagers{Guard::kEmployee, {"manager", "admin"}};
// Of the roles that Callers creates, this leaves out just the assistant, who therefore shows the
// difference between a kClinical row and a kAnyRole row.
const Guard kClinical{Guard::kEmployee, {"doctor", "manager", "admin"}};

// One row per route: "METHOD /path" as registered, with its parameters as ":name".
const std::map<std::string, Guard, std::less<>>& ExpectedGuards() {
  // Built on the first call and shared by both tests. Keys must match the router's own spelling
  // exactly, parameter names included: if a route's ":uuid" became ":id", the first test would
  // report both an unexpected route and a row that is not served. A key written twice raises no
  // error, since the map keeps a single entry for it.
  static const std::map<std::string, Guard, std::less<>> table = {
      {"DELETE /api/v1/appointments/:uuid", kAnyRole},
      {"DELETE /api/v1/consultation-attachments/:uuid", kClinical},
      {"DELETE /api/v1/consultations/:uuid", kClinical},
      {"DELETE /api/v1/conventions/:uuid", kAdmin},
      {"DELETE /api/v1/document-templates/:uuid", kAnyRole},
      {"DELETE /api/v1/drugs/:uuid", kAnyRole},
      {"DELETE /api/v1/images/:filename", kAnyRole},
      {"DELETE /api/v1/notifications/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/allergies/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/conditions/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/conventions/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/emergency-contacts/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/medical-history/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/medications/:uuid", kAnyRole},
      {"DELETE /api/v1/patients/vaccinations/:uuid", kAnyRole},
      {"DELETE /api/v1/payments/:uuid/convention", kAnyRole},
      {"DELETE /api/v1/payments/:uuid/discount", kManagers},
      {"DELETE /api/v1/payments/transactions/:uuid", kAnyRole},
      {"DELETE /api/v1/practitioners/:uuid", kAdmin},
      {"DELETE /api/v1/services/:uuid", kAnyRole},
      {"DELETE /api/v1/staff-schedules/:uuid", kAnyRole},
      {"DELETE /api/v1/stations/:uuid", kAnyRole},
      {"DELETE /api/v1/stations/:uuid/permanent", kAnyRole},
      {"DELETE /api/v1/uploads/filename/:filename", kAnyRole},
      {"DELETE /api/v1/uploads/uuid/:uuid", kAnyRole},
      {"DELETE /api/v1/visit-services/:uuid", kAnyRole},
      {"DELETE /api/v1/waitlist/:uuid", kAnyRole},
      {"GET /api/v1/appointments/:uuid", kAnyRole},
      {"GET /api/v1/appointments/day", kAnyRole},
      {"GET /api/v1/appointments/list", kAnyRole},
      {"GET /api/v1/appointments/stats", kAnyRole},
      {"GET /api/v1/audit-logs/entity", kAnyRole},
      {"GET /api/v1/audit-logs/list", kAdmin},
      {"GET /api/v1/auth/employee/username/:username", kAnyRole},
      {"GET /api/v1/backup/nag-days", kAnyRole},
      {"GET /api/v1/backup/runs", kAnyRole},
      {"GET /api/v1/auth/employee/uuid/:uuid", kAnyRole},
      {"GET /api/v1/business/details", kAnyRole},
      {"GET /api/v1/conditions/search", kAnyRole},
      {"GET /api/v1/consultation-attachments/by-consultation/:uuid", kAnyRole},
      {"GET /api/v1/consultations/:uuid", kAnyRole},
      {"GET /api/v1/consultations/by-appointment/:uuid", kAnyRole},
      {"GET /api/v1/consultations/list", kAnyRole},
      {"GET /api/v1/conventions/:uuid/services", kAnyRole},
      {"GET /api/v1/conventions/list", kAnyRole},
      {"GET /api/v1/document-templates/list", kAnyRole},
      {"GET /api/v1/document-templates/print-settings/:practitionerUuid", kAnyRole},
      {"GET /api/v1/documents/:uuid", kAnyRole},
      {"GET /api/v1/documents/:uuid/pdf", kAnyRole},
      {"GET /api/v1/documents/list", kAnyRole},
      {"GET /api/v1/drugs/:uuid", kAnyRole},
      {"GET /api/v1/drugs/interaction-classes", kAnyRole},
      {"GET /api/v1/drugs/list", kAnyRole},
      {"GET /api/v1/drugs/stats", kAnyRole},
      {"GET /api/v1/exports/appointments.csv", kAnyRole},
      {"GET /api/v1/exports/consultations.csv", kAnyRole},
      {"GET /api/v1/exports/patients.csv", kAnyRole},
      {"GET /api/v1/exports/prescriptions.csv", kAnyRole},
      {"GET /api/v1/images/list", kAnyRole},
      {"GET /api/v1/lab-requests/:uuid", kAnyRole},
      {"GET /api/v1/lab-requests/:uuid/pdf", kAnyRole},
      {"GET /api/v1/lab-requests/appointments/:appointmentUuid/items", kAnyRole},
      {"GET /api/v1/lab-requests/list", kAnyRole},
      {"GET /api/v1/lab-requests/print-settings/:practitionerUuid", kAnyRole},
      {"GET /api/v1/lab-requests/results", kAnyRole},
      {"GET /api/v1/notifications/list", kAnyRole},
      {"GET /api/v1/notifications/unread-count", kAnyRole},
      {"GET /api/v1/patients/:uuid", kAnyRole},
      {"GET /api/v1/patients/:uuid/allergies", kAnyRole},
      {"GET /api/v1/patients/:uuid/conditions", kAnyRole},
      {"GET /api/v1/patients/:uuid/conventions", kAnyRole},
      {"GET /api/v1/patients/:uuid/emergency-contacts", kAnyRole},
      {"GET /api/v1/patients/:uuid/medical-history", kAnyRole},
      {"GET /api/v1/patients/:uuid/medications", kAnyRole},
      {"GET /api/v1/patients/:uuid/medications/active", kAnyRole},
      {"GET /api/v1/patients/:uuid/vaccinations", kAnyRole},
      {"GET /api/v1/patients/:uuid/visit-history", kAnyRole},
      {"GET /api/v1/patients/list", kAnyRole},
      {"GET /api/v1/patients/stats", kAnyRole},
      {"GET /api/v1/patients/vaccinations/due", kAnyRole},
      {"GET /api/v1/payments/:uuid", kAnyRole},
      {"GET /api/v1/payments/:uuid/eligible-conventions", kAnyRole},
      {"GET /api/v1/payments/:uuid/pdf", kAnyRole},
      {"GET /api/v1/payments/:uuid/print-history", kAnyRole},
      {"GET /api/v1/payments/:uuid/revisions", kAnyRole},
      {"GET /api/v1/payments/:uuid/transactions", kAnyRole},
      {"GET /api/v1/payments/list", kAnyRole},
      {"GET /api/v1/payments/revenue-summary", kAnyRole},
      {"GET /api/v1/practitioners/:uuid", kAnyRole},
      {"GET /api/v1/practitioners/active", kAnyRole},
      {"GET /api/v1/practitioners/active-count", kAnyRole},
      {"GET /api/v1/practitioners/count", kAnyRole},
      {"GET /api/v1/practitioners/list", kAnyRole},
      {"GET /api/v1/practitioners/me", kAnyRole},
      {"GET /api/v1/prescription-templates/:practitionerUuid", kAnyRole},
      {"GET /api/v1/prescriptions/:uuid", kAnyRole},
      {"GET /api/v1/prescriptions/:uuid/pdf", kAnyRole},
      {"GET /api/v1/prescriptions/list", kAnyRole},
      {"GET /api/v1/prescriptions/quick-picks", kAnyRole},
      {"GET /api/v1/reports/appointments", kClinical},
      {"GET /api/v1/reports/patients", kClinical},
      {"GET /api/v1/reports/revenue", kClinical},
      {"GET /api/v1/role-access/list", kAnyRole},
      {"GET /api/v1/services/:uuid", kAnyRole},
      {"GET /api/v1/services/catalog", kAnyRole},
      {"GET /api/v1/services/components/:uuid", kAnyRole},
      {"GET /api/v1/services/list", kAnyRole},
      {"GET /api/v1/staff-schedules/list", kAnyRole},
      {"GET /api/v1/staff/list", kManagers},
      {"GET /api/v1/stations/", kAnyRole},
      {"GET /api/v1/stations/primary", kAnyRole},
      {"GET /api/v1/stations/uuid/:uuid", kAnyRole},
      {"GET /api/v1/sync-conflicts", kAnyRole},
      {"GET /api/v1/sync-conflicts/all", kAnyRole},
      {"GET /api/v1/uploads/", kAnyRole},
      {"GET /api/v1/uploads/filename/:filename", kAnyRole},
      {"GET /api/v1/uploads/pending", kAnyRole},
      {"GET /api/v1/uploads/sync-status", kAnyRole},
      {"GET /api/v1/uploads/uuid/:uuid", kAnyRole},
      {"GET /api/v1/visit-services/by-appointment/:appointmentUuid", kAnyRole},
      {"GET /api/v1/waitlist/:uuid", kAnyRole},
      {"GET /api/v1/waitlist/board", kAnyRole},
      {"GET /api/v1/waitlist/list", kAnyRole},
      {"GET /api/v1/whoami", kStation},
      {"GET /api/v1/ws", kOpen},
      {"GET /health", kOpen},
      {"GET /images/:filename", kStation},
      {"GET /ping", kOpen},
      {"POST /api/v1/appointments/call-next", kAnyRole},
      {"POST /api/v1/appointments/check-slot", kAnyRole},
      {"POST /api/v1/appointments/status", kAnyRole},
      {"POST /api/v1/appointments/upsert", kAnyRole},
      {"POST /api/v1/backup/nag-days", kAnyRole},
      {"POST /api/v1/backup/run", kAnyRole},
      {"POST /api/v1/backup/transferable", kAnyRole},
      {"POST /api/v1/auth/change-password", kAnyRole},
      {"POST /api/v1/auth/login", kStation},
      {"POST /api/v1/auth/update-details", kAnyRole},
      {"POST /api/v1/business/upsert", kAnyRole},
      {"POST /api/v1/consultation-attachments/create", kClinical},
      {"POST /api/v1/consultations/upsert", kClinical},
      {"POST /api/v1/conventions/:uuid/services", kAdmin},
      {"POST /api/v1/conventions/upsert", kAdmin},
      {"POST /api/v1/document-templates/import", kAnyRole},
      {"POST /api/v1/document-templates/print-settings/upsert", kAnyRole},
      {"POST /api/v1/document-templates/upsert", kAnyRole},
      {"POST /api/v1/documents/:uuid/void", kClinical},
      {"POST /api/v1/documents/create", kClinical},
      {"POST /api/v1/documents/preview", kClinical},
      {"POST /api/v1/drugs/check-allergy", kAnyRole},
      {"POST /api/v1/drugs/check-interactions", kAnyRole},
      {"POST /api/v1/drugs/import", kAnyRole},
      {"POST /api/v1/drugs/upsert", kAnyRole},
      {"POST /api/v1/handshake", kOpen},
      {"POST /api/v1/images/upload", kAnyRole},
      {"POST /api/v1/lab-requests/:uuid/void", kClinical},
      {"POST /api/v1/lab-requests/create", kClinical},
      {"POST /api/v1/lab-requests/items/:uuid/result", kClinical},
      {"POST /api/v1/lab-requests/print-settings/upsert", kAnyRole},
      {"POST /api/v1/notifications/:uuid/read", kAnyRole},
      {"POST /api/v1/notifications/read-all", kAnyRole},
      {"POST /api/v1/patients/allergies/upsert", kAnyRole},
      {"POST /api/v1/patients/check-duplicates", kAnyRole},
      {"POST /api/v1/patients/check-duplicates-batch", kAnyRole},
      {"POST /api/v1/patients/conditions/upsert", kAnyRole},
      {"POST /api/v1/patients/conventions/upsert", kAnyRole},
      {"POST /api/v1/patients/create-batch", kAnyRole},
      {"POST /api/v1/patients/emergency-contacts/upsert", kAnyRole},
      {"POST /api/v1/patients/medical-history/upsert", kAnyRole},
      {"POST /api/v1/patients/medications/stop", kAnyRole},
      {"POST /api/v1/patients/medications/upsert", kAnyRole},
      {"POST /api/v1/patients/set-active", kAnyRole},
      {"POST /api/v1/patients/upsert", kAnyRole},
      {"POST /api/v1/patients/vaccinations/upsert", kAnyRole},
      {"POST /api/v1/payments/:uuid/claim", kAnyRole},
      {"POST /api/v1/payments/:uuid/convention", kAnyRole},
      {"POST /api/v1/payments/:uuid/discount", kManagers},
      {"POST /api/v1/payments/transactions/:uuid/refund", kAnyRole},
      {"POST /api/v1/payments/transactions/upsert", kAnyRole},
      {"POST /api/v1/practitioners/set-active", kAdmin},
      {"POST /api/v1/practitioners/upsert", kAnyRole},
      {"POST /api/v1/prescription-templates/upsert", kAnyRole},
      {"POST /api/v1/prescriptions/:uuid/void", kClinical},
      {"POST /api/v1/prescriptions/create", kClinical},
      {"POST /api/v1/prescriptions/favorites/toggle", kClinical},
      {"POST /api/v1/role-access/set", kAdmin},
      {"POST /api/v1/services/:uuid/active", kAnyRole},
      {"POST /api/v1/services/components/:uuid", kAnyRole},
      {"POST /api/v1/services/import", kAnyRole},
      {"POST /api/v1/services/upsert", kAnyRole},
      {"POST /api/v1/staff-schedules/upsert", kAnyRole},
      {"POST /api/v1/staff/set-active", kManagers},
      {"POST /api/v1/staff/upsert", kManagers},
      {"POST /api/v1/stations/:uuid/restore", kAnyRole},
      {"POST /api/v1/stations/set-primary", kAnyRole},
      {"POST /api/v1/sync-conflicts/:uuid/resolve", kAnyRole},
      {"POST /api/v1/sync-conflicts/held/:entityType/:entityId/dismiss", kAnyRole},
      {"POST /api/v1/sync-conflicts/held/:entityType/:entityId/retry", kAnyRole},
      {"POST /api/v1/sync-conflicts/quarantine/:entityType/:entityUuid/dismiss", kAnyRole},
      {"POST /api/v1/sync-conflicts/quarantine/:entityType/:entityUuid/retry", kAnyRole},
      {"POST /api/v1/stations/upsert", kAnyRole},
      {"POST /api/v1/uploads/:uuid/sync", kAnyRole},
      {"POST /api/v1/uploads/create", kAnyRole},
      {"POST /api/v1/uploads/mark-synced", kAnyRole},
      {"POST /api/v1/uploads/upsert", kAnyRole},
      {"POST /api/v1/visit-services/upsert", kAnyRole},
      {"POST /api/v1/waitlist/schedule", kAnyRole},
      {"POST /api/v1/waitlist/status", kAnyRole},
      {"POST /api/v1/waitlist/upsert", kAnyRole},
      {"PUT /api/v1/uploads/filename/:filename", kAnyRole},
      {"PUT /api/v1/uploads/uuid/:uuid", kAnyRole},
  };
  return table;
}

// Who calls: the headers it sends, and whether a row's guard lets it through.
struct Caller {
  // Used only in failure messages, to tell which caller a route treated wrongly.
  std::string name;
  std::string station;   // empty: no Authorization header
  std::string employee;  // empty: no X-USER-TOKEN header
  // The role the server must see, or empty when no employee check may pass.
  std::string acts_as;
};

// Works out the expected answer from the table and the caller alone, without asking the server, so
// the matrix test can hold the server's reply against it. For example, a kManagers row admits
// "manager" and refuses "doctor", and a kAnyRole row admits both.
bool Admits(const Guard& guard, const Caller& caller) {
  switch (guard.level) {
    case Guard::kOpen:
      return true;
    case Guard::kStation:
      // The employee token plays no part at this level: a deactivated admin or one with an expired
      // token is still expected through, as long as the station token is sent.
      return !caller.station.empty();
    case Guard::kEmployee:
      // Three conditions must hold together. An employee token without a station token fails the
      // first, an expired one fails the second because its acts_as is empty, and an assistant on a
      // kClinical row fails the third. An empty role set skips the role lookup, but not the two
      // checks before it.
      return !caller.station.empty() && !caller.acts_as.empty() &&
             (guard.roles.empty() || guard.roles.contains(caller.acts_as));
  }
  // Reached only if level holds none of the enumerators; such a guard admits nobody.
  return false;
}

// The guards' own refusals. A handler may refuse on its own terms too (a manager creating
// an admin, a handshake out of time); those depend on the body and are the domains' tests'.
bool RefusedByAGuard(const Response& reply) {
  // Matched word for word against the "error" field. If the server's wording changes, the new text
  // belongs here too; otherwise a real refusal is taken for a pass and every call that should be
  // refused is reported as a failure.
  static const std::set<std::string, std::less<>> texts = {
      "Authorization header required", "Invalid or expired token",
      "Employee authentication required", "Invalid or expired session",
      "You don't have access to this"};
  // Any other status means that the guards let the call through, even if the handler then failed:
  // a 404 for an unknown uuid or a 400 for an empty body counts as admitted.
  if (reply.status != 401 && reply.status != 403) return false;
  // With exceptions off, a body that is not JSON gives a discarded value instead of throwing. It
  // is not an object, so the next check answers false.
  Json body = Json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  // The order matters: indexing by key throws on a value that is not an object, and
  // get<std::string> throws on one that is not a string, so each step is reached only once the one
  // before it has held. A 403 with some other text is a handler's own refusal and gives false.
  return body.is_object() && body.contains("error") && body["error"].is_string() &&
         texts.contains(body["error"].get<std::string>());
}

// A concrete path for a pattern: every parameter becomes a value no row has.
std::string Concrete(std::string_view pattern) {
  // Copies the pattern character by character and swaps each parameter for the fixed value. In
  // "/api/v1/payments/:uuid/pdf" the colon is at index 17 and the next slash at 22, so ":uuid" is
  // replaced and copying goes on from "/pdf". A pattern without parameters comes back unchanged.
  std::string out;
  std::size_t i = 0;
  while (i < pattern.size()) {
    // A colon starts a parameter only directly after a slash; anywhere else it is copied as plain
    // text. Testing i > 0 first keeps pattern[i - 1] inside the view.
    if (pattern[i] == ':' && i > 0 && pattern[i - 1] == '/') {
      std::size_t end = pattern.find('/', i);
      // A parameter at the end of the pattern has no slash after it, so it runs to the end, and
      // setting i to that size stops the loop.
      if (end == std::string_view::npos) end = pattern.size();
      // The same value fills every kind of parameter, file names and entity types included. It
      // contains no slash, so the path keeps its number of segments and still matches the route it
      // was made from.
      out += "0190ad3e-0000-7000-8000-00000000abcd";
      i = end;
    } else {
      out += pattern[i++];
    }
  }
  return out;
}

// Gives each test its own running server with all domains registered. The tests take the list of
// routes from router_ and make their calls through h_.
class RoleMatrixTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT returns from here at once and the test body does not run, but
  // TearDown still does. It must therefore cope with whatever has been set up so far.
  void SetUp() override {
    if (!PrivateNetworkProblem().empty()) GTEST_SKIP() << PrivateNetworkProblem();
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // Runs while the harness starts the server and captures this, so the fixture has to outlive
    // that start. It is also the one place where the test gets hold of the router.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster& hub) {
      // Keeps the whole router and not just the api group, because the table also has rows outside
      // /api/v1, such as "GET /health" and "GET /images/:filename".
      router_ = api.router();
      routes::RegisterAllRoutes(api, pool, hub);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    // Shows that the callback ran before Create returned; both tests dereference router_ without a
    // check of their own.
    ASSERT_NE(router_, nullptr);
  }
  void TearDown() override {
    // The harness goes first, so that anything logged while it shuts down still meets the silent
    // sink. After a skip h_ is null and reset does nothing.
    h_.reset();
    // Empty when SetUp skipped before replacing the sink; there is nothing to put back then.
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Builds the callers of the matrix, each with the role that the server should grant it. It
  // returns a value, which rules out the ASSERT macros, so a failed preparation step is recorded
  // by EXPECT and the list is still completed.
  std::vector<Caller> Callers() {
    std::string station = h_->StationToken();
    std::vector<Caller> out;
    out.push_back({"no token", "", "", ""});
    // An employee token alone: the station check comes first.
    out.push_back({"employee token without a station token", "", h_->Employee("admin").token, ""});
    // Passes open and station routes and must be refused on every employee route, whatever its
    // roles.
    out.push_back({"station token only", station, "", ""});
    // Here token and employee agree, so acts_as is simply the role. A role newly named in a guard
    // needs adding to this list, or no caller will show that it gets in.
    for (const char* role : {"admin", "manager", "doctor", "assistant"}) {
      out.push_back({role, station, h_->Employee(role).token, role});
    }
    auto gone = h_->Employee("admin");
    // Deactivated only after the token was issued, so the token is in order and the refusal has to
    // come from the employee's row. This fails if the server trusts a token without looking the
    // employee up.
    EXPECT_TRUE(h_->db().Exec("UPDATE employees SET is_active = 0 WHERE uuid = '" + gone.uuid + "'"));
    out.push_back({"deactivated admin", station, gone.token, ""});
    auto late = h_->Employee("admin");
    // The employee stays an active admin, so the time set 25 hours back is what must get this
    // token refused.
    auto expired = jwt::GenerateToken(1, late.uuid, "late", "admin", 0,
                                      std::chrono::system_clock::now() - std::chrono::hours(25));
    EXPECT_TRUE(expired);
    out.push_back({"expired admin token", station, expired.value_or(""), ""});
    // The row decides the role: an assistant whose token claims more stays an assistant.
    auto assistant = h_->Employee("assistant");
    // On a kAdmin row this caller must be refused, and on a kAnyRole row let through. If the
    // server took the role from the token, the admin, manager and clinical rows would all report a
    // failure.
    auto claimed = jwt::GenerateToken(1, assistant.uuid, "assistant", "admin");
    EXPECT_TRUE(claimed);
    out.push_back({"assistant claiming admin", station, claimed.value_or(""), "assistant"});
    return out;
  }

  std::unique_ptr<ServerHarness> h_;
  // Not owned. It is set during registration and used only while h_ keeps the server alive.
  http::Router* router_ = nullptr;
  log::Sink prev_sink_;
};

// Compares the table and the router in both directions. EXPECT rather than ASSERT lets one run
// list all the differences.
TEST_F(RoleMatrixTest, EveryServedRouteHasARowAndEveryRowIsServed) {
  const auto served = router_->Routes();
  std::set<std::string, std::less<>> seen(served.begin(), served.end());
  for (const auto& route : served) {
    EXPECT_TRUE(ExpectedGuards().contains(route))
        << route << " is served with no expected guard: add its row";
  }
  for (const auto& [route, guard] : ExpectedGuards()) {
    EXPECT_TRUE(seen.contains(route)) << route << " has a row but is not served";
  }
}

// Calls every route that has a row as every caller and compares the reply with Admits. Both
// directions count: a guard that is too strict fails the test just as one that is too loose does.
TEST_F(RoleMatrixTest, EachCallerPassesExactlyTheGuardsThatAdmitIt) {
  // Made once and reused for all routes, so a route that changed these employees could skew the
  // calls that come after it.
  const auto callers = Callers();
  for (const auto& route : router_->Routes()) {
    auto row = ExpectedGuards().find(route);
    if (row == ExpectedGuards().end()) continue;  // reported by the test above
    // A view into route, valid for this pass of the loop. The space is sure to be found, because
    // the route has just matched a row and every key has one: "GET /ping" gives "GET", and the
    // path starts at index 4.
    std::string_view method(route.data(), route.find(' '));
    std::string path = Concrete(std::string_view(route).substr(method.size() + 1));
    // POST and PUT send an empty JSON object, so a call that passes the guards brings a body that
    // parses and leaves any complaint about missing fields to the handler.
    std::string body = method == "GET" || method == "DELETE" ? "" : "{}";
    for (const auto& caller : callers) {
      auto reply = h_->As(std::string(method), path, caller.station, caller.employee, body);
      if (Admits(row->second, caller)) {
        EXPECT_FALSE(RefusedByAGuard(reply)) << route << " as " << caller.name << ": " << reply.body;
        // Status 0 stands for no answer at all. RefusedByAGuard is false for it, so without this
        // check a dropped connection would count as admitted.
        EXPECT_NE(reply.status, 0) << route << " as " << caller.name << ": no answer";
      } else {
        // A failing status is not enough here: a 404 or 400 would mean that the call got past the
        // guards and reached the handler.
        EXPECT_TRUE(RefusedByAGuard(reply))
            << route << " as " << caller.name << ": " << reply.status << " " << reply.body;
      }
    }
  }
}

}  // namespace
}  // namespace norvessa::testing
