/*
 * Binds each reviewable kind to its compared fields and its row conversion, and turns an entity
 * type known only at run time into a compile-time kind. A caller passes a functor to
 * VisitReviewableKind, which tries the kinds in turn and runs the functor with the matching one as
 * template argument. The named functions below do no work of their own: each picks the kind for
 * the shared reader or comparer templates, so behaviour common to the kinds is changed in those
 * templates and not here.
 */
#pragma once

// The reviewable kinds: the kinds whose conflicts keep both copies and raise a flag, which a
// user can compare field by field and resolve either way. A kind joins with its
// ReviewTraits (its compared fields and its push conversion) and one line in
// VisitReviewableKind.

#include <string_view>

#include "modules/sync/conflict_diff.h"
#include "modules/sync/kinds/appointments.h"
#include "modules/sync/kinds/consultations.h"
#include "modules/sync/kinds/patients.h"
#include "modules/sync/kinds/payment_transactions.h"
#include "modules/sync/kinds/payments.h"

namespace norvessa::sync {

// The specialisations stand before the functions that use these kinds, because C++ requires an
// explicit specialisation to be declared before anything would instantiate the general template
// for the same kind.
template <>
struct ReviewTraits<kinds::Patients> {
  // A reference to the shared field table and not a copy, so the compared fields are edited in one
  // place.
  static constexpr const auto& kFields = kPatientFields;
  static wire::PatientRow ToRow(const models::Patient& row) { return patientToRow(row); }
};

template <>
struct ReviewTraits<kinds::Appointments> {
  static constexpr const auto& kFields = kAppointmentFields;
  static wire::AppointmentRow ToRow(const models::Appointment& row) {
    return appointmentToRow(row);
  }
};

template <>
struct ReviewTraits<kinds::Consultations> {
  static constexpr const auto& kFields = kConsultationFields;
  static wire::ConsultationRow ToRow(const models::Consultation& row) {
    return consultationToRow(row);
  }
};

template <>
struct ReviewTraits<kinds::Payments> {
  static constexpr const auto& kFields = kPaymentFields;
  static wire::PaymentRow ToRow(const models::Payment& row) { return paymentToRow(row); }
};

// Transactions are a kind of their own beside payments, with a separate field table and wire row,
// so a field added to one is not compared for the other.
template <>
struct ReviewTraits<kinds::PaymentTransactions> {
  static constexpr const auto& kFields = kPaymentTransactionFields;
  static wire::PaymentTransactionRow ToRow(const models::PaymentTransaction& row) {
    return paymentTransactionToRow(row);
  }
};

namespace review_detail {
// Tests one kind and runs the functor on a match. The functor comes as an lvalue reference so that
// the same object, with any state it gathers, serves each attempt in the chain.
template <class Kind, class F>
bool VisitIf(std::string_view entity_type, F& f) {
  if (KindTraits<Kind>::kKind->entity_type != entity_type) return false;
  f.template operator()<Kind>();
  return true;
}
}  // namespace review_detail

// Calls `f.template operator()<Kind>()` for the reviewable kind whose entity type is
// `entity_type`; false, calling nothing, for any other type.
template <class F>
bool VisitReviewableKind(std::string_view entity_type, F&& f) {
  using review_detail::VisitIf;
  // The || chain stops at the first match, so the functor runs at most once. For an appointment's
  // entity type the patients test gives false, the appointments test calls the functor and gives
  // true, and the other three are not evaluated. A kind left out of this chain is reported as not
  // reviewable even if it has its traits.
  return VisitIf<kinds::Patients>(entity_type, f) || VisitIf<kinds::Appointments>(entity_type, f) ||
         VisitIf<kinds::Consultations>(entity_type, f) || VisitIf<kinds::Payments>(entity_type, f) ||
         VisitIf<kinds::PaymentTransactions>(entity_type, f);
}

// The readers and comparers under the names the review speaks of.
inline Result<wire::PatientRow> discardedPatientRow(std::string_view kept_source,
                                                    std::string_view data) {
  // Both arguments are string views, so swapping the source and the data would still compile; the
  // order is the source first in all of these readers.
  return DiscardedRow<kinds::Patients>(kept_source, data);
}
inline Result<wire::PatientRow> keptPatientRow(std::string_view kept_source,
                                               std::string_view data) {
  return KeptRow<kinds::Patients>(kept_source, data);
}
inline Result<wire::AppointmentRow> discardedAppointmentRow(std::string_view kept_source,
                                                            std::string_view data) {
  return DiscardedRow<kinds::Appointments>(kept_source, data);
}
inline Result<wire::AppointmentRow> keptAppointmentRow(std::string_view kept_source,
                                                       std::string_view data) {
  return KeptRow<kinds::Appointments>(kept_source, data);
}
inline Result<wire::ConsultationRow> discardedConsultationRow(std::string_view kept_source,
                                                              std::string_view data) {
  return DiscardedRow<kinds::Consultations>(kept_source, data);
}
inline Result<wire::ConsultationRow> keptConsultationRow(std::string_view kept_source,
                                                         std::string_view data) {
  return KeptRow<kinds::Consultations>(kept_source, data);
}
inline Result<wire::PaymentRow> discardedPaymentRow(std::string_view kept_source,
                                                    std::string_view data) {
  return DiscardedRow<kinds::Payments>(kept_source, data);
}
inline Result<wire::PaymentRow> keptPaymentRow(std::string_view kept_source,
                                               std::string_view data) {
  return KeptRow<kinds::Payments>(kept_source, data);
}
inline Result<wire::PaymentTransactionRow> discardedPaymentTransactionRow(
    std::string_view kept_source, std::string_view data) {
  return DiscardedRow<kinds::PaymentTransactions>(kept_source, data);
}
inline Result<wire::PaymentTransactionRow> keptPaymentTransactionRow(std::string_view kept_source,
                                                                     std::string_view data) {
  return KeptRow<kinds::PaymentTransactions>(kept_source, data);
}
inline std::vector<FieldChange> diffPatientRows(const wire::PatientRow& local,
                                                const wire::PatientRow& cloud) {
  // Local and cloud rows have the same type, so the compiler cannot catch them exchanged; the
  // local one goes first in each comparer.
  return DiffRows<kinds::Patients>(local, cloud);
}
inline std::vector<FieldChange> diffAppointmentRows(const wire::AppointmentRow& local,
                                                    const wire::AppointmentRow& cloud) {
  return DiffRows<kinds::Appointments>(local, cloud);
}
inline std::vector<FieldChange> diffConsultationRows(const wire::ConsultationRow& local,
                                                     const wire::ConsultationRow& cloud) {
  return DiffRows<kinds::Consultations>(local, cloud);
}

inline std::vector<FieldChange> diffPaymentRows(const wire::PaymentRow& local,
                                                const wire::PaymentRow& cloud) {
  return DiffRows<kinds::Payments>(local, cloud);
}
inline std::vector<FieldChange> diffPaymentTransactionRows(
    const wire::PaymentTransactionRow& local, const wire::PaymentTransactionRow& cloud) {
  return DiffRows<kinds::PaymentTransactions>(local, cloud);
}

}  // namespace norvessa::sync
