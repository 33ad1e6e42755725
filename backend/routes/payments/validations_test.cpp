// The payments rule tables as the controller runs them (the decoded record's body map, first
// error wins), and the stored form of the values they check against a list.

#include "routes/payments/validations.h"

#include <gtest/gtest.h>

#include <string>

#include "core/helpers/body_map.h"

namespace norvessa::routes::payments {
namespace {

// Well formed, so the cases built on it get past the id check and reach the rule they are about.
constexpr const char* kPayUuid = "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// "" when the body passes, else the first error's text.
template <class Request>
std::string FirstRuleError(const std::string& body, const validator::Rules& rules) {
  // A body that does not decode never reaches the rules. The prefix keeps its message apart from a
  // rule's text.
  auto request = jsonrec::ParseJson<Request>(body);
  if (!request) return "decode: " + request.error().message;
  // The map comes from the record, not from the raw body, so a plain string left out and one sent
  // empty look alike to the rules: both give "paymentUuid is required".
  Json map = helpers::BuildBodyMap(*request);
  auto st = validator::Validate(map, rules);
  return st ? "" : st.error().message;
}

// Counts units, not bytes: 500 times the two-byte "\xC3\xA9" is 1000 bytes but 500 characters,
// which shows that the notes limit counts characters.
std::string Repeat(const std::string& unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// A bare key and value without braces, so each case opens the object itself and goes on with a
// comma.
const std::string kP = std::string(R"("paymentUuid":")") + kPayUuid + R"(")";

// Pins the border between Required and the checks after it. An empty paymentUuid stops at
// Required, while three spaces pass it, are trimmed to nothing and fail IsNotEmpty with its own
// message. An empty optional uuid is accepted, matching a new step. The date 2026-02-30 has the
// right shape but names no real day, so the date check has to know the calendar.
TEST(PaymentRulesTest, StepBody) {
  struct Case {
    std::string body, want;
  } cases[] = {
      {"{" + kP + R"(,"amount":100})", ""},
      {R"({"paymentUuid":"","amount":100})", "paymentUuid is required"},
      {R"({"amount":100})", "paymentUuid is required"},
      {R"({"paymentUuid":"   "})", "The payment is required"},
      {R"({"paymentUuid":"nope"})", "Payment UUID must be a valid UUID"},
      {"{" + kP + R"(,"uuid":"nope"})", "UUID must be a valid UUID"},
      {"{" + kP + R"(,"uuid":""})", ""},
      {"{" + kP + R"(,"paymentMethod":" CARD "})", ""},
      {"{" + kP + R"(,"paymentMethod":"Tiers_Payant"})", ""},
      {"{" + kP + R"(,"paymentMethod":"bitcoin"})",
       "The payment method must be cash, card, cheque, virement or tiers_payant"},
      {"{" + kP + R"(,"paymentDate":" 2026-03-04 "})", ""},
      {"{" + kP + R"(,"paymentDate":"04/03/2026"})", "Payment date must be a valid date"},
      {"{" + kP + R"(,"paymentDate":"2026-02-30"})", "Payment date must be a valid date"},
      {"{" + kP + R"(,"notes":")" + Repeat("a", 500) + R"("})", ""},
      {"{" + kP + R"(,"notes":")" + Repeat("\xC3\xA9", 500) + R"("})", ""},
      {"{" + kP + R"(,"notes":")" + Repeat("a", 501) + R"("})",
       "Notes must be at most 500 characters"},
      {"{" + kP + R"(,"amount":"100"})", "decode: "},
  };
  for (const auto& c : cases) {
    const std::string got =
        FirstRuleError<UpsertPaymentTransactionRequest>(c.body, UpsertPaymentTransactionRules());
    // The rest of a decode message is the parser's wording, so only the prefix is compared.
    if (c.want == "decode: ") {
      EXPECT_TRUE(got.starts_with("decode: ")) << c.body << " -> " << got;
    } else {
      // The body is cut to 120 bytes so that a failing case with 500 characters of notes stays
      // readable.
      EXPECT_EQ(got, c.want) << c.body.substr(0, 120);
    }
  }
}

// An amount of 0 counts as missing, while -5 satisfies both Required and the number check. A blank
// claim status has no IsNotEmpty rule, so it passes Required, is trimmed to nothing and gets the
// list's message instead.
TEST(PaymentRulesTest, AdjustmentAndClaimBodies) {
  const std::string method_error =
      "The refund method must be cash, card, cheque, virement or tiers_payant";
  // The table name stands in for the request type, which is a template argument and cannot be kept
  // in a case.
  struct Case {
    const char* table;
    std::string body, want;
  } cases[] = {
      {"discount", R"({"amount":100,"reason":"fidèle"})", ""},
      {"discount", R"({"amount":0,"reason":"x"})", "amount is required"},
      {"discount", R"({"amount":-5,"reason":"x"})", ""},  // the service refuses it
      {"discount", R"({"amount":100})", "reason is required"},
      {"discount", R"({"amount":100,"reason":"   "})", "A reason is required for a discount"},
      {"discount", R"({"amount":100,"reason":")" + Repeat("a", 300) + R"("})", ""},
      {"discount", R"({"amount":100,"reason":")" + Repeat("a", 301) + R"("})",
       "The reason must be at most 300 characters"},
      {"discount", R"({"amount":100,"reason":"x","refundMethod":"Cash"})", ""},
      {"discount", R"({"amount":100,"reason":"x","refundMethod":"gold"})", method_error},
      {"convention", R"({"conventionUuid":")" + std::string(kPayUuid) + R"("})", ""},
      {"convention", R"({"conventionUuid":""})", "conventionUuid is required"},
      {"convention", R"({"conventionUuid":"  "})", "The convention is required"},
      {"convention", R"({"conventionUuid":"x"})", "Convention UUID must be a valid UUID"},
      {"convention",
       R"({"conventionUuid":")" + std::string(kPayUuid) + R"(","refundMethod":"gold"})",
       method_error},
      {"claim", R"({"insurerClaimStatus":" SUBMITTED "})", ""},
      {"claim", R"({})", "insurerClaimStatus is required"},
      {"claim", R"({"insurerClaimStatus":""})", "insurerClaimStatus is required"},
      {"claim", R"({"insurerClaimStatus":"  "})",
       "The claim status must be not_submitted, submitted, accepted, rejected or paid"},
      {"claim", R"({"insurerClaimStatus":"lost"})",
       "The claim status must be not_submitted, submitted, accepted, rejected or paid"},
      {"claim",
       R"({"insurerClaimStatus":"paid","insurerClaimReference":")" + Repeat("a", 100) + R"("})",
       ""},
      {"claim",
       R"({"insurerClaimStatus":"paid","insurerClaimReference":")" + Repeat("a", 101) + R"("})",
       "The claim reference must be at most 100 characters"},
  };
  for (const auto& c : cases) {
    // Copied into a std::string so that the comparisons below look at the text and not at
    // pointers.
    const std::string table = c.table;
    std::string got;
    if (table == "discount") {
      got = FirstRuleError<ApplyDiscountRequest>(c.body, ApplyDiscountRules());
    } else if (table == "convention") {
      got = FirstRuleError<ApplyConventionRequest>(c.body, ApplyConventionRules());
    } else {
      // Any name other than the two above lands here, so a new table needs its own branch or its
      // cases run against the claim rules.
      got = FirstRuleError<UpdateInsurerClaimRequest>(c.body, UpdateInsurerClaimRules());
    }
    EXPECT_EQ(got, c.want) << table << ": " << c.body.substr(0, 120);
  }
}

// Each listed value starts with stray spaces or capitals and must end up in its list's spelling,
// while the free text beside it keeps its spaces and capitals.
TEST(PaymentRulesTest, ListedValuesAreStoredAsCheckedAndFreeTextAsSent) {
  UpsertPaymentTransactionRequest step;
  step.payment_uuid = kPayUuid;
  step.payment_method = " CARD ";
  step.payment_date = " 2026-03-04 ";
  step.notes = "  Reçu N°12  ";
  NormalizeListedValues(step);
  EXPECT_EQ(step.payment_method, "card");
  EXPECT_EQ(step.payment_date, "2026-03-04");
  EXPECT_EQ(step.notes, "  Reçu N°12  ");

  UpsertPaymentTransactionRequest bare;
  NormalizeListedValues(bare);  // absent stays absent: an edit keeps the stored value
  EXPECT_EQ(bare.payment_method, std::nullopt);
  EXPECT_EQ(bare.payment_date, std::nullopt);

  // Filled by position, in the order the fields are declared: reference, then status. Reordering
  // the record's fields would change what this line sets.
  UpdateInsurerClaimRequest claim{std::string(" Ref-1 "), " Accepted"};
  NormalizeListedValues(claim);
  EXPECT_EQ(claim.insurer_claim_status, "accepted");
  EXPECT_EQ(claim.insurer_claim_reference, " Ref-1 ");

  // By position again: amount, reason, confirmation, refund method. Here the stray space trails,
  // so trimming is tested at both ends across the cases.
  ApplyDiscountRequest discount{100, " Fidèle ", true, std::string("Virement ")};
  NormalizeListedValues(discount);
  EXPECT_EQ(discount.refund_method, "virement");
  EXPECT_EQ(discount.reason, " Fidèle ");

  ApplyConventionRequest convention{kPayUuid, true, std::string(" TIERS_PAYANT")};
  NormalizeListedValues(convention);
  EXPECT_EQ(convention.refund_method, "tiers_payant");
}

}  // namespace
}  // namespace norvessa::routes::payments
