/*
 * Requests are forwarded to the service once their path UUID has passed WithPaymentUUID and their
 * body has passed CheckPaymentBody; a refusal by either becomes the answer. Where a method has
 * both, the path is checked first, so a bad UUID hides any fault in the body. The list and the
 * revenue summary go straight through, and their day values are parsed by the service.
 */
#include "routes/payments/controllers.h"

#include <utility>

#include "core/helpers/body_map.h"
#include "core/helpers/response.h"
#include "core/helpers/validate_uuid.h"
#include "routes/payments/validations.h"

namespace norvessa::routes::payments {

namespace {

// The body's check: the record's body map against the table. The service then gets the
// record as sent, apart from the values the rules compared with a list (and a step's day),
// which take the form the rules compared.
template <class Request>
Status CheckPaymentBody(Request& request, const validator::Rules& rules) {
  // The rules run on a separate map built from the request, so the check itself leaves the record
  // untouched.
  Json body = helpers::BuildBodyMap(request);
  NV_RETURN_IF_ERROR(validator::Validate(body, rules));
  // Reached only when the rules have accepted the body. The request is a reference to the caller's
  // own copy, so the service call that follows sees the normalized values.
  NormalizeListedValues(request);
  return Ok();
}

// A path UUID's check, then the call.
template <class Call>
auto WithPaymentUUID(std::string_view uuid, Call call) -> decltype(call()) {
  using Answer = decltype(call());
  if (auto st = helpers::ValidateUUID(uuid); !st) {
    // Reading the type of the data member recovers T from Envelope<T>, so the refusal has the same
    // type the call would have returned.
    return helpers::Invalid<decltype(Answer::data)>(st.error());
  }
  // The call captured the caller's view, so the service gets the UUID exactly as it was sent, not
  // a trimmed or rewritten form.
  return call();
}

}  // namespace

// A macro because it has to return from the function it stands in. Inside a lambda that is the
// lambda, whose answer WithPaymentUUID then hands on. It expands to a bare if, so use it as a
// statement of its own, after the request has become a modifiable copy.
#define NV_CHECK_PAYMENT_BODY_(request, rules, Type) \
  if (auto st = CheckPaymentBody(request, rules); !st) return helpers::Invalid<Type>(st.error())

Envelope<PaymentListResponse> PaymentController::ListPayments(const ListPaymentsRequest& request) {
  return service_.ListPayments(request);
}

Envelope<RevenueSummary> PaymentController::GetRevenueSummary(std::string_view day) {
  // An empty day is not refused here: the service reads it as today.
  return service_.GetRevenueSummary(day);
}

Envelope<Payment> PaymentController::GetPaymentByUUID(std::string_view uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.GetPaymentByUUID(uuid); });
}

Envelope<std::vector<PaymentTransaction>> PaymentController::ListPaymentTransactions(
    std::string_view uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.ListPaymentTransactions(uuid); });
}

Envelope<std::vector<PaymentRevision>> PaymentController::ListPaymentRevisions(
    std::string_view uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.ListPaymentRevisions(uuid); });
}

Envelope<PrintHistoryResponse> PaymentController::GetPaymentPrintHistory(std::string_view uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.GetPaymentPrintHistory(uuid); });
}

Envelope<std::vector<EligibleConvention>> PaymentController::ListEligibleConventionsForPayment(
    std::string_view uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.ListEligibleConventionsForPayment(uuid); });
}

Envelope<ApplyConventionResponse> PaymentController::ApplyConventionToPayment(
    std::string_view uuid, ApplyConventionRequest request, std::string_view actor_uuid) {
  // The return type is written out because the macro adds a second return, and WithPaymentUUID
  // takes its own answer type from this one.
  return WithPaymentUUID(uuid, [&]() -> Envelope<ApplyConventionResponse> {
    NV_CHECK_PAYMENT_BODY_(request, ApplyConventionRules(), ApplyConventionResponse);
    // A confirm_refund that was not sent counts as false, so a refund is confirmed only by an
    // explicit true.
    return helpers::Respond(service_.ApplyConventionToPayment(
        uuid, request.convention_uuid, request.confirm_refund.value_or(false),
        request.refund_method, actor_uuid));
  });
}

Envelope<Payment> PaymentController::UpdateInsurerClaim(std::string_view uuid,
                                                        UpdateInsurerClaimRequest request,
                                                        std::string_view actor_uuid) {
  return WithPaymentUUID(uuid, [&]() -> Envelope<Payment> {
    NV_CHECK_PAYMENT_BODY_(request, UpdateInsurerClaimRules(), Payment);
    return helpers::Respond(service_.UpdateInsurerClaim(uuid, request, actor_uuid));
  });
}

Envelope<Payment> PaymentController::RemoveConventionFromPayment(std::string_view uuid,
                                                                 std::string_view actor_uuid) {
  return WithPaymentUUID(uuid,
                         [&] { return service_.RemoveConventionFromPayment(uuid, actor_uuid); });
}

Envelope<ApplyDiscountResponse> PaymentController::ApplyDiscountToPayment(
    std::string_view uuid, ApplyDiscountRequest request, std::string_view actor_uuid) {
  return WithPaymentUUID(uuid, [&]() -> Envelope<ApplyDiscountResponse> {
    NV_CHECK_PAYMENT_BODY_(request, ApplyDiscountRules(), ApplyDiscountResponse);
    // The amount goes last, after the actor, unlike its place in the request; keep the order in
    // step with the service's signature.
    return helpers::Respond(service_.ApplyDiscountToPayment(
        uuid, request.reason, request.confirm_refund.value_or(false), request.refund_method,
        actor_uuid, request.amount));
  });
}

Envelope<Payment> PaymentController::RemoveDiscountFromPayment(std::string_view uuid,
                                                               std::string_view actor_uuid) {
  return WithPaymentUUID(uuid,
                         [&] { return service_.RemoveDiscountFromPayment(uuid, actor_uuid); });
}

Envelope<PaymentTransaction> PaymentController::UpsertPaymentTransaction(
    UpsertPaymentTransactionRequest request, std::string_view actor_uuid) {
  // There is no path value here, so the body's rules are the only check before the service.
  NV_CHECK_PAYMENT_BODY_(request, UpsertPaymentTransactionRules(), PaymentTransaction);
  return helpers::Respond(service_.UpsertPaymentTransaction(request, actor_uuid));
}

Envelope<PaymentTransaction> PaymentController::RefundPaymentTransaction(
    std::string_view uuid, std::string_view actor_uuid) {
  // The check looks at the UUID's form alone; whether a matching row exists is left for the
  // service to find out.
  return WithPaymentUUID(uuid, [&] { return service_.RefundPaymentTransaction(uuid, actor_uuid); });
}

Envelope<PaymentTransaction> PaymentController::DeletePaymentTransaction(
    std::string_view uuid, std::string_view actor_uuid) {
  return WithPaymentUUID(uuid, [&] { return service_.DeletePaymentTransaction(uuid, actor_uuid); });
}

#undef NV_CHECK_PAYMENT_BODY_

}  // namespace norvessa::routes::payments
