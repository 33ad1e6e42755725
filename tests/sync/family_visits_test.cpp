// The records of a visit through the sync family against the real cloud service: the
// family's case table for each of the kinds, then the kinds together between two stations
// of one account.
//
// What holds a record differs by kind: a child is held while its parent (appointment,
// consultation, convention, upload, prescription, laboratory request) is missing here, a
// prescription's line while no drug here bears its catalogue id, and a laboratory request
// or a document while another record of this station carries its yearly number (two
// stations numbering in one sync window).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "modules/sync/kinds/consultation_attachments.h"
#include "modules/sync/kinds/documents.h"
#include "modules/sync/kinds/lab_request_items.h"
#include "modules/sync/kinds/lab_requests.h"
#include "modules/sync/kinds/patient_convention_enrollments.h"
#include "modules/sync/kinds/patient_medications.h"
#include "modules/sync/kinds/prescription_items.h"
#include "modules/sync/kinds/prescriptions.h"
#include "modules/sync/kinds/visit_services.h"
#include "tests/sync/family_fixture.h"

namespace norvessa::testing {
namespace {

constexpr std::string_view kOldStamp = "2020-01-01T00:00:00.000Z";

int VariantIn(EngineStation& s, const std::string& sql) {
  const std::string v = s.Value(sql);
  return v.starts_with("v") ? std::stoi(v.substr(1)) : 0;
}

// The rows a visit's records name, the same on every station: practitioner "dr", patient
// "pat", appointment "appt", consultation "cons", convention "conv" and upload "up".
Status VisitParents(EngineStation& s) {
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO practitioners (uuid, full_name, updated_at) VALUES ('dr', 'Dr H', "
      "'{0}');"
      "INSERT OR IGNORE INTO patients (uuid, first_name, updated_at) VALUES ('pat', 'Amina', "
      "'{0}');"
      "INSERT OR IGNORE INTO appointments (uuid, patient_uuid, practitioner_uuid, updated_at) "
      "VALUES ('appt', 'pat', 'dr', '{0}');"
      "INSERT OR IGNORE INTO consultations (uuid, patient_uuid, appointment_uuid, "
      "practitioner_uuid, consultation_date, updated_at) VALUES ('cons', 'pat', 'appt', 'dr', "
      "'2026-01-02', '{0}');"
      "INSERT OR IGNORE INTO conventions (uuid, name, payer_type, updated_at) VALUES ('conv', "
      "'CNAS', 'cnas', '{0}');"
      "INSERT OR IGNORE INTO uploads (uuid, filename, updated_at) VALUES ('up', 'scan.pdf', "
      "'{0}')",
      kOldStamp));
}

// The laboratory request "lr" that items name.
Status LabRequestParent(EngineStation& s) {
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO lab_requests (uuid, request_number, patient_uuid, "
      "practitioner_uuid, requested_at, updated_at) VALUES ('lr', 'LAB-2020-0001', 'pat', 'dr', "
      "'{0}', '{0}')",
      kOldStamp));
}

// The parents on both stations. A kind held while a parent is missing blocks by deleting
// it and unblocks by putting it back as VisitParents made it.
struct WithVisitParents {
  static Status Parents(EngineStation& s, const std::string&) { return VisitParents(s); }
};

// The variant is the service's name; held while the appointment is missing.
struct VisitServicesCase : WithVisitParents {
  using Kind = sync::kinds::VisitServices;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO visit_services (uuid, appointment_uuid, name, category, unit_price, "
        "created_at, updated_at) VALUES ('{0}', 'appt', 'v{1}', 'consultation', 1500, '{2}', "
        "'{2}') ON CONFLICT (uuid) DO UPDATE SET name = excluded.name, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT name FROM visit_services WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM consultations; DELETE FROM appointments");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return VisitParents(s); }
};

// The variant is the notes; held while the consultation is missing.
struct PrescriptionsCase : WithVisitParents {
  using Kind = sync::kinds::Prescriptions;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO prescriptions (uuid, consultation_uuid, patient_uuid, practitioner_uuid, "
        "ordonnance_number, prescribed_at, notes, created_at, updated_at) VALUES ('{0}', 'cons', "
        "'pat', 'dr', 'ORD-{0}', '{2}', 'v{1}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET "
        "notes = excluded.notes, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT notes FROM prescriptions WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM consultations");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return VisitParents(s); }
};

