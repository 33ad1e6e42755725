#pragma once

// The rule tables of the upload bodies.

#include "core/validator/validator.h"

namespace norvessa::routes::uploads {

// POST /uploads/create and POST /uploads/upsert.
const validator::Rules& UploadRules();
// PUT /uploads/filename/:filename and PUT /uploads/uuid/:uuid: the url, mimeType and size
// rows of the upload table.
const validator::Rules& UpdateUploadRules();
// POST /uploads/mark-synced.
const validator::Rules& MarkSyncedRules();

// The text refusing a file name that cannot name a file of the image store.
inline constexpr const char* kInvalidFilename = "Invalid filename";

}  // namespace norvessa::routes::uploads
