/*
 * Builds the list of kinds a sync round works through, sorted by place with at most one entry per
 * place. EntryFor fills an entry from a kind's description and its label, and the caller may
 * adjust it before Add checks and inserts it. Entries point at the kind rather than copy it, so
 * the kind must outlive the registry.
 */
#include "modules/sync/kind_registry.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace norvessa::sync {
namespace {

// At the place less one; three words in messages differ from the batch keys.
constexpr std::array<KindLabel, wire::kKinds.size()> kLabels{{
    {"Uploads", "uploads"},
    {"Employees", "employees"},
    {"Services", "services"},
    {"Conventions", "conventions"},
    {"Practitioners", "practitioners"},
    {"Patients", "patients"},
    {"Appointments", "appointments"},
    {"Consultations", "consultations"},
    {"PatientAllergies", "patientAllergies"},
    {"PatientConditions", "patientConditions"},
    {"PatientEmergencyContacts", "patientEmergencyContacts"},
    {"PatientMedicalHistory", "patientMedicalHistory"},
    {"PatientVaccinations", "patientVaccinations"},
    {"Waitlist", "waitlist"},
    {"StaffSchedules", "staffSchedules"},
    {"DocumentTemplates", "documentTemplates"},
    {"ConventionServices", "conventionServices"},
    {"ServiceComponents", "serviceComponents"},
    {"RoleNavAccess", "roleNavAccess"},
    {"VisitServices", "visitServices"},
    {"Prescriptions", "prescriptions"},
    {"LabRequests", "labRequests"},
    {"Documents", "documents"},
    {"PatientConventionEnrollments", "patientConventionEnrollments"},
    {"ConsultationAttachments", "consultationAttachments"},
    {"PatientMedications", "patientMedications"},
    {"LabRequestItems", "labRequestItems"},
    {"Payments", "payments"},
    {"PaymentRevisions", "payment revisions"},
    {"Drugs", "drugs"},
    {"PrescriptionItems", "prescriptionItems"},
    {"PractitionerDrugFavorites", "practitionerDrugFavorites"},
    {"PractitionerDrugUsage", "practitionerDrugUsage"},
    {"PaymentTransactions", "payment transactions"},
    {"PaymentLineItems", "paymentLineItems"},
    {"Notifications", "notifications"},
    {"SyncDeletions", "syncDeletions"},
}};

}  // namespace

// The index is the place less one, so a label row out of order would name the wrong kind without
// any error.
const KindLabel& LabelOf(const wire::Kind& kind) { return kLabels[wire::IndexOf(kind)]; }

KindEntry EntryFor(const wire::Kind& kind, KindOps ops) {
  const KindLabel& label = LabelOf(kind);
  KindEntry e;
  e.kind = &kind;
  e.stem = label.stem;
  e.message_name = label.message_name;
  e.cursor_key = kind.entity_type;
  // A kind that is not pulled can pass Add without pull operations. The pushes flag keeps its
  // default of true, so push operations are required unless the caller clears it.
  e.pulls = kind.pulled;
  e.ops = std::move(ops);
  return e;
}

Status KindRegistry::Add(KindEntry entry) {
  if (entry.kind == nullptr) return Fail(MakeError("a sync kind needs its place"));
  const bool complete = (!entry.pushes || (entry.ops.prepare_push && entry.ops.apply_push)) &&
                        (!entry.pulls || (entry.ops.prepare_pull && entry.ops.apply_pull));
  if (!complete) {
    return Fail(MakeError(fmt::format("sync kind {} lacks an operation", entry.kind->push_key)));
  }
  // Finds the first entry at or after the new place. With places 1, 3 and 7 held, adding 5 stops
  // at 7 and goes in before it; adding 3 stops at 3 and is refused.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), entry.kind->place,
                             [](const KindEntry& e, int place) { return e.kind->place < place; });
  if (at != entries_.end() && at->kind->place == entry.kind->place) {
    return Fail(MakeError(fmt::format("sync kind {} registered twice", entry.kind->push_key)));
  }
  entries_.insert(at, std::move(entry));
  return Ok();
}

// The pointer leads into the vector, so a later Add can leave it dangling or on another entry.
const KindEntry* KindRegistry::Find(const wire::Kind& kind) const {
  for (const auto& e : entries_) {
    if (e.kind->place == kind.place) return &e;
  }
  return nullptr;
}

}  // namespace norvessa::sync
