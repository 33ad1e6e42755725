// The /payments routes through real HTTPS on loopback: each route class's success and
// refusals with their exact texts, the role guard of the discounts, the audit entries of
// views and prints, what is announced after a change, and the listings.

#include "routes/payments/routes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/broadcast/testing/recording_broadcaster.h"
#include "core/database/models/queries.h"
#include "core/helpers/ids.h"
#include "routes/payments/services.h"
#include "routes/payments/test_fixture.h"
#include "tests/server/harness.h"

namespace norvessa::routes::payments {
namespace {

using norvessa::testing::Response;
using norvessa::testing::ServerHarness;

// Well formed, so it passes the path check, yet no test creates a row with it; that separates "not
// found" from the malformed-uuid refusal.
constexpr const char* kNoSuchUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// Gives each test its own server over a seeded database. Requests go through Call, while Bill
// prepares data through a second PaymentService on the same pool. That service is not given the
// recorder, so whatever Bill does never shows up in Announced.
class PaymentRoutesTest : public testing::BillingFixture {
 protected:
  // The order matters: the server is created stopped, the database is seeded, and only then does
  // it start and hand out the station and employee tokens.
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, leaving the harness and service null; TearDown still
    // runs and copes, since resetting a null pointer does nothing.
    if (!norvessa::testing::PrivateNetworkProblem().empty()) {
      GTEST_SKIP() << norvessa::testing::PrivateNetworkProblem();
    }
    // Drops log output while the test runs and keeps the earlier sink.
    prev_sink_ = log::SetSink([](std::string_view) {});
    ServerHarness::Options options;
    // Keeps the server from listening until Seed has filled the database.
    options.start = false;
    options.register_routes = [this](http::RouterGroup& api, database::Pool& pool,
                                     broadcast::Broadcaster&) {
      // The harness's own broadcaster is ignored in favour of the recorder, and the fixture's
      // clock replaces the system clock so that "today" is a fixed day.
      RegisterRoutes(api, pool, recorder_, clock_);
    };
    auto made = ServerHarness::Create(std::move(options));
    ASSERT_TRUE(made) << made.error().message;
    h_ = std::move(*made);
    Seed(h_->db());
    auto started = h_->Start("127.0.0.1");
    ASSERT_TRUE(started) << started.error().message;
    station_ = h_->StationToken();
    // Call looks staff up by these names. Because it uses operator[], a role not listed here would
    // quietly create an empty entry instead of failing.
    for (const char* role : {"assistant", "doctor", "manager", "admin"}) {
      staff_[role] = h_->Employee(role);
    }
    // Shares the pool and clock with the routes, so rows made here are visible to requests and
    // dated the same way.
    service_ = std::make_unique<PaymentService>(h_->db().pool(), clock_);
  }
  void TearDown() override {
    // The service uses the harness's pool, so it has to go first.
    service_.reset();
    h_.reset();
    BillingFixture::TearDown();
  }

  Response Call(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& role = "assistant") {
    // Sends both the station token and the employee token; `path` is relative to the payments
    // group and may carry a query string.
    return h_->As(method, "/api/v1/payments" + path, station_, staff_[role].token, body);
  }
  // Exactly two keys; the handlers write them sorted, the role guard in its own order.
  static void ExpectRefusal(const Response& r, const std::string& error, long status = 400) {
    EXPECT_EQ(r.status, status) << r.body;
    if (status == 400) {
      // Comparing the whole object makes an additional key fail as well as a wrong text.
      EXPECT_EQ(r.json(), (Json{{"error", error}, {"success", false}})) << r.body;
    } else {
      // The size check stands in for the whole-object comparison: two keys, both checked below,
      // leave no room for a third.
      EXPECT_EQ(r.json().size(), 2u) << r.body;
      EXPECT_EQ(r.json()["error"], error) << r.body;
      EXPECT_EQ(r.json()["success"], false) << r.body;
    }
  }

