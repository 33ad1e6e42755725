/*
 * Keeps each layout as JSON text in a configuration row whose key comes from the practitioner's
 * UUID. A save encodes and writes the text first, then adds the row's times and the picture to the
 * answer, so neither gets into the stored text. A read takes the opposite path: it parses the
 * text, clears those parts and looks the picture up afresh. Query, parse and encoding errors come
 * back as failed envelopes, except in the picture lookup.
 */
#include "routes/prescription_templates/services.h"

#include <string>
#include <utility>

#include "core/database/models/queries.h"
#include "core/helpers/config_key.h"
#include "core/helpers/response.h"
#include "core/helpers/upload_image.h"

namespace norvessa::routes::prescription_templates {

namespace {

std::string TemplateKey(std::string_view practitioner_uuid) {
  return helpers::PractitionerConfigurationKey(kTemplateKeyPrefix, practitioner_uuid);
}

Template DefaultTemplate(std::string practitioner_uuid) {
  Template t;
  t.practitioner_uuid = std::move(practitioner_uuid);
  t.mode = "letterhead";
  t.template_id = "classic";
  t.fields = DefaultFields();
  return t;
}

}  // namespace

void TemplateService::hydrateReferenceImage(Template& layout) {
  // An unset UUID and an empty one both mean that no picture was chosen, so no query is made.
  if (!layout.reference_image_uuid || layout.reference_image_uuid->empty()) return;
  models::Queries q(db_);
  auto upload = q.GetUploadByUUID(*layout.reference_image_uuid);
  if (upload) layout.reference_image = helpers::UploadToImage(*upload);
}

Envelope<Template> TemplateService::GetTemplate(std::string_view practitioner_uuid) {
  models::Queries q(db_);
  auto value = q.GetConfiguration(TemplateKey(practitioner_uuid));
  if (!value) {
    // A missing row is the normal state before the first save and counts as success; other query
    // errors are reported as failures.
    if (IsNoRows(value.error())) {
      return helpers::Success(DefaultTemplate(helpers::NormalizeKeyUUID(practitioner_uuid)),
                              "Default template");
    }
    return helpers::Fail<Template>("Failed to load the prescription template", value.error());
  }
  // A row whose value is NULL is parsed as empty text, which is not valid JSON, so it ends as a
  // parse failure and not as the default layout.
  auto parsed = jsonrec::ParseJson<Template>(value->value_or(""));
  if (!parsed) {
    return helpers::Fail<Template>("Failed to parse the saved prescription template",
                                   parsed.error());
  }
  Template layout = std::move(*parsed);
  // Only the answer to a save carries the row's times, and the picture is never stored.
  layout.reference_image.reset();
  layout.created_at.clear();
  layout.updated_at.clear();
  // A stored text can hold an empty templateId, so the fallback used on saving is applied on
  // reading as well.
  if (layout.template_id.empty()) layout.template_id = "classic";
  hydrateReferenceImage(layout);
  return helpers::Success(std::move(layout), "Template retrieved successfully");
}

Envelope<Template> TemplateService::UpsertTemplate(const UpsertTemplateRequest& request) {
  Template layout;
  layout.practitioner_uuid = helpers::NormalizeKeyUUID(request.practitioner_uuid);
  layout.mode = request.mode;
  layout.template_id = request.template_id.empty() ? "classic" : request.template_id;
  layout.fields = request.fields;
  layout.accent_color = request.accent_color;
  layout.grayscale = request.grayscale;
  layout.watermark = request.watermark;
  layout.reference_image_uuid = request.reference_image_uuid;

  std::string text;
  try {
    Json encoded;
    // The picture and the times are still unset here and are left out of the JSON when empty.
    // Filling them before this step would store them.
    jsonrec::Encode(encoded, layout);
    text = encoded.dump();
  } catch (const std::exception& e) {
    // Encoding comes before the write, so a failure here leaves the earlier layout untouched.
    return helpers::Fail<Template>("Failed to serialize the prescription template",
                                   MakeError(e.what()));
  }

  models::Queries q(db_);
  auto saved = q.UpsertConfiguration({TemplateKey(request.practitioner_uuid), text});
  if (!saved) {
    return helpers::Fail<Template>("Failed to save the prescription template", saved.error());
  }
  layout.created_at = saved->CreatedAt;
  layout.updated_at = saved->UpdatedAt;
  hydrateReferenceImage(layout);
  return helpers::Success(std::move(layout), "Prescription template saved successfully");
}

}  // namespace norvessa::routes::prescription_templates
