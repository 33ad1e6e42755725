#pragma once

// The rule table of an attachment's creation.

#include "core/validator/validator.h"

namespace norvessa::routes::consultation_attachments {

const validator::Rules& CreateConsultationAttachmentRules();

}  // namespace norvessa::routes::consultation_attachments
