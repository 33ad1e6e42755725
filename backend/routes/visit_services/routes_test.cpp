// The /visit-services routes through real HTTPS on loopback: the answers and their exact
// refusals, what is announced and in which order, the laboratory step, and the bill that
// concurrent changes to one visit leave behind.

#include "routes/visit_services/routes.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/log.h"
#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "routes/payments/services.h"
#include "tests/server/harness.h"

namespace norvessa::routes::visit_services {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed but stored nowhere, so it passes the uuid check and reaches the lookup; that is what
// separates "not found" from the malformed-uuid refusal.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// One call of the laboratory step. The texts are owned copies, because the step receives views
// that need not outlive the call.
struct LabCall {
  std::string appointment, service, name, category;
  std::int64_t live_lines_seen = -1;  // the visit's lines another connection saw meanwhile
};

// Runs each test against a server of its own, with one visit, an assistant and a station token
// ready. Two parts are replaced: announcements go to recorder_, and the laboratory step is a
// lambda that records its arguments and can be told to fail.
class VisitServiceRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs, with h_ empty and
    // prev_sink_ unset.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // The sink can be called from server threads, hence the lock. It captures this fixture, so it
    // must be replaced before the fixture is destroyed.
    prev_sink_ = log::SetSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      log_.emplace_back(line);
    });
    ServerHarness::Options options;
    // The harness's own broadcaster is left unnamed and unused; recorder_ takes its place so that
    // the tests can read the announcements in order.
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      RegisterRoutes(api, pool, recorder_,
                     [this](database::Pool& p, std::string_view appointment,
                            std::string_view service, std::string_view name,
                            std::string_view category) -> Status {
                       LabCall call{std::string(appointment), std::string(service),
                                    std::string(name), std::string(category)};
                       // Counts through the pool instead of the request's own transaction, so a
                       // line that was not yet committed would be missing. A failed query gives
                       // -1, which cannot be mistaken for a count.
                       call.live_lines_seen =
                           models::QueryOne<std::int64_t>(
                               p,
                               "SELECT COUNT(*) FROM visit_services WHERE appointment_uuid = ? "
                               "AND deleted_at IS NULL",
                               call.appointment)
                               .value_or(-1);
                       std::lock_guard lock(mu_);
                       // Recorded before the failure below, so a failing call is counted too.
                       lab_calls_.push_back(std::move(call));
                       if (lab_fails_) return Failf("laboratory is down");
                       return Ok();
                     });
    };
    auto made = ServerHarness::Create(std::move(options));
    // A fatal failure in SetUp keeps the test body from running, so tests may use h_ without
    // checking it.
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    station_ = h_->StationToken();
    auto assistant = h_->Employee("assistant");
    assistant_ = assistant.token;
    assistant_uuid_ = assistant.uuid;
    practitioner_ = Must(h_->db().InsertPractitioner("Dr Haddad"));
    patient_ = Must(h_->db().InsertPatient("Amina", "Benali"));
    visit_ = Must(h_->db().InsertAppointment(patient_, practitioner_));
  }
  void TearDown() override {
    // The server goes first, while the sink and the recorder it uses are still alive; then the
    // earlier sink is put back.
    h_.reset();
    if (prev_sink_) log::SetSink(prev_sink_);
  }

  // Unwraps a setup result. ASSERT cannot be used in a function that returns a value, so an error
  // is recorded with EXPECT and a default T is returned, letting the test run on and fail with the
  // message.
  template <class T>
  static T Must(Result<T> r) {
    EXPECT_TRUE(r) << r.error().message;
    return r ? std::move(*r) : T{};
  }

  // A null body is sent as empty text, which is what the GET and DELETE calls rely on.
  Response Call(const std::string& method, const std::string& path, const Json& body = nullptr) {
    return h_->As(method, "/api/v1/visit-services" + path, station_, assistant_,
                  body.is_null() ? "" : body.dump());
  }
  Response Add(const Json& body) { return Call("POST", "/upsert", body); }
  // Compares the whole answer, so an extra key such as `data` in a refusal fails the test too.
  static void ExpectFailure(const Response& r, const std::string& error) {
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
  }

  // The uuid also serves as the slug, so services sharing a name still get different slugs. A
  // missing price is passed on as an empty optional, for a service without a price.
  std::string CatalogueService(const std::string& name, const std::string& category,
                               std::optional<double> price) {
    std::string uuid = helpers::GenerateUUID();
    EXPECT_TRUE(models::Exec(h_->db().pool(),
                             "INSERT INTO services (uuid, slug, name, category, price) "
                             "VALUES (?1, ?1, ?2, ?3, ?4)",
                             uuid, name, category, price));
    return uuid;
  }
  // Creates the visit's payment through the service directly, not over HTTP, so it leaves nothing
  // in recorder_. Tests that skip this call exercise a visit without a payment.
  models::Payment Bill(const std::string& visit) {
    payments::PaymentService payments(h_->db().pool());
    return Must(payments.EnsurePaymentForAppointment(visit, patient_, practitioner_, std::nullopt,
                                                     assistant_uuid_));
  }
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }

  // Guards the writes to log_ and lab_calls_, which come from server threads.
  std::mutex mu_;
  std::vector<std::string> log_;
  std::vector<LabCall> lab_calls_;
  // Atomic because the test sets it while the laboratory lambda reads it on a server thread.
  std::atomic<bool> lab_fails_{false};
  log::Sink prev_sink_;
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::string station_, assistant_, assistant_uuid_, practitioner_, patient_, visit_;
};

