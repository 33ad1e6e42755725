#pragma once

// The rule table of a template save and the body check that documents share: a bracketed
// key that looks like a placeholder but is none would stay in the printed text.

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "core/validator/validator.h"

namespace norvessa::routes::document_templates {

// "Body must be text" for a value that is not text; else the unrecognised placeholders, if
// any, named in one refusal.
Status ValidateKnownPlaceholders(const Json& value);

// One of the seven document types, compared exactly.
Status IsDocType(const Json& value);

// Every field is checked trimmed; the service receives the values as sent.
const validator::Rules& UpsertDocumentTemplateRules();

}  // namespace norvessa::routes::document_templates
