#pragma once

// The rule tables of the document routes. The body is checked as sent (its
// placeholders); every other listed field is checked trimmed, and the service receives the
// values as sent.

#include "core/validator/validator.h"

namespace norvessa::routes::documents {

const validator::Rules& CreateDocumentRules();
const validator::Rules& PreviewDocumentRules();
const validator::Rules& VoidDocumentRules();

}  // namespace norvessa::routes::documents
