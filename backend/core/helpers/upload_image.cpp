#include "core/helpers/upload_image.h"

namespace norvessa::helpers {

types::Image UploadToImage(const models::Upload& upload) {
  types::Image image;
  image.id = upload.ID;
  image.uuid = upload.Uuid;
  image.filename = upload.Filename;
  image.url = upload.Url;
  image.mime_type = upload.MimeType;
  image.size = upload.Size;
  image.created_at = upload.CreatedAt;
  image.updated_at = upload.UpdatedAt;
  return image;
}

}  // namespace norvessa::helpers