// ---- adding a line ----

TEST_F(VisitServiceRoutesTest, ALineIsAnnouncedThenThePaymentThenAnswered) {
  // The payment must exist before the line is added, otherwise there would be no second
  // announcement to check.
  const models::Payment bill = Bill(visit_);
  const std::string service = CatalogueService("Consultation", "visite", 1500);
  // Request fields beside a catalogue service are ignored.
  Response r = Add({{"appointmentUuid", visit_},
                    {"serviceUuid", service},
                    {"customLabel", "ignored"},
                    {"customReason", "ignored"},
                    {"unitPrice", 9}});
  ASSERT_EQ(r.status, 200) << r.body;
  const Json body = r.json();
  EXPECT_EQ(body["message"], "Service added to the visit");
  const Json line = body["data"];
  // Compared as a vector, so the order of the keys counts as well as their names. customLabel and
  // customReason are absent although the request sent both.
  std::vector<std::string> keys;
  for (const auto& [key, value] : line.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "appointmentUuid", "serviceUuid", "name",
                                            "category", "unitPrice", "createdAt", "updatedAt"}));
  EXPECT_EQ(line["serviceUuid"], service);
  EXPECT_EQ(line["name"], "Consultation");
  EXPECT_EQ(line["category"], "visite");
  // The catalogue price, not the 9 sent in the request.
  EXPECT_EQ(line["unitPrice"], 1500);

  auto events = recorder_.events();
  // Fatal, because the lines below index both events.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Entity, "visit_service");
  EXPECT_EQ(events[0].Operation, "upsert");
  EXPECT_EQ(events[0].UUID, line["uuid"].get<std::string>());
  EXPECT_EQ(events[0].Data, line);
  EXPECT_EQ(events[1].Entity, "payment");
  EXPECT_EQ(events[1].Operation, "upsert");
  EXPECT_EQ(events[1].UUID, bill.Uuid);
  // The payment is announced with the new line already in its total, so it must be rebuilt before
  // the announcement.
  EXPECT_EQ(events[1].Data["totalAmount"], 1500);
  ASSERT_EQ(events[1].Data["lineItems"].size(), 1u);
  EXPECT_EQ(events[1].Data["lineItems"][0]["visitServiceUuid"], line["uuid"]);
}

