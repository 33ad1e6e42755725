#pragma once

// TemplateController: the path check of a read and the rule table of a save, then the
// service. No HTTP types.

#include <string_view>

#include "core/validator/validator.h"
#include "routes/prescription_templates/services.h"

namespace norvessa::routes::prescription_templates {

const validator::Rules& UpsertTemplateRules();

class TemplateController {
 public:
  explicit TemplateController(TemplateService& service) : service_(service) {}

  Envelope<Template> GetPrescriptionTemplate(std::string_view practitioner_uuid);
  Envelope<Template> UpsertPrescriptionTemplate(const UpsertTemplateRequest& request);

 private:
  TemplateService& service_;
};

}  // namespace norvessa::routes::prescription_templates