  // A new visit of the fixture's patient billed `price` DA, `collected` of it taken.
  std::string Bill(double price, double collected = 0) {
    // Works in the order the data depends on: the visit, its one service line, the payment made
    // from them, then the optional step.
    const std::string visit = Must(h_->db().InsertAppointment(patient_, practitioner_));
    models::UpsertVisitServiceParams line;
    line.Uuid = helpers::GenerateUUID();
    line.AppointmentUuid = visit;
    line.Name = "Consultation";
    line.Category = "autre";
    line.UnitPrice = price;
    Must(Q().UpsertVisitService(line));
    // Called after the line is stored so that the total includes it; Bill(1500) gives a payment
    // whose totalAmount is 1500.
    const std::string payment = Must(service_->EnsurePaymentForAppointment(
                                         visit, patient_, practitioner_, std::nullopt, actor_))
                                    .Uuid;
    // With the default of 0 no step is written, which tests that count rows in
    // payment_transactions rely on.
    if (collected > 0) {
      UpsertPaymentTransactionRequest step;
      step.payment_uuid = payment;
      step.amount = collected;
      // A failure is reported without stopping, so Bill still returns the uuid and the test
      // carries on.
      EXPECT_TRUE(service_->UpsertPaymentTransaction(step, actor_).success);
    }
    return payment;
  }
  // The statement must yield a single integer, as a COUNT(*) does; a failed query is handled by
  // Must.
  std::int64_t Count(const std::string& sql) {
    return Must(models::QueryOne<std::int64_t>(h_->db().pool(), sql));
  }
  // Counts entries of one operation for one payment, so views and prints can be checked apart.
  std::int64_t Audits(const std::string& operation, const std::string& payment) {
    return Must(models::QueryOne<std::int64_t>(
        h_->db().pool(),
        "SELECT COUNT(*) FROM audit_logs WHERE operation_type = ? AND entity_uuid = ?", operation,
        payment));
  }
  // The payments announced since the last call, in order.
  std::vector<std::string> Announced() {
    // Besides collecting uuids, checks the shape of each event: an upsert of a payment whose data
    // carries the same uuid as the event itself.
    std::vector<std::string> out;
    for (const auto& e : recorder_.events()) {
      EXPECT_EQ(e.Entity, "payment");
      EXPECT_EQ(e.Operation, "upsert");
      EXPECT_EQ(e.Data["uuid"], e.UUID);
      out.push_back(e.UUID);
    }
    // Emptying the recorder is what makes the next call see only later events. Some tests call
    // Announced and ignore the result just to discard what their preparation caused.
    recorder_.Clear();
    return out;
  }
  static std::string Body(const Json& j) { return j.dump(); }