TEST_F(VisitServiceRoutesTest, CataloguePricesAndCustomChargesAsStored) {
  const std::string unpriced = CatalogueService("Certificat", "acte", std::nullopt);
  struct Case {
    const char* name;
    Json body;
    Json want;  // the keys checked in the answer; null: the key is left out
  };
  // The label loses its outer blanks, the no-break space included, while the reason keeps its own.
  // Amounts of 0 and -50 are both valid, and an empty serviceUuid counts as none given. An
  // unpriced service leaves out unitPrice instead of showing 0.
  const std::vector<Case> cases = {
      {"unpriced catalogue service",
       {{"serviceUuid", unpriced}},
       {{"name", "Certificat"}, {"category", "acte"}, {"unitPrice", nullptr},
        {"customLabel", nullptr}}},
      {"custom charge, label trimmed",
       {{"customLabel", "  Pansement \u00a0"}, {"customReason", " urgent "}, {"unitPrice", 500}},
       {{"name", "Pansement"}, {"category", "autre"}, {"unitPrice", 500},
        {"customLabel", "Pansement"}, {"customReason", " urgent "}, {"serviceUuid", nullptr}}},
      {"free custom charge",
       {{"customLabel", "Geste offert"}, {"unitPrice", 0}},
       {{"unitPrice", 0}, {"customReason", nullptr}}},
      {"credit", {{"customLabel", "Avoir"}, {"unitPrice", -50}}, {{"unitPrice", -50}}},
      {"empty service uuid with a custom charge",
       {{"serviceUuid", ""}, {"customLabel", "Soin"}, {"unitPrice", 200}},
       {{"name", "Soin"}, {"serviceUuid", nullptr}}},
  };
  for (const auto& c : cases) {
    Json body = c.body;
    // Added here so that the cases list just what differs between them.
    body["appointmentUuid"] = visit_;
    Response r = Add(body);
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    const Json line = r.json()["data"];
    for (const auto& [key, want] : c.want.items()) {
      if (want.is_null()) {
        EXPECT_FALSE(line.contains(key)) << c.name << ": " << key;
      } else {
        EXPECT_EQ(line[key], want) << c.name << ": " << key;
      }
    }
  }
  // No payment yet: every change announces its line and nothing else.
  for (const auto& e : recorder_.events()) EXPECT_EQ(e.Entity, "visit_service");
  // One event for each case: with no payment on the visit, a second event would mean that a bill
  // had been announced.
  EXPECT_EQ(recorder_.events().size(), cases.size());

  Response list = Call("GET", "/by-appointment/" + visit_);
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_EQ(list.json()["message"], "Visit services retrieved successfully");
  EXPECT_EQ(list.json()["data"]["items"].size(), cases.size());
  EXPECT_EQ(list.json()["data"]["items"][0]["name"], "Certificat");  // oldest first
  // Gives 650. The unpriced service adds nothing to the sum, and the credit is subtracted.
  EXPECT_EQ(list.json()["data"]["total"], 500 + 0 - 50 + 200);
}

