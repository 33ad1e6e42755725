#pragma once

// Rule tables of the payments domain, and the stored form of the values they check against
// a fixed list.

#include "core/validator/validator.h"
#include "routes/payments/types.h"

namespace norvessa::routes::payments {

const validator::Rules& UpsertPaymentTransactionRules();
const validator::Rules& UpdateInsurerClaimRules();
const validator::Rules& ApplyDiscountRules();
const validator::Rules& ApplyConventionRules();

// A value that passed a fixed-list check after its rule's transforms is stored as the rule
// compared it (" CARD" is stored "card"), so the method totals and the claim lists never
// meet two spellings of one value; a step's day is stored trimmed, as its rule read it, so
// it falls inside the revenue windows. Free text keeps what was sent. Call after the rules
// passed.
void NormalizeListedValues(UpsertPaymentTransactionRequest& request);
void NormalizeListedValues(UpdateInsurerClaimRequest& request);
void NormalizeListedValues(ApplyDiscountRequest& request);
void NormalizeListedValues(ApplyConventionRequest& request);

}  // namespace norvessa::routes::payments