  // Declared before the harness, so it is destroyed after it; the routes hold a reference to it.
  broadcast::testing::RecordingBroadcaster recorder_;
  std::unique_ptr<ServerHarness> h_;
  std::unique_ptr<PaymentService> service_;
  std::string station_;
  std::map<std::string, norvessa::testing::Staff> staff_;
};

// ---- reading one payment ----

TEST_F(PaymentRoutesTest, AViewAndAPrintAreAuditedAndOnlyPrintsAreHistory) {
  const std::string payment = Bill(1500);
  Response view = Call("GET", "/" + payment);
  ASSERT_EQ(view.status, 200) << view.body;
  EXPECT_EQ(view.json()["data"]["uuid"], payment);
  EXPECT_EQ(view.json()["data"]["totalAmount"], 1500);
  EXPECT_EQ(view.json()["data"]["lineItems"].size(), 1u);
  // Exactly one entry, counted before the prints below, shows that a view is recorded once and
  // under its own operation.
  EXPECT_EQ(Audits("view", payment), 1);

  for (int i = 0; i < 2; ++i) {
    Response pdf = Call("GET", "/" + payment + "/pdf");
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    // The pdf route answers with the same payment data as the view, not with a document.
    EXPECT_EQ(pdf.json()["data"], view.json()["data"]);
  }
  Response history = Call("GET", "/" + payment + "/print-history");
  ASSERT_EQ(history.status, 200) << history.body;
  EXPECT_EQ(history.json()["message"], "Print history retrieved successfully");
  const Json entries = history.json()["data"]["entries"];
  // Three audit entries exist by now, one view and two prints, but the history lists just the two
  // prints.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["employeeName"], entries[1]["employeeName"]);
  // Newest first, compared as text. Equality is allowed because both prints may fall on the same
  // timestamp.
  EXPECT_GE(entries[0]["createdAt"].get<std::string>(), entries[1]["createdAt"].get<std::string>());
  EXPECT_EQ(Audits("print", payment), 2);
  // Reads must not announce, however many audit entries they write.
  EXPECT_TRUE(Announced().empty());
}

TEST_F(PaymentRoutesTest, PathValuesAreCheckedAndAnUnknownPaymentIsNotFound) {
  // Covers each route with a uuid in its path. The placeholder {} is filled in by `at`, once with
  // a malformed value and once with a blank one.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/{}"},
      {"GET", "/{}/pdf"},
      {"GET", "/{}/transactions"},
      {"GET", "/{}/revisions"},
      {"GET", "/{}/print-history"},
      {"GET", "/{}/eligible-conventions"},
      {"POST", "/{}/convention"},
      {"POST", "/{}/claim"},
      {"DELETE", "/{}/convention"},
      {"POST", "/{}/discount"},
      {"DELETE", "/{}/discount"},
      {"POST", "/transactions/{}/refund"},
      {"DELETE", "/transactions/{}"},
  };
  const auto at = [](std::string path, const std::string& value) {
    // Replaces the two characters of the placeholder, so "/{}/pdf" with "nope" becomes
    // "/nope/pdf".
    return path.replace(path.find("{}"), 2, value);
  };
  // Each body passes its own rules, so the path is what is refused.
  const auto body_for = [](const std::string& path) -> std::string {
    // Chosen by the path's ending alone, so the DELETE routes get a body too, which their handlers
    // do not read.
    if (path.ends_with("/convention")) return Body({{"conventionUuid", kNoSuchUuid}});
    if (path.ends_with("/claim")) return Body({{"insurerClaimStatus", "submitted"}});
    if (path.ends_with("/discount")) return Body({{"amount", 10}, {"reason", "fidèle"}});
    return "";
  };
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(method + " " + path);
    const std::string body = body_for(path);
    // The manager role is needed for the discount routes, where the default assistant would be
    // stopped with a 403 before the path is looked at.
    ExpectRefusal(Call(method, at(path, "nope"), body, "manager"), "UUID must be a valid UUID");
    // The escapes decode to two spaces, which count as a missing value rather than a malformed
    // one.
    ExpectRefusal(Call(method, at(path, "%20%20"), body, "manager"), "UUID is required");
  }
  // A well-formed UUID of no payment: "not found", and nothing audited or announced.
  for (const char* path : {"/{}", "/{}/pdf"}) {
    ExpectRefusal(Call("GET", at(path, kNoSuchUuid)), "not found");
  }
  // The claim body is valid and the uuid well formed, so the refusal can only come from looking
  // the payment up.
  ExpectRefusal(Call("POST", at("/{}/claim", kNoSuchUuid), body_for("/claim")), "not found");
  ExpectRefusal(Call("POST", at("/transactions/{}/refund", kNoSuchUuid)), "not found");
  // The whole table is counted, so this also covers the malformed and blank values tried in the
  // loop above.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM audit_logs"), 0);
  EXPECT_TRUE(Announced().empty());
  // The lists of an unknown payment are merely empty.
  Response rows = Call("GET", at("/{}/transactions", kNoSuchUuid));
  EXPECT_EQ(rows.status, 200);
  // An empty array, not null, so a client can loop over it without a special case.
  EXPECT_EQ(rows.json()["data"], Json::array());
}

// ---- payment steps ----

