/*
 * Holds the fixed table of synchronised kinds and a lookup from a batch key to its entry. One row
 * gathers what differs between kinds, so code that handles them can read the row instead of
 * branching on names. Places run from 1 to 37 in array order, with rows that others refer to
 * placed earlier: patients (6) before appointments (7), lab requests (22) before their items (27).
 * The table is constexpr, so lookups work at compile time as well as at run time and hand out
 * pointers that stay valid for the whole program.
 */
#pragma once

// The synchronised kinds, one list for the stations, the cloud service and the cloud restore:
// a kind's place in the round, its local table (the entity type), its key in the four halves
// of the batch, the key of its rows in a pull answer, the wire record's time key that decides
// between two copies, whether a stored row never changes, whether the batch pulls it, and
// its restore read (path and answer key; none for payment revisions and deletion records).

#include <array>
#include <string_view>

namespace norvessa::sync::wire {

// An aggregate filled by position. Neighbouring members share a type, so swapping two of the texts
// or the two flags in an entry still compiles and silently changes how that kind is handled.
struct Kind {
  // Equals the array index plus one: uploads is index 0 and place 1. Inserting a kind in the
  // middle means renumbering the entries after it to keep that true.
  int place;
  // The snake_case table name, which cannot be turned into the batch key by changing case alone:
  // "payments" goes with "invoices".
  std::string_view entity_type;
  // Has to be unique, since KindOfPushKey stops at the first match, and has to match the key used
  // in the decoder table.
  std::string_view push_key;
  // Practitioners too are pulled: records that name one made on another station need it.
  std::string_view answer_key;
  // Must name a key that the kind's wire record really has. Every append-only kind uses
  // "createdAt".
  std::string_view time_key;  // "updatedAt" or "createdAt"
  // Not the same as having "createdAt" for time key: syncDeletions uses "createdAt" and is still
  // false here.
  bool append_only;
  // True for all 37 entries at present.
  bool pulled;
  // Written out because it does not follow from the other names: payment_line_items is restored
  // from a path with invoice-line-items. Test for empty before building a request, as
  // paymentRevisions and syncDeletions have none.
  std::string_view restore_path;  // empty: never restored
  // Equal to answer_key wherever restore_path is set, and empty together with it.
  std::string_view restore_answer_key;
};

// The size is spelled out, so a 38th entry fails to compile until the number is raised. Raising it
// without adding an entry does compile: the last Kind is then zeroed, with place 0 and empty
// texts, and a search for the empty key would find it. Being inline, the array is one object
// across all source files, so pointers to its entries can be compared between them.
inline constexpr std::array<Kind, 37> kKinds{{
    {1, "uploads", "uploads", "uploads", "updatedAt", false, true,
     "/v1/clinics/sync/uploads/restore", "uploads"},
    {2, "employees", "employees", "employees", "updatedAt", false, true,
     "/v1/clinics/sync/employees/restore", "employees"},
    {3, "services", "services", "services", "updatedAt", false, true,
     "/v1/clinics/sync/services/restore", "services"},
    {4, "conventions", "conventions", "conventions", "updatedAt", false, true,
     "/v1/clinics/sync/conventions/restore", "conventions"},
    {5, "practitioners", "practitioners", "practitioners", "updatedAt", false, true,
     "/v1/clinics/sync/practitioners/restore", "practitioners"},
    {6, "patients", "patients", "patients", "updatedAt", false, true,
     "/v1/clinics/sync/patients/restore", "patients"},
    {7, "appointments", "appointments", "appointments", "updatedAt", false, true,
     "/v1/clinics/sync/appointments/restore", "appointments"},
    {8, "consultations", "consultations", "consultations", "updatedAt", false, true,
     "/v1/clinics/sync/consultations/restore", "consultations"},
    {9, "patient_allergies", "patientAllergies", "allergies", "updatedAt", false, true,
     "/v1/clinics/sync/patient-allergies/restore", "allergies"},
    {10, "patient_conditions", "patientConditions", "conditions", "updatedAt", false, true,
     "/v1/clinics/sync/patient-conditions/restore", "conditions"},
    {11, "patient_emergency_contacts", "patientEmergencyContacts", "emergencyContacts", "updatedAt",
     false, true, "/v1/clinics/sync/patient-emergency-contacts/restore", "emergencyContacts"},
    {12, "patient_medical_history", "patientMedicalHistory", "medicalHistory", "updatedAt", false,
     true, "/v1/clinics/sync/patient-medical-history/restore", "medicalHistory"},
    {13, "patient_vaccinations", "patientVaccinations", "vaccinations", "updatedAt", false, true,
     "/v1/clinics/sync/patient-vaccinations/restore", "vaccinations"},
    {14, "waitlist", "waitlist", "waitlist", "updatedAt", false, true,
     "/v1/clinics/sync/waitlist/restore", "waitlist"},
    {15, "staff_schedules", "staffSchedules", "schedules", "updatedAt", false, true,
     "/v1/clinics/sync/staff-schedules/restore", "schedules"},
    {16, "document_templates", "documentTemplates", "templates", "updatedAt", false, true,
     "/v1/clinics/sync/document-templates/restore", "templates"},
    {17, "convention_services", "conventionServices", "conventionServices", "createdAt", true, true,
     "/v1/clinics/sync/convention-services/restore", "conventionServices"},
    {18, "service_components", "serviceComponents", "serviceComponents", "createdAt", true, true,
     "/v1/clinics/sync/service-components/restore", "serviceComponents"},
    {19, "role_nav_access", "roleNavAccess", "roleNavAccess", "createdAt", true, true,
     "/v1/clinics/sync/role-nav-access/restore", "roleNavAccess"},
    {20, "visit_services", "visitServices", "visitServices", "updatedAt", false, true,
     "/v1/clinics/sync/visit-services/restore", "visitServices"},
    {21, "prescriptions", "prescriptions", "prescriptions", "updatedAt", false, true,
     "/v1/clinics/sync/prescriptions/restore", "prescriptions"},
    {22, "lab_requests", "labRequests", "labRequests", "updatedAt", false, true,
     "/v1/clinics/sync/lab-requests/restore", "labRequests"},
    {23, "documents", "documents", "documents", "updatedAt", false, true,
     "/v1/clinics/sync/documents/restore", "documents"},
    {24, "patient_convention_enrollments", "patientConventionEnrollments", "enrollments",
     "updatedAt", false, true, "/v1/clinics/sync/patient-convention-enrollments/restore",
     "enrollments"},
    {25, "consultation_attachments", "consultationAttachments", "attachments", "updatedAt", false,
     true, "/v1/clinics/sync/consultation-attachments/restore", "attachments"},
    {26, "patient_medications", "patientMedications", "medications", "updatedAt", false, true,
     "/v1/clinics/sync/patient-medications/restore", "medications"},
    {27, "lab_request_items", "labRequestItems", "labRequestItems", "updatedAt", false, true,
     "/v1/clinics/sync/lab-request-items/restore", "labRequestItems"},
    {28, "payments", "invoices", "invoices", "updatedAt", false, true,
     "/v1/clinics/sync/invoices/restore", "invoices"},
    {29, "payment_revisions", "paymentRevisions", "paymentRevisions", "createdAt", true, true, "",
     ""},
    {30, "drugs", "drugs", "drugs", "updatedAt", false, true, "/v1/clinics/sync/drugs/restore",
     "drugs"},
    {31, "prescription_items", "prescriptionItems", "prescriptionItems", "updatedAt", false, true,
     "/v1/clinics/sync/prescription-items/restore", "prescriptionItems"},
    {32, "practitioner_drug_favorites", "practitionerDrugFavorites", "favorites", "createdAt", true,
     true, "/v1/clinics/sync/practitioner-drug-favorites/restore", "favorites"},
    {33, "practitioner_drug_usage", "practitionerDrugUsage", "usage", "updatedAt", false, true,
     "/v1/clinics/sync/practitioner-drug-usage/restore", "usage"},
    {34, "payment_transactions", "paymentTransactions", "paymentTransactions", "updatedAt", false,
     true, "/v1/clinics/sync/paymentTransactions/restore", "paymentTransactions"},
    {35, "payment_line_items", "paymentLineItems", "paymentLineItems", "updatedAt", false, true,
     "/v1/clinics/sync/invoice-line-items/restore", "paymentLineItems"},
    {36, "notifications", "notifications", "notifications", "updatedAt", false, true,
     "/v1/clinics/sync/notifications/restore", "notifications"},
    {37, "sync_deletions", "syncDeletions", "syncDeletions", "createdAt", false, true, "", ""},
}};

// The kind of a batch key; null when no kind has it.
constexpr const Kind* KindOfPushKey(std::string_view push_key) {
  // The loop variable must stay a reference. With a copy, the address returned below would point
  // at a local that is gone once the function returns.
  for (const auto& k : kKinds) {
    // An exact, case-sensitive comparison: "invoices" gives the entry with place 28, while
    // "payments" and "Invoices" give null.
    if (k.push_key == push_key) return &k;
  }
  // An unknown key is an ordinary outcome, reported without an exception, so callers must check
  // the pointer before using it.
  return nullptr;
}

}  // namespace norvessa::sync::wire
