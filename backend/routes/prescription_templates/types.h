/*
 * Gives the shape of a layout as it is posted, stored and answered, with the JSON name of each
 * member listed beside it. The request and the layout record hold the same settings; the record
 * adds the picture and the row's times. The service copies the settings across one by one, so a
 * new setting has to go into both records, both JSON lists and that copy.
 */
#pragma once

// Records of a practitioner's prescription print layout, and the default positions.

#include <optional>
#include <string>

#include "core/base/json_record.h"
#include "core/types/image.h"
#include "core/types/response.h"

namespace norvessa::routes::prescription_templates {

template <class T>
using Envelope = types::APIResponse<T>;

// Millimetres from the top-left corner of a 148 × 210 mm sheet.
struct FieldPosition {
  // The order x, y, visible matters, because positions are filled from brace lists: {100, 12,
  // true} is 100 mm from the left, 12 mm from the top, and shown.
  double x = 0;
  double y = 0;
  bool visible = false;
  NV_JSON_FIELDS(FieldPosition, NV_FIELD("x", x), NV_FIELD("y", y), NV_FIELD("visible", visible))
};

// An item needs both a member and an entry in the JSON list. Without the entry its position would
// be dropped on saving and would read back as hidden at 0, 0.
struct Fields {
  FieldPosition cabinet_name;
  FieldPosition doctor_name;
  FieldPosition specialty;
  FieldPosition ordre_number;
  FieldPosition address;
  FieldPosition phone;
  FieldPosition email;
  FieldPosition date;
  FieldPosition patient_last_name;
  FieldPosition patient_first_name;
  FieldPosition patient_age;
  FieldPosition patient_weight;
  FieldPosition patient_height;
  FieldPosition diagnosis;
  FieldPosition medication_list;
  FieldPosition notes;
  FieldPosition signature_area;
  FieldPosition barcode;
  FieldPosition ordonnance_number;
  NV_JSON_FIELDS(Fields, NV_FIELD("cabinetName", cabinet_name),
                 NV_FIELD("doctorName", doctor_name), NV_FIELD("specialty", specialty),
                 NV_FIELD("ordreNumber", ordre_number), NV_FIELD("address", address),
                 NV_FIELD("phone", phone), NV_FIELD("email", email), NV_FIELD("date", date),
                 NV_FIELD("patientLastName", patient_last_name),
                 NV_FIELD("patientFirstName", patient_first_name),
                 NV_FIELD("patientAge", patient_age),
                 NV_FIELD("patientWeight", patient_weight),
                 NV_FIELD("patientHeight", patient_height), NV_FIELD("diagnosis", diagnosis),
                 NV_FIELD("medicationList", medication_list), NV_FIELD("notes", notes),
                 NV_FIELD("signatureArea", signature_area), NV_FIELD("barcode", barcode),
                 NV_FIELD("ordonnanceNumber", ordonnance_number))
};

// The positions of a practitioner who has saved no layout.
inline Fields DefaultFields() {
  Fields f;
  f.cabinet_name = {10, 12, true};
  f.doctor_name = {10, 19, true};
  f.specialty = {10, 25, true};
  // Shares its height with the date, 100 mm further right. It starts hidden but has a usable place
  // for when it is switched on.
  f.ordre_number = {110, 30, false};
  f.address = {10, 40, true};
  f.phone = {10, 45, true};
  f.email = {10, 50, true};
  f.date = {10, 30, true};
  // The patient's details form a grid with columns at 10, 60 and 110 mm: names and age at height
  // 65, weight and height at 72.
  f.patient_last_name = {10, 65, true};
  f.patient_first_name = {60, 65, true};
  f.patient_age = {110, 65, true};
  f.patient_weight = {10, 72, true};
  f.patient_height = {60, 72, true};
  f.diagnosis = {10, 80, true};
  // Has 80 mm of height to itself, from 95 down to the notes at 175.
  f.medication_list = {10, 95, true};
  f.notes = {10, 175, true};
  // Hidden at first; its top edge is 22 mm above the bottom of the 210 mm sheet.
  f.signature_area = {90, 188, false};
  // Level with the cabinet name on the left, with 48 mm up to the right edge of the 148 mm sheet.
  f.barcode = {100, 12, true};
  f.ordonnance_number = {100, 24, false};
  return f;
}

// Empty text is left out of the JSON, so an untouched watermark is written as visible false and
// nothing else.
struct WatermarkConfig {
  bool visible = false;
  std::string text;
  NV_JSON_FIELDS(WatermarkConfig, NV_FIELD("visible", visible), NV_FIELD_OMITEMPTY("text", text))
};

// The stored JSON is this record without `referenceImage`, `createdAt` and `updatedAt`,
// which are empty whenever it is written.
struct Template {
  std::string practitioner_uuid;
  std::string mode;
  std::string template_id;
  Fields fields;
  // Unset leaves the key out of the JSON; a set but empty string is kept and read back as empty.
  std::optional<std::string> accent_color;
  bool grayscale = false;
  WatermarkConfig watermark;
  std::optional<std::string> reference_image_uuid;
  // Looked up again from reference_image_uuid for each answer, so it follows the upload and not
  // the moment of saving.
  std::optional<types::Image> reference_image;
  // Plain strings, not optionals: an empty one means no time and is left out of the JSON.
  std::string created_at;
  std::string updated_at;
  NV_JSON_FIELDS(Template, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("mode", mode), NV_FIELD("templateId", template_id),
                 NV_FIELD("fields", fields), NV_FIELD_OMITEMPTY("accentColor", accent_color),
                 NV_FIELD("grayscale", grayscale), NV_FIELD("watermark", watermark),
                 NV_FIELD_OMITEMPTY("referenceImageUuid", reference_image_uuid),
                 NV_FIELD_OMITEMPTY("referenceImage", reference_image),
                 NV_FIELD_OMITEMPTY("createdAt", created_at),
                 NV_FIELD_OMITEMPTY("updatedAt", updated_at))
};

// Has no member for the picture or the times, so a caller cannot set them through a save.
struct UpsertTemplateRequest {
  std::string practitioner_uuid;
  std::string mode;
  std::string template_id;
  Fields fields;
  std::optional<std::string> accent_color;
  bool grayscale = false;
  WatermarkConfig watermark;
  std::optional<std::string> reference_image_uuid;
  NV_JSON_FIELDS(UpsertTemplateRequest, NV_FIELD("practitionerUuid", practitioner_uuid),
                 NV_FIELD("mode", mode), NV_FIELD("templateId", template_id),
                 NV_FIELD("fields", fields), NV_FIELD_OMITEMPTY("accentColor", accent_color),
                 NV_FIELD("grayscale", grayscale), NV_FIELD("watermark", watermark),
                 NV_FIELD_OMITEMPTY("referenceImageUuid", reference_image_uuid))
};

}  // namespace norvessa::routes::prescription_templates