TEST_F(PaymentRoutesTest, StepBodiesAreCheckedAndAListedValueIsStoredAsChecked) {
  const std::string payment = Bill(3000);
  std::string accented;
  // Each turn adds one letter of two UTF-8 bytes, giving 500 characters in 1000 bytes. Its
  // acceptance below shows that the limit on notes counts characters, not bytes.
  for (int i = 0; i < 500; ++i) accented += "\xC3\xA9";
  // One request body and the refusal it should get.
  struct Case {
    std::string name;
    std::string body;
    std::string error;  // empty: accepted
  };
  // Each refused case breaks one rule and keeps the rest valid, so the text identifies the rule.
  // An empty payment and one of spaces are caught by different checks, hence the two wordings.
  const std::vector<Case> cases = {
      {"empty payment", Body({{"paymentUuid", ""}, {"amount", 10}}), "paymentUuid is required"},
      {"payment of spaces", Body({{"paymentUuid", "   "}, {"amount", 10}}),
       "The payment is required"},
      {"method outside the list",
       Body({{"paymentUuid", payment}, {"amount", 10}, {"paymentMethod", "bitcoin"}}),
       "The payment method must be cash, card, cheque, virement or tiers_payant"},
      {"day/month/year",
       Body({{"paymentUuid", payment}, {"amount", 10}, {"paymentDate", "04/03/2026"}}),
       "Payment date must be a valid date"},
      {"501 letters of notes",
       Body({{"paymentUuid", payment}, {"amount", 10}, {"notes", std::string(501, 'a')}}),
       "Notes must be at most 500 characters"},
      {"nothing to collect", Body({{"paymentUuid", payment}, {"amount", 0}}), "invalid amount"},
      {"500 accented letters of notes",
       Body({{"paymentUuid", payment}, {"amount", 10}, {"notes", accented}}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Response r = Call("POST", "/transactions/upsert", c.body);
    if (c.error.empty()) {
      EXPECT_EQ(r.status, 200) << r.body;
    } else {
      ExpectRefusal(r, c.error);
    }
  }
  // One announcement for the whole table: the accepted case is the only one that reached a stored
  // step.
  ASSERT_EQ(Announced(), std::vector<std::string>{payment});

  // A capitalised method and a day with spaces are kept as the rules read them, so they
  // count in their method and their day.
  Response card = Call("POST", "/transactions/upsert",
                       Body({{"paymentUuid", payment},
                             {"amount", 990},
                             {"paymentMethod", " CARD"},
                             {"paymentDate", " 2026-03-04 "}}));
  ASSERT_EQ(card.status, 200) << card.body;
  // Stored trimmed and in lower case: " CARD" became "card".
  EXPECT_EQ(card.json()["data"]["paymentMethod"], "card");
  EXPECT_EQ(card.json()["data"]["paymentDate"], "2026-03-04");
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
  Response summary = Call("GET", "/revenue-summary?date=2026-03-04");
  ASSERT_EQ(summary.status, 200) << summary.body;
  // The summary matches on the stored method and day, so a value kept as typed would be missing
  // here.
  EXPECT_EQ(summary.json()["data"]["today"]["cardTotal"], 990);
  // 990 and not 1000: the step of 10 accepted in the loop named no date and does not fall on 4
  // March.
  EXPECT_EQ(summary.json()["data"]["today"]["total"], 990);
}

TEST_F(PaymentRoutesTest, BodiesThatDoNotDecodeAreRefusedWithTheDecodersText) {
  const std::string payment = Bill(1000);
  // Runs the same parser directly to get the expected text, so the test compares the route with
  // the decoder and does not depend on the decoder's wording.
  const auto decoder = [](const std::string& body) {
    auto r = jsonrec::ParseJson<UpsertPaymentTransactionRequest>(body);
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().message;
  };
  // Three ways to fail: invalid syntax, no body, and valid JSON whose amount is a string instead
  // of a number.
  for (const std::string& body : {std::string("not json"), std::string(""),
                                  Body({{"paymentUuid", payment}, {"amount", "100"}})}) {
    SCOPED_TRACE(body);
    ExpectRefusal(Call("POST", "/transactions/upsert", body), decoder(body));
  }
  auto discount = jsonrec::ParseJson<ApplyDiscountRequest>(R"({"amount":"5","reason":"x"})");
  ASSERT_FALSE(discount);
  // Sent as admin, because the role guard would refuse an assistant before the body is decoded.
  ExpectRefusal(
      Call("POST", "/" + payment + "/discount", R"({"amount":"5","reason":"x"})", "admin"),
      discount.error().message);
  // A body that fails to decode must not reach the service, so no step exists.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_transactions"), 0);
  EXPECT_TRUE(Announced().empty());
}

TEST_F(PaymentRoutesTest, ARefundOrDeletionAnnouncesTheStepsPayment) {
  const std::string payment = Bill(1000);
  // Made through the route rather than by Bill, because the step's uuid is needed from the answer.
  Response step =
      Call("POST", "/transactions/upsert", Body({{"paymentUuid", payment}, {"amount", 400}}));
  ASSERT_EQ(step.status, 200) << step.body;
  const std::string step_uuid = step.json()["data"]["uuid"];
  // Discards the announcement of the step just made, so the next check sees the refund's alone.
  Announced();

  // The body of a refund is not read.
  Response refund = Call("POST", "/transactions/" + step_uuid + "/refund", "not json");
  ASSERT_EQ(refund.status, 200) << refund.body;
  EXPECT_EQ(refund.json()["data"]["reversesTransactionUuid"], step_uuid);
  // A refund is a new step with the opposite sign that points at the one it reverses; the original
  // 400 stays in place.
  EXPECT_EQ(refund.json()["data"]["amount"], -400);
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
  // A step can be reversed once; the second attempt is refused and announces nothing.
  ExpectRefusal(Call("POST", "/transactions/" + step_uuid + "/refund"),
                "transaction already reversed");
  EXPECT_TRUE(Announced().empty());

  Response rows = Call("GET", "/" + payment + "/transactions");
  ASSERT_EQ(rows.status, 200) << rows.body;
  ASSERT_EQ(rows.json()["data"].size(), 2u);
  // The original comes first and is marked refunded, with the reversing step as the second row.
  EXPECT_EQ(rows.json()["data"][0]["refunded"], true);

  // A fresh step is used for the deletion because the first one has already been reversed.
  Response second =
      Call("POST", "/transactions/upsert", Body({{"paymentUuid", payment}, {"amount", 100}}));
  ASSERT_EQ(second.status, 200) << second.body;
  Announced();
  Response removed =
      Call("DELETE", "/transactions/" + second.json()["data"]["uuid"].get<std::string>());
  ASSERT_EQ(removed.status, 200) << removed.body;
  // Deletion answers with the removed step, which is where the handler finds the payment to
  // announce.
  EXPECT_EQ(removed.json()["data"]["uuid"], second.json()["data"]["uuid"]);
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
}

// ---- adjustments ----

TEST_F(PaymentRoutesTest, DiscountsAreForManagersAndAdministratorsOnly) {
  const std::string payment = Bill(1000);
  const std::string discount = Body({{"amount", 100}, {"reason", "fidèle"}});
  for (const char* role : {"assistant", "doctor"}) {
    // Names the role in failure output, since the same checks run for both.
    SCOPED_TRACE(role);
    ExpectRefusal(Call("POST", "/" + payment + "/discount", discount, role),
                  "You don't have access to this", 403);
    ExpectRefusal(Call("DELETE", "/" + payment + "/discount", "", role),
                  "You don't have access to this", 403);
    // Every other route serves them.
    EXPECT_EQ(Call("GET", "/" + payment, "", role).status, 200);
    EXPECT_EQ(Call("GET", "/list", "", role).status, 200);
    EXPECT_EQ(Call("GET", "/revenue-summary", "", role).status, 200);
    EXPECT_EQ(Call("GET", "/" + payment + "/eligible-conventions", "", role).status, 200);
    // Succeeds although no convention was ever applied to this payment.
    EXPECT_EQ(Call("DELETE", "/" + payment + "/convention", "", role).status, 200);
  }
  // Checks the stored rows as well as the answers: a refused discount must leave the payment
  // unchanged.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payments WHERE discount_amount > 0"), 0);
  for (const char* role : {"manager", "admin"}) {
    SCOPED_TRACE(role);
    Response applied = Call("POST", "/" + payment + "/discount", discount, role);
    ASSERT_EQ(applied.status, 200) << applied.body;
    EXPECT_EQ(applied.json()["data"]["applied"], true);
    // Removing the discount also puts the payment back as it was, so the admin's turn starts from
    // the same state as the manager's.
    EXPECT_EQ(Call("DELETE", "/" + payment + "/discount", "", role).status, 200);
    EXPECT_EQ(Call("GET", "/" + payment + "/revisions", "", role).status, 200);
  }
}

TEST_F(PaymentRoutesTest, DiscountBodiesAreCheckedThenTheServiceDecides) {
  const std::string payment = Bill(1000);
  struct Case {
    const char* name;
    Json body;
    std::string error;
  };
  // A zero amount counts as missing, while -10 passes that check and is refused as invalid.
  // Likewise an absent reason and a blank one get different texts. The last case asks for 5000 off
  // a payment of 1000.
  const std::vector<Case> cases = {
      {"amount 0", {{"amount", 0}, {"reason", "x"}}, "amount is required"},
      {"no reason", {{"amount", 10}}, "reason is required"},
      {"reason of spaces",
       {{"amount", 10}, {"reason", "   "}},
       "A reason is required for a discount"},
      {"301 letters",
       {{"amount", 10}, {"reason", std::string(301, 'a')}},
       "The reason must be at most 300 characters"},
      {"negative amount", {{"amount", -10}, {"reason", "x"}}, "invalid discount amount"},
      {"more than the share",
       {{"amount", 5000}, {"reason", "x"}},
       "discount exceeds patient share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One payment serves all the cases because a refusal leaves it untouched.
    ExpectRefusal(Call("POST", "/" + payment + "/discount", Body(c.body), "manager"), c.error);
  }
  EXPECT_TRUE(Announced().empty());
}

TEST_F(PaymentRoutesTest, AnUnconfirmedRefundAnnouncesNothingAConfirmedOneThePayment) {
  // Fully collected, so any discount means giving money back: 300 off 1000 leaves 700 owed against
  // 1000 taken, hence a refund of 300.
  const std::string payment = Bill(1000, /*collected=*/1000);
  const Json discount = {{"amount", 300}, {"reason", "fidèle"}};
  Response asked = Call("POST", "/" + payment + "/discount", Body(discount), "manager");
  ASSERT_EQ(asked.status, 200) << asked.body;
  // The answer is a 200 that asks for confirmation, so a client has to read `applied` and not just
  // the status.
  EXPECT_EQ(asked.json()["data"]["applied"], false);
  EXPECT_EQ(asked.json()["data"]["requiresRefund"], true);
  EXPECT_EQ(asked.json()["data"]["refundAmount"], 300);
  EXPECT_TRUE(Announced().empty());

  // The same discount is sent again in full with the confirmation added.
  Json confirmed = discount;
  confirmed["confirmRefund"] = true;
  confirmed["refundMethod"] = "Cash";
  Response done = Call("POST", "/" + payment + "/discount", Body(confirmed), "manager");
  ASSERT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.json()["data"]["applied"], true);
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
  // The refund is stored as one negative step, and the method sent as "Cash" is kept as "cash".
  EXPECT_EQ(Count("SELECT COUNT(*) FROM payment_transactions WHERE amount = -300 AND "
                  "payment_method = 'cash'"),
            1);
}

TEST_F(PaymentRoutesTest, ConventionsAndClaimsAreCheckedAndAnnounced) {
  const std::string payment = Bill(1000);
  const std::string convention = helpers::GenerateUUID();
  // Written straight to the table, with the insurer covering 80 percent.
  ASSERT_TRUE(models::Exec(h_->db().pool(),
                           "INSERT INTO conventions (uuid, name, payer_type, coverage_mode, "
                           "coverage_value) VALUES (?, 'CNAS', 'cnas', 'percentage', 80)",
                           convention));
  ExpectRefusal(Call("POST", "/" + payment + "/convention", Body({{"conventionUuid", ""}})),
                "conventionUuid is required");
  ExpectRefusal(Call("POST", "/" + payment + "/convention", Body({{"conventionUuid", "  "}})),
                "The convention is required");
  // Uses the real convention so that the refund method is the only thing left to refuse.
  ExpectRefusal(Call("POST", "/" + payment + "/convention",
                     Body({{"conventionUuid", convention}, {"refundMethod", "gold"}})),
                "The refund method must be cash, card, cheque, virement or tiers_payant");
  EXPECT_TRUE(Announced().empty());

  Response applied =
      Call("POST", "/" + payment + "/convention", Body({{"conventionUuid", convention}}));
  ASSERT_EQ(applied.status, 200) << applied.body;
  // Applied at once, without a confirmation, because nothing has been collected and there is
  // nothing to refund.
  EXPECT_EQ(applied.json()["data"]["applied"], true);
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
  Response removed = Call("DELETE", "/" + payment + "/convention");
  ASSERT_EQ(removed.status, 200) << removed.body;
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});

  ExpectRefusal(Call("POST", "/" + payment + "/claim", Body(Json::object())),
                "insurerClaimStatus is required");
  ExpectRefusal(Call("POST", "/" + payment + "/claim", Body({{"insurerClaimStatus", "lost"}})),
                "The claim status must be not_submitted, submitted, accepted, rejected or paid");
  // 101 characters is one past the limit, and the status is a valid one, so the reference alone is
  // at fault.
  ExpectRefusal(Call("POST", "/" + payment + "/claim",
                     Body({{"insurerClaimStatus", "paid"},
                           {"insurerClaimReference", std::string(101, 'r')}})),
                "The claim reference must be at most 100 characters");
  EXPECT_TRUE(Announced().empty());
  Response claim =
      Call("POST", "/" + payment + "/claim",
           Body({{"insurerClaimStatus", " SUBMITTED"}, {"insurerClaimReference", "R-1"}}));
  ASSERT_EQ(claim.status, 200) << claim.body;
  // The status is trimmed and lowered before it is stored, and the claim is accepted although the
  // convention was removed just above.
  EXPECT_EQ(claim.json()["data"]["insurerClaimStatus"], "submitted");
  EXPECT_EQ(Announced(), std::vector<std::string>{payment});
}