TEST_F(VisitServiceRoutesTest, RefusalsStoreAndAnnounceNothing) {
  const std::string service = CatalogueService("Consultation", "visite", 1500);
  // A second visit, so that visit_ stays open for the other cases.
  const std::string cancelled = Must(h_->db().InsertAppointment(patient_, practitioner_));
  ASSERT_TRUE(h_->db().Exec("UPDATE appointments SET status = 'cancelled' WHERE uuid = '" +
                            cancelled + "'"));
  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  // Each case fails for one reason, and the exact text tells which check refused it. A blank label
  // counts as no label, and a label without unitPrice is not a custom charge.
  const std::vector<Case> cases = {
      {"no visit", {{"serviceUuid", service}}, "missing appointment uuid"},
      {"unknown visit", {{"appointmentUuid", kNoSuchUuid}, {"serviceUuid", service}}, "not found"},
      {"cancelled visit",
       {{"appointmentUuid", cancelled}, {"customLabel", "Soin"}, {"unitPrice", 10}},
       "appointment is cancelled"},
      {"nothing given", {{"appointmentUuid", visit_}, {"serviceUuid", ""}},
       "neither a service nor a custom charge was given"},
      {"blank label",
       {{"appointmentUuid", visit_}, {"customLabel", "   "}, {"unitPrice", 10}},
       "neither a service nor a custom charge was given"},
      {"label without an amount", {{"appointmentUuid", visit_}, {"customLabel", "Soin"}},
       "neither a service nor a custom charge was given"},
      {"unknown service", {{"appointmentUuid", visit_}, {"serviceUuid", kNoSuchUuid}},
       "service not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectFailure(Add(c.body), c.error);
  }
  // A retired catalogue service is not offered any more.
  ASSERT_TRUE(h_->db().Exec("UPDATE services SET deleted_at = created_at"));
  // The same request body is accepted while the service is live, so the refusal comes from
  // deleted_at alone.
  ExpectFailure(Add({{"appointmentUuid", visit_}, {"serviceUuid", service}}), "service not found");

  // An amount that is not a number fails while the body is being read. Just the shape of this
  // refusal is checked: `success` and one other key.
  Response bad = Add({{"appointmentUuid", visit_}, {"unitPrice", "five"}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.json()["success"], false);
  EXPECT_EQ(bad.json().size(), 2u);

  // Counts removed lines as well, so a line that was stored and then marked deleted would also be
  // caught.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 0);
  EXPECT_TRUE(recorder_.events().empty());
  EXPECT_TRUE(lab_calls_.empty());
}

TEST_F(VisitServiceRoutesTest, ARefundedBillRefusesTheChangeAndKeepsNoLine) {
  const models::Payment bill = Bill(visit_);
  Response first = Add({{"appointmentUuid", visit_}, {"customLabel", "Soin"}, {"unitPrice", 800}});
  ASSERT_EQ(first.status, 200) << first.body;
  // Set directly in the database, after one line was accepted, so that both an addition and a
  // removal can be tried against a refunded bill.
  ASSERT_TRUE(h_->db().Exec("UPDATE payments SET status = 'refunded'"));
  // Drops the events of the accepted line, leaving the recorder to show what the refused changes
  // announce.
  recorder_.Clear();

  ExpectFailure(Add({{"appointmentUuid", visit_}, {"customLabel", "Soin"}, {"unitPrice", 100}}),
                "this payment is refunded and can no longer be changed");
  ExpectFailure(Call("DELETE", "/" + first.json()["data"]["uuid"].get<std::string>()),
                "this payment is refunded and can no longer be changed");
  // The live count of 1 shows that the refused removal left its line in place. The full count of 1
  // below shows that the refused addition left no row at all, not even a deleted one.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services"), 1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_line_items WHERE deleted_at IS NULL"), 1);
  EXPECT_TRUE(recorder_.events().empty());
}

// ---- the laboratory step ----

TEST_F(VisitServiceRoutesTest, ACatalogueLineStartsTheLaboratoryAfterTheCommit) {
  const std::string analysis = CatalogueService("Glycémie", "analyse", 400);
  ASSERT_EQ(Add({{"appointmentUuid", visit_}, {"serviceUuid", analysis}}).status, 200);
  // Fatal, since the checks below read the first call.
  ASSERT_EQ(lab_calls_.size(), 1u);
  EXPECT_EQ(lab_calls_[0].appointment, visit_);
  EXPECT_EQ(lab_calls_[0].service, analysis);
  EXPECT_EQ(lab_calls_[0].name, "Glycémie");
  EXPECT_EQ(lab_calls_[0].category, "analyse");
  EXPECT_EQ(lab_calls_[0].live_lines_seen, 1);  // committed: visible to the pool

  // A custom charge has no catalogue service and starts nothing.
  ASSERT_EQ(Add({{"appointmentUuid", visit_}, {"customLabel", "Soin"}, {"unitPrice", 5}}).status,
            200);
  // Still the one call from the catalogue line above.
  EXPECT_EQ(lab_calls_.size(), 1u);

  lab_fails_ = true;
  {
    std::lock_guard lock(mu_);
    // Emptied so that the message looked for below can come just from the failing call.
    log_.clear();
  }
  Response r = Add({{"appointmentUuid", visit_}, {"serviceUuid", analysis}});
  // The line is committed before the laboratory step runs, so a failure there is logged and the
  // addition still succeeds.
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["data"]["name"], "Glycémie");
  EXPECT_EQ(lab_calls_.size(), 2u);
  // Two catalogue lines and one custom charge; the line whose laboratory step failed is kept.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM visit_services WHERE deleted_at IS NULL"), 3);
  std::lock_guard lock(mu_);
  const std::string want =
      "visit: failed to auto-assign lab tests for service " + analysis + ": laboratory is down";
  // Matches a complete log line, so the wording, the service uuid and the cause must all agree.
  EXPECT_NE(std::find(log_.begin(), log_.end(), want), log_.end());
}

// ---- removing a line and listing ----

TEST_F(VisitServiceRoutesTest, RemovingALineRebuildsAndAnnounces) {
  const models::Payment bill = Bill(visit_);
  const std::string priced = CatalogueService("Consultation", "visite", 1500);
  const std::string unpriced = CatalogueService("Certificat", "acte", std::nullopt);
  Response a = Add({{"appointmentUuid", visit_}, {"serviceUuid", priced}});
  Response b = Add({{"appointmentUuid", visit_}, {"serviceUuid", unpriced}});
  ASSERT_EQ(b.status, 200) << b.body;
  Response list = Call("GET", "/by-appointment/" + visit_);
  // The unpriced line is listed but counts as 0: 1500 + 0.
  EXPECT_EQ(list.json()["data"]["total"], 1500);
  EXPECT_EQ(list.json()["data"]["items"].size(), 2u);
  recorder_.Clear();

  const std::string gone = a.json()["data"]["uuid"];
  Response r = Call("DELETE", "/" + gone);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["message"], "Service removed from the visit");
  EXPECT_EQ(r.json()["data"], a.json()["data"]);  // the line as it was read
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].Entity, "visit_service");
  EXPECT_EQ(events[0].Operation, "delete");
  EXPECT_EQ(events[0].UUID, gone);
  EXPECT_TRUE(events[0].Data.is_null());
  EXPECT_EQ(events[1].Entity, "payment");
  EXPECT_EQ(events[1].UUID, bill.Uuid);
  // The line that remains has no price, so the bill falls from 1500 to 0 while still holding one
  // item.
  EXPECT_EQ(events[1].Data["totalAmount"], 0);
  EXPECT_EQ(events[1].Data["lineItems"].size(), 1u);
  // Three changes were made to this visit, two additions and one removal, yet two revisions are
  // expected; the unpriced addition is the one that moved no amount. The filter also requires the
  // acting employee to be recorded.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_revisions WHERE reason = "
                  "'visit_services_changed' AND triggered_by_employee_uuid = '" +
                  assistant_uuid_ + "'"),
            2);

  recorder_.Clear();
  // A removed line is answered like one that never existed, so repeating a removal is refused and
  // announces nothing.
  ExpectFailure(Call("DELETE", "/" + gone), "not found");
  ExpectFailure(Call("DELETE", std::string("/") + kNoSuchUuid), "not found");
  // Malformed uuids are stopped in the controller, for a line and for a visit alike.
  ExpectFailure(Call("DELETE", "/not-a-uuid"), "UUID must be a valid UUID");
  ExpectFailure(Call("GET", "/by-appointment/not-a-uuid"), "UUID must be a valid UUID");
  EXPECT_TRUE(recorder_.events().empty());
}

