/*
 * Builds the tables that check a request's fields by their JSON keys before the service acts on
 * it. Each entry names a field, how it is cleaned for the check, and its tests with their
 * messages. The patient rule is shared by issue and preview, so both refuse the same uuids.
 */
#include "routes/documents/validations.h"

#include "routes/document_templates/validations.h"

namespace norvessa::routes::documents {

namespace {

using validator::IsNotEmpty;
using validator::IsUUID;
using validator::MaxLength;
using validator::Optional;
using validator::Required;
using validator::Rules;
using validator::Trim;

// Emptiness is listed before the format, so each case has its own message.
validator::ValidationOption PatientRule() {
  return Required(
      "patientUuid", {Trim},
      {{IsNotEmpty, "The patient is required"}, {IsUUID, "Patient UUID must be a valid UUID"}});
}

}  // namespace

const Rules& CreateDocumentRules() {
  // Built on the first call and shared afterwards; the returned reference stays valid for the life
  // of the program.
  static const Rules kRules = {
      PatientRule(),
      Optional("practitionerUuid", {Trim}, {{IsUUID, "Practitioner UUID must be a valid UUID"}}),
      Optional("consultationUuid", {Trim}, {{IsUUID, "Consultation UUID must be a valid UUID"}}),
      Optional("appointmentUuid", {Trim}, {{IsUUID, "Appointment UUID must be a valid UUID"}}),
      Optional("templateUuid", {Trim}, {{IsUUID, "Template UUID must be a valid UUID"}}),
      Required("docType", {Trim},
               {{IsNotEmpty, "Document type is required"},
                {document_templates::IsDocType, "Unrecognized document type"}}),
      Optional("title", {Trim}, {{MaxLength(200), "Title must be at most 200 characters"}}),
      Optional("body", {}, {{document_templates::ValidateKnownPlaceholders}}),
  };
  return kRules;
}

// Placeholders are not checked here, so an unknown one can show up in the preview as typed.
const Rules& PreviewDocumentRules() {
  static const Rules kRules = {
      Required("body", {Trim}, {{IsNotEmpty, "Body is required"}}),
      PatientRule(),
  };
  return kRules;
}

const Rules& VoidDocumentRules() {
  static const Rules kRules = {
      Required("uuid", {Trim},
               {{IsNotEmpty, "Document UUID is required"},
                {IsUUID, "Document UUID must be a valid UUID"}}),
      Optional("reason", {Trim}, {{MaxLength(500), "Reason must be at most 500 characters"}}),
  };
  return kRules;
}

}  // namespace norvessa::routes::documents
