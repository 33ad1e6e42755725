/*
 * Builds the checks a payments request body must pass and rewrites the listed values of a decoded
 * request into the form those checks compared. Each rule runs its transforms first and then its
 * checks, every check paired with the message a client gets back. The rules judge the body map, so
 * the request record still holds the text as sent; the normalizers then repeat the same transforms
 * on the record itself. A change to a listed field's transforms has to be made in both places, or
 * the stored value stops matching the checked one.
 */
#include "routes/payments/validations.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvessa::routes::payments {

namespace {

using validator::IsDate;
using validator::IsIn;
using validator::IsNotEmpty;
using validator::IsNumber;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::ToLower;
using validator::Trim;
using validator::ValidationOption;

// Lower case throughout, because both rules that use the list run ToLower first and an entry with
// a capital could never match. Both messages spell the list out, so they change with it.
const std::vector<Json> kPaymentMethods = {"cash", "card", "cheque", "virement", "tiers_payant"};

ValidationOption RefundMethodRule() {
  return Optional("refundMethod", {Trim, ToLower},
                  {{IsIn(kPaymentMethods),
                    "The refund method must be cash, card, cheque, virement or tiers_payant"}});
}

// The value as its rule's transforms leave it.
void Transformed(std::string& value, bool lower) {
  // An empty value stays empty, which keeps it distinct from an absent one.
  if (value.empty()) return;
  // The validator's own transforms work on Json, so the text is wrapped, changed and unwrapped: "
  // CARD" becomes "CARD", then "card".
  Json v = Trim(Json(value));
  if (lower) v = ToLower(v);
  value = v.get<std::string>();
}
void Transformed(std::optional<std::string>& value, bool lower) {
  if (value) Transformed(*value, lower);
}

}  // namespace

// The table is built on the first call and shared by later ones. The amount has no rule here.
const Rules& UpsertPaymentTransactionRules() {
  static const Rules kRules = {
      Optional("uuid", {Trim}, {{IsUUID, "UUID must be a valid UUID"}}),
      Required(
          "paymentUuid", {Trim},
          {{IsNotEmpty, "The payment is required"}, {IsUUID, "Payment UUID must be a valid UUID"}}),
      Optional("paymentMethod", {Trim, ToLower},
               {{IsIn(kPaymentMethods),
                 "The payment method must be cash, card, cheque, virement or tiers_payant"}}),
      Optional("paymentDate", {Trim}, {{IsDate, "Payment date must be a valid date"}}),
      Optional("notes", {Trim}, {{MaxLength(500), "Notes must be at most 500 characters"}}),
  };
  return kRules;
}

const Rules& UpdateInsurerClaimRules() {
  static const Rules kRules = {
      Optional("insurerClaimReference", {Trim},
               {{MaxLength(100), "The claim reference must be at most 100 characters"}}),
      Required("insurerClaimStatus", {Trim, ToLower},
               {{IsIn({"not_submitted", "submitted", "accepted", "rejected", "paid"}),
                 "The claim status must be not_submitted, submitted, accepted, rejected or "
                 "paid"}}),
  };
  return kRules;
}

// Only the type of the amount is checked here; a negative number passes.
const Rules& ApplyDiscountRules() {
  static const Rules kRules = {
      Required("amount", {}, {{IsNumber, "The discount amount must be a number"}}),
      Required("reason", {Trim},
               {{IsNotEmpty, "A reason is required for a discount"},
                {MaxLength(300), "The reason must be at most 300 characters"}}),
      RefundMethodRule(),
  };
  return kRules;
}

const Rules& ApplyConventionRules() {
  static const Rules kRules = {
      Required("conventionUuid", {Trim},
               {{IsNotEmpty, "The convention is required"},
                {IsUUID, "Convention UUID must be a valid UUID"}}),
      RefundMethodRule(),
  };
  return kRules;
}

void NormalizeListedValues(UpsertPaymentTransactionRequest& request) {
  Transformed(request.payment_method, /*lower=*/true);
  Transformed(request.payment_date, /*lower=*/false);
}

void NormalizeListedValues(UpdateInsurerClaimRequest& request) {
  Transformed(request.insurer_claim_status, /*lower=*/true);
}

void NormalizeListedValues(ApplyDiscountRequest& request) {
  Transformed(request.refund_method, /*lower=*/true);
}

void NormalizeListedValues(ApplyConventionRequest& request) {
  Transformed(request.refund_method, /*lower=*/true);
}

}  // namespace norvessa::routes::payments
