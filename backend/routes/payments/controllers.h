/*
 * Each method stands for one call on the service and keeps nothing between calls. Request bodies
 * are taken by value because their check rewrites listed values in place before the service reads
 * them, while the list's filters are only read and come by const reference.
 */
#pragma once

// PaymentController: checks what a request brings (the UUID form of a path value, a rule
// table for a body) and calls the service. No HTTP types here; every method answers an
// envelope, a refused check without calling the service.

#include <string_view>
#include <vector>

#include "routes/payments/services.h"

namespace norvessa::routes::payments {

class PaymentController {
 public:
  explicit PaymentController(PaymentService& service) : service_(service) {}

  // No check is made before the call: the service replaces a page or page size below 1 and refuses
  // a day it cannot parse.
  Envelope<PaymentListResponse> ListPayments(const ListPaymentsRequest& request);
  // An empty day means today by the service's clock; a malformed one comes back as a failed
  // envelope.
  Envelope<RevenueSummary> GetRevenueSummary(std::string_view day);
  Envelope<Payment> GetPaymentByUUID(std::string_view uuid);
  Envelope<std::vector<PaymentTransaction>> ListPaymentTransactions(std::string_view uuid);
  Envelope<std::vector<PaymentRevision>> ListPaymentRevisions(std::string_view uuid);
  Envelope<PrintHistoryResponse> GetPaymentPrintHistory(std::string_view uuid);
  Envelope<std::vector<EligibleConvention>> ListEligibleConventionsForPayment(
      std::string_view uuid);

  // In the methods that take an actor, that UUID is passed on as given; only the path value and
  // the body are checked.
  Envelope<ApplyConventionResponse> ApplyConventionToPayment(std::string_view uuid,
                                                             ApplyConventionRequest request,
                                                             std::string_view actor_uuid);
  Envelope<Payment> UpdateInsurerClaim(std::string_view uuid, UpdateInsurerClaimRequest request,
                                       std::string_view actor_uuid);
  Envelope<Payment> RemoveConventionFromPayment(std::string_view uuid, std::string_view actor_uuid);
  Envelope<ApplyDiscountResponse> ApplyDiscountToPayment(std::string_view uuid,
                                                         ApplyDiscountRequest request,
                                                         std::string_view actor_uuid);
  Envelope<Payment> RemoveDiscountFromPayment(std::string_view uuid, std::string_view actor_uuid);

  // The row is described by the body alone, so there is no path UUID to refuse.
  Envelope<PaymentTransaction> UpsertPaymentTransaction(UpsertPaymentTransactionRequest request,
                                                        std::string_view actor_uuid);
  Envelope<PaymentTransaction> RefundPaymentTransaction(std::string_view uuid,
                                                        std::string_view actor_uuid);
  Envelope<PaymentTransaction> DeletePaymentTransaction(std::string_view uuid,
                                                        std::string_view actor_uuid);

 private:
  // Borrowed, not owned: the service must outlive the controller.
  PaymentService& service_;
};

}  // namespace norvessa::routes::payments