// The variant is the clinical information. A numbered kind: held while another record of
// this station carries the record's number, written once that one is renumbered.
struct LabRequestsCase : WithVisitParents {
  using Kind = sync::kinds::LabRequests;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO lab_requests (uuid, request_number, patient_uuid, practitioner_uuid, "
        "requested_at, clinical_info, urgent, created_at, updated_at) VALUES ('{0}', 'LAB-{0}', "
        "'pat', 'dr', '{2}', 'v{1}', 1, '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET "
        "clinical_info = excluded.clinical_info, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s,
                     fmt::format("SELECT clinical_info FROM lab_requests WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT INTO lab_requests (uuid, request_number, patient_uuid, practitioner_uuid, "
        "requested_at, updated_at) VALUES ('mine-{0}', 'LAB-{0}', 'pat', 'dr', '{1}', '{1}')",
        id, kOldStamp));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "UPDATE lab_requests SET request_number = 'LAB-{0}-2' WHERE uuid = 'mine-{0}'", id));
  }
};

// The variant is the title; held as laboratory requests are.
struct DocumentsCase : WithVisitParents {
  using Kind = sync::kinds::Documents;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid, "
        "consultation_uuid, doc_type, title, body, issued_at, created_at, updated_at) VALUES "
        "('{0}', 'DOC-{0}', 'pat', 'dr', 'cons', 'certificate', 'v{1}', 'Repos de 3 jours', "
        "'{2}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET title = excluded.title, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT title FROM documents WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT INTO documents (uuid, document_number, patient_uuid, practitioner_uuid, doc_type, "
        "title, body, issued_at, updated_at) VALUES ('mine-{0}', 'DOC-{0}', 'pat', 'dr', "
        "'certificate', 'Mine', 'Local', '{1}', '{1}')",
        id, kOldStamp));
  }
  static Status Unblock(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "UPDATE documents SET document_number = 'DOC-{0}-2' WHERE uuid = 'mine-{0}'", id));
  }
};