// ---- listings ----

TEST_F(PaymentRoutesTest, TheListReadsItsQueryValues) {
  std::vector<std::string> made;
  // Kept in the order of creation, so the last element is the newest payment.
  for (int i = 0; i < 3; ++i) made.push_back(Bill(100));
  // The expected page and perPage are those the answer reports, after unusable values have been
  // replaced: page 0 becomes 1, and a perPage of "abc" or -1 becomes 50.
  struct Case {
    const char* query;
    std::int64_t page, per_page;
    std::size_t rows;
    // Whether rows remain after this page: with three payments and two per page, true on page 1
    // and false on page 2.
    bool more;
  } cases[] = {
      {"", 1, 50, 3, false},
      {"?page=0&perPage=abc", 1, 50, 3, false},
      {"?perPage=2", 1, 2, 2, true},
      {"?perPage=2&page=2", 2, 2, 1, false},
      {"?page=4611686018427387904&perPage=2", std::int64_t{1} << 62, 2, 0, false},
      {"?perPage=-1", 1, 50, 3, false},
  };
  // The huge page number is 2^62. Multiplied by 2 rows it is 2^63, one more than a signed 64-bit
  // integer holds, yet the answer must still be an empty last page.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    Response r = Call("GET", std::string("/list") + c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json data = r.json()["data"];
    EXPECT_EQ(data["payments"].size(), c.rows);
    EXPECT_EQ(data["pagination"]["page"], c.page);
    EXPECT_EQ(data["pagination"]["perPage"], c.per_page);
    // The total counts all matching payments, whatever page is asked for, even one past the end.
    EXPECT_EQ(data["pagination"]["total"], 3);
    EXPECT_EQ(data["pagination"]["hasMore"], c.more);
  }
  Response newest = Call("GET", "/list?perPage=1");
  // The listing puts the newest payment first.
  EXPECT_EQ(newest.json()["data"]["payments"][0]["uuid"], made.back());
  EXPECT_EQ(newest.json()["data"]["payments"][0]["patientName"], "Benali Amina");
  // The filters are combined, and all three payments satisfy each of them.
  Response by_name = Call("GET", "/list?search=Benali&status=pending&patientUuid=" + patient_);
  EXPECT_EQ(by_name.json()["data"]["pagination"]["total"], 3);
  // The fixture's clock made the payments on 2026-03-05.
  Response on_day = Call("GET", "/list?from=2026-03-05&to=2026-03-05");
  // Both ends of the range are inclusive, so a single day can be given as `from` and `to`.
  EXPECT_EQ(on_day.json()["data"]["pagination"]["total"], 3);
  Response day_before = Call("GET", "/list?to=2026-03-04");
  EXPECT_EQ(day_before.json()["data"]["pagination"]["total"], 0);
  // A date that does not exist is refused, not ignored as an unusable page number is.
  ExpectRefusal(Call("GET", "/list?from=2026-13-01"),
                "invalid date \"2026-13-01\": expected YYYY-MM-DD");
}

