#pragma once

// The stored upload as the picture record the interface shows (photos, signatures, logos,
// attachments).

#include "core/database/models/uploads.h"
#include "core/types/image.h"

namespace norvessa::helpers {

types::Image UploadToImage(const models::Upload& upload);

}  // namespace norvessa::helpers