TEST_F(VisitServiceRoutesTest, AVisitWithoutLinesListsNothing) {
  // An existing visit without lines and a visit that does not exist give the same answer: success,
  // with an empty array instead of null.
  for (const std::string& visit : {visit_, std::string(kNoSuchUuid)}) {
    Response r = Call("GET", "/by-appointment/" + visit);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["data"], (Json{{"items", Json::array()}, {"total", 0}})) << r.body;
  }
}

TEST_F(VisitServiceRoutesTest, RemovingFromAVisitWithoutAPaymentAnnouncesOnlyTheLine) {
  // Bill is not called here, so the visit has no payment to announce.
  Response a = Add({{"appointmentUuid", visit_}, {"customLabel", "Soin"}, {"unitPrice", 10}});
  ASSERT_EQ(a.status, 200) << a.body;
  recorder_.Clear();
  Response r = Call("DELETE", "/" + a.json()["data"]["uuid"].get<std::string>());
  ASSERT_EQ(r.status, 200) << r.body;
  auto events = recorder_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Entity, "visit_service");
  EXPECT_EQ(events[0].Operation, "delete");
}

// ---- concurrent changes, on the file database ----

// One HTTPS client per thread, trusting the harness's certificate.
Response Send(const std::filesystem::path& data_dir, const std::string& method,
              const std::string& path, const std::vector<std::string>& headers,
              const std::string& body) {
  Response out;
  // A fresh handle for each call, since libcurl does not allow one easy handle to be used by two
  // threads at once.
  CURL* curl = curl_easy_init();
  const std::string url = "https://127.0.0.1:" + std::to_string(norvessa::testing::kServerPort) +
                          path;
  const std::string ca = (data_dir / "server.crt").string();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // Turns off a proxy set in the environment, which would otherwise catch the loopback request.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  if (!body.empty()) {
    // libcurl does not copy this buffer, so `body` must stay alive until the transfer is done. The
    // size is set explicitly, so the length is not taken from a terminating zero.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  // A header name with no value removes the header. Without this, libcurl may send Expect on a
  // larger POST and wait for an interim answer.
  curl_slist* list = curl_slist_append(nullptr, "Expect:");
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  // The unary plus turns the lambda into a plain function pointer, which the variadic setopt
  // needs. Returning less than size * n would make libcurl abort the transfer.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION,
                   +[](char* data, std::size_t size, std::size_t n, void* user) {
                     static_cast<std::string*>(user)->append(data, size * n);
                     return size * n;
                   });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  } else {
    // A transport failure gets a value no HTTP status has, so the caller's comparison with 200
    // counts it as a failure.
    out.status = -1;
  }
  // Freed after the transfer, because the handle uses the list without copying it.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return out;
}