TEST_F(PaymentRoutesTest, TheRevenueSummaryTakesTodayByTheClinicsClock) {
  const std::string payment = Bill(1000);
  // No paymentDate is sent, so the step takes its day from the fixture's clock.
  ASSERT_EQ(Call("POST", "/transactions/upsert",
                 Body({{"paymentUuid", payment}, {"amount", 250}, {"paymentMethod", "cheque"}}))
                .status,
            200);
  // Without a date the summary falls back to the same clock, so it finds the step just made.
  Response today = Call("GET", "/revenue-summary");
  ASSERT_EQ(today.status, 200) << today.body;
  EXPECT_EQ(today.json()["message"], "Revenue summary retrieved successfully");
  EXPECT_EQ(today.json()["data"]["today"]["chequeTotal"], 250);
  EXPECT_EQ(today.json()["data"]["weekToDate"]["paymentCount"], 1);
  // Asked for the following day, the summary's "today" moves with the parameter and no longer
  // holds the 250.
  EXPECT_EQ(Call("GET", "/revenue-summary?date=2026-03-06").json()["data"]["today"]["total"], 0);
  ExpectRefusal(Call("GET", "/revenue-summary?date=2026-13-01"),
                "invalid date \"2026-13-01\": expected YYYY-MM-DD");
}

}  // namespace
}  // namespace norvessa::routes::payments
