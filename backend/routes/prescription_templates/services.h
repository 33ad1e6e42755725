#pragma once

// TemplateService: each practitioner's prescription print layout, one JSON text per
// practitioner in `configurations`. The interface draws the prescription; the server only
// keeps the layout and answers the default one for a practitioner who has none.

#include <string_view>

#include "core/database/pool.h"
#include "routes/prescription_templates/types.h"

namespace norvessa::routes::prescription_templates {

inline constexpr std::string_view kTemplateKeyPrefix = "prescription_template:";

class TemplateService {
 public:
  explicit TemplateService(database::Pool& pool) : db_(pool) {}

  // The stored layout, or the default one ("Default template") when there is none. Items
  // missing from a stored layout read as 0, 0, hidden: it is not merged with the defaults.
  Envelope<Template> GetTemplate(std::string_view practitioner_uuid);
  // Replaces the practitioner's layout whole; the answer carries the row's times.
  Envelope<Template> UpsertTemplate(const UpsertTemplateRequest& request);

 private:
  // Fills `referenceImage` from the upload it names; a missing upload or a failed read
  // leaves it out.
  void hydrateReferenceImage(Template& layout);

  database::Pool& db_;
};

}  // namespace norvessa::routes::prescription_templates