TEST_F(VisitServiceRoutesTest, ConcurrentChangesLeaveABillOfExactlyTheLiveLines) {
  const models::Payment bill = Bill(visit_);
  const std::string service = CatalogueService("Consultation", "visite", 100);
  // Lines to remove while others are added.
  std::vector<std::string> doomed;
  // Six lines at 100 each, one for each thread below to remove.
  for (int i = 0; i < 6; ++i) {
    Response r = Add({{"appointmentUuid", visit_}, {"serviceUuid", service}});
    ASSERT_EQ(r.status, 200) << r.body;
    doomed.push_back(r.json()["data"]["uuid"]);
  }
  const std::vector<std::string> headers{"Content-Type: application/json",
                                         "Authorization: Bearer " + station_,
                                         "X-USER-TOKEN: " + assistant_};
  const std::string add_body =
      Json{{"appointmentUuid", visit_}, {"customLabel", "Soin"}, {"unitPrice", 7}}.dump();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop changes it while earlier threads run. The rest is
    // captured by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // Uses Send, so that each thread has its own client and the requests really overlap.
        Response r = Send(h_->data_dir(), "POST", "/api/v1/visit-services/upsert", headers,
                          add_body);
        if (r.status != 200) ++failures;
      }
      // Each thread removes a different line, so a removal should never meet a line that is
      // already gone. It comes after the thread's own four additions, while other threads may
      // still be adding.
      Response r = Send(h_->data_dir(), "DELETE", "/api/v1/visit-services/" + doomed[t], headers,
                        "");
      if (r.status != 200) ++failures;
    });
  }
  // The database is read after all threads have finished, so the checks see the final state.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);

  auto live = Must(models::QueryMany<std::string>(
      h_->db().pool(),
      "SELECT uuid FROM visit_services WHERE appointment_uuid = ? AND deleted_at IS NULL", visit_));
  auto billed = Must(models::QueryMany<std::string>(
      h_->db().pool(),
      "SELECT visit_service_uuid FROM payment_line_items WHERE payment_uuid = ? AND "
      "deleted_at IS NULL",
      bill.Uuid));
  // 6 threads with 4 additions each make 24, and the 6 starting lines are all removed.
  EXPECT_EQ(live.size(), 24u);
  // Multisets ignore order but keep duplicates, so a line billed twice fails here, as does one
  // that is missing or was removed but is still billed.
  EXPECT_EQ(std::multiset<std::string>(billed.begin(), billed.end()),
            std::multiset<std::string>(live.begin(), live.end()));
  auto total = Must(models::QueryOne<double>(
      h_->db().pool(), "SELECT total_amount FROM payments WHERE uuid = ?", bill.Uuid));
  // 24 lines at 7 make 168, with nothing left of the 600 from the removed lines. A rebuild based
  // on an outdated set of lines would show up here as another sum.
  EXPECT_EQ(total, 24 * 7);
}

}  // namespace
}  // namespace norvessa::routes::visit_services