// The variant is the member number; held while the convention is missing.
struct EnrollmentsCase : WithVisitParents {
  using Kind = sync::kinds::PatientConventionEnrollments;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO patient_convention_enrollments (uuid, patient_uuid, convention_uuid, "
        "member_number, created_at, updated_at) VALUES ('{0}', 'pat', 'conv', 'v{1}', '{2}', "
        "'{2}') ON CONFLICT (uuid) DO UPDATE SET member_number = excluded.member_number, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT member_number FROM patient_convention_enrollments "
                                    "WHERE uuid = '{}'",
                                    id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM conventions");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return VisitParents(s); }
};

// The variant is the label; held while the upload is missing.
struct AttachmentsCase : WithVisitParents {
  using Kind = sync::kinds::ConsultationAttachments;
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO consultation_attachments (uuid, consultation_uuid, upload_uuid, label, "
        "created_at, updated_at) VALUES ('{0}', 'cons', 'up', 'v{1}', '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET label = excluded.label, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(
        s, fmt::format("SELECT label FROM consultation_attachments WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM uploads");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return VisitParents(s); }
};

// The variant is the notes; held while the prescription it came from is missing.
struct MedicationsCase : WithVisitParents {
  using Kind = sync::kinds::PatientMedications;
  static Status Parents(EngineStation& s, const std::string& id) {
    NV_RETURN_IF_ERROR(VisitParents(s));
    return PrescriptionOf(s, id);
  }
  static Status PrescriptionOf(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format(
        "INSERT OR IGNORE INTO prescriptions (uuid, consultation_uuid, patient_uuid, "
        "practitioner_uuid, ordonnance_number, prescribed_at, updated_at) VALUES ('rx-{0}', "
        "'cons', 'pat', 'dr', 'ORD-{0}', '{1}', '{1}')",
        id, kOldStamp));
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO patient_medications (uuid, patient_uuid, drug_name, dosage, is_chronic, "
        "practitioner_uuid, prescription_uuid, notes, created_at, updated_at) VALUES ('{0}', "
        "'pat', 'Amlodipine', '5 mg', 1, 'dr', 'rx-{0}', 'v{1}', '{2}', '{2}') "
        "ON CONFLICT (uuid) DO UPDATE SET notes = excluded.notes, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT notes FROM patient_medications WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string& id) {
    return s.Exec(fmt::format("DELETE FROM prescriptions WHERE uuid = 'rx-{}'", id));
  }
  static Status Unblock(EngineStation& s, const std::string& id) { return PrescriptionOf(s, id); }
};

// The variant is the result; held while the laboratory request is missing.
struct LabRequestItemsCase {
  using Kind = sync::kinds::LabRequestItems;
  static Status Parents(EngineStation& s, const std::string&) {
    NV_RETURN_IF_ERROR(VisitParents(s));
    return LabRequestParent(s);
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO lab_request_items (uuid, lab_request_uuid, name, category, result_text, "
        "resulted_at, created_at, updated_at) VALUES ('{0}', 'lr', 'NFS', 'hematology', 'v{1}', "
        "'{2}', '{2}', '{2}') ON CONFLICT (uuid) DO UPDATE SET result_text = "
        "excluded.result_text, updated_at = excluded.updated_at",
        id, variant, time));
  }
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(
        s, fmt::format("SELECT result_text FROM lab_request_items WHERE uuid = '{}'", id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM lab_requests WHERE uuid = 'lr'");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return LabRequestParent(s); }
};

// The catalogue drug CAT-1 under a uuid of the station's own, as the catalogue's loading
// draws one on each station.
Status CatalogueDrug(EngineStation& s) {
  return s.Exec(fmt::format(
      "INSERT OR IGNORE INTO drugs (uuid, catalog_id, dci, brand, is_manual, updated_at) "
      "VALUES ('drug-' || lower(hex(randomblob(8))), 'CAT-1', 'PARACETAMOL', 'Doliprane', 0, "
      "'{}')",
      kOldStamp));
}

// The variant is the instructions; the line names the catalogue drug, and is held while this
// station has no drug of that catalogue id.
struct PrescriptionItemsCase {
  using Kind = sync::kinds::PrescriptionItems;
  static Status Parents(EngineStation& s, const std::string& id) {
    NV_RETURN_IF_ERROR(VisitParents(s));
    NV_RETURN_IF_ERROR(CatalogueDrug(s));
    return MedicationsCase::PrescriptionOf(s, id);
  }
  static Status Put(EngineStation& s, const std::string& id, const std::string& time, int variant) {
    return s.Exec(fmt::format(
        "INSERT INTO prescription_items (uuid, prescription_uuid, drug_uuid, dci, dose, "
        "duration, instructions, created_at, updated_at) SELECT '{0}', 'rx-{0}', uuid, "
        "'PARACETAMOL', '1 cp', '5 jours', 'v{1}', '{2}', '{2}' FROM drugs WHERE catalog_id = "
        "'CAT-1' ON CONFLICT (uuid) DO UPDATE SET instructions = excluded.instructions, "
        "updated_at = excluded.updated_at",
        id, variant, time));
  }
  // The variant, only when the line names this station's own drug of the catalogue id.
  static int VariantOf(EngineStation& s, const std::string& id) {
    return VariantIn(s, fmt::format("SELECT i.instructions FROM prescription_items i JOIN drugs "
                                    "d ON d.uuid = i.drug_uuid AND d.catalog_id = 'CAT-1' "
                                    "WHERE i.uuid = '{}'",
                                    id));
  }
  static Status Block(EngineStation& s, const std::string&) {
    return s.Exec("DELETE FROM drugs WHERE catalog_id = 'CAT-1'");
  }
  static Status Unblock(EngineStation& s, const std::string&) { return CatalogueDrug(s); }
};

using VisitCases = ::testing::Types<VisitServicesCase, PrescriptionsCase, LabRequestsCase,
                                    DocumentsCase, EnrollmentsCase, AttachmentsCase,
                                    MedicationsCase, LabRequestItemsCase, PrescriptionItemsCase>;
INSTANTIATE_TYPED_TEST_SUITE_P(Visits, FamilyCases, VisitCases);

}  // namespace
}  // namespace norvessa::testing
