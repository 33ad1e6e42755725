#pragma once

// The clinic server's image files: the records of its image routes and of the local image
// operations, the rules for stored names and content types, and the text form in which the
// interface carries image bytes ("[137,80,78,71]").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/json_record.h"
#include "modules/imagestore/imagestore.h"

namespace norvessa::server {

// For uploads and local saves alike: the image store's limit, 10 MB.
inline constexpr std::size_t kMaxImageBytes = imagestore::kMaxImageBytes;

struct ImageResponse {
  std::string URL;
  std::string Filename;
  std::int64_t Size = 0;
  std::string MimeType;
  NV_JSON_FIELDS(ImageResponse, NV_FIELD("url", URL), NV_FIELD("filename", Filename),
                 NV_FIELD("size", Size), NV_FIELD("mime_type", MimeType))
};

struct ImageUploadResponse {
  bool Success = false;
  std::string Message;
  std::optional<ImageResponse> Data;
  std::string Error;
  NV_JSON_FIELDS(ImageUploadResponse, NV_FIELD("success", Success),
                 NV_FIELD_OMITEMPTY("message", Message), NV_FIELD_OMITEMPTY("data", Data),
                 NV_FIELD_OMITEMPTY("error", Error))
};

// The local save's answer to the interface; failures are inside it, never an error value.
struct ImageSaveResult {
  bool Success = false;
  std::string Error;
  std::string FilePath;
  std::string Filename;
  NV_JSON_FIELDS(ImageSaveResult, NV_FIELD("success", Success), NV_FIELD_OMITEMPTY("error", Error),
                 NV_FIELD_OMITEMPTY("file_path", FilePath),
                 NV_FIELD_OMITEMPTY("filename", Filename))
};

// One of the 13 declared content types an upload may have (PDF among them).
bool IsAcceptedUploadType(std::string_view content_type);

// The extension of the declared content type: ".gif", ".png", ".jpg", ".webp", ".svg",
// else ".bin".
std::string_view ExtensionForContentType(std::string_view content_type);

// The stored name of an upload: "<unix nanoseconds>_<short id><extension>". The client's
// own extension (from its name's last dot) is kept only when the extension table gives it
// one of the accepted types, so the type the file is later served with is always an image
// or PDF type; otherwise the declared content type picks it.
std::string StoredImageName(std::string_view client_filename, std::string_view content_type,
                            std::int64_t unix_nanos, std::string_view short_id);

// 8 lower-case hexadecimal digits from the system's random source.
std::string GenerateShortID();

// The served content type of a stored name: by its extension, else
// "application/octet-stream".
std::string ServedContentType(std::string_view filename);

// At least 12 bytes beginning with a JPEG, PNG, GIF, WebP (RIFF), BMP, TIFF, ICO, SVG
// (XML declaration) or PDF signature.
bool IsImageData(std::string_view data);

// "[" byte values in decimal joined by "," "]"; "[]" for none.
std::string EncodeByteText(std::string_view bytes);

// The bytes of a JSON text that decodes into a byte sequence: an array of integers 0 to
// 255, a string in standard base64, or null (no bytes). Read in one pass without building a
// JSON tree (the array of a 10 MB image is some 40 MB of text).
Result<std::string> DecodeByteText(std::string_view text);

}  // namespace norvessa::server
