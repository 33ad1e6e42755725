// The image routes of the clinic server and the local image operations of its manager,
// over the process's one image store.

#include "modules/server/images.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <shared_mutex>
#include <system_error>
#include <vector>

#include "core/base/files.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/helpers/image_names.h"
#include "core/http/multipart.h"
#include "core/security/base64.h"
#include "modules/server/server.h"
#include "platform/mimetypes/mimetypes.h"

namespace norvessa::server {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 13> kAcceptedUploadTypes = {
    "image/jpeg",     "image/png",  "image/webp",   "image/gif",
    "image/svg+xml",  "image/bmp",  "image/tiff",   "image/heic",
    "image/heif",     "image/avif", "image/x-icon", "image/vnd.microsoft.icon",
    "application/pdf"};

constexpr std::string_view kInvalidTypeText =
    "Invalid file type. Supported types: JPEG, PNG, WEBP, GIF, SVG, BMP, TIFF, HEIC, HEIF, AVIF, "
    "ICO";
constexpr std::string_view kImageField = "image";

// From the last dot, the dot included; empty when there is none.
std::string_view ExtensionOf(std::string_view name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

Json Failure(std::string_view error) {
  ServerResponse r;
  r.Error = std::string(error);
  return r.ToJson();
}

void UploadFailure(http::Context& c, int status, std::string error) {
  ImageUploadResponse r;
  r.Error = std::move(error);
  c.JSON(status, jsonrec::ToJson(r));
}

// Both listeners speak TLS, so every request came over it.
std::string ImageURL(const http::Context& c, std::string_view name) {
  return fmt::format("https://{}/images/{}", c.request().Header("Host"), name);
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Error ParseError(std::string what) { return MakeError(std::move(what), ErrorKind::kInvalidInput); }

std::string QuoteChar(char c) {
  if (c >= 0x20 && c < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("'\\x{:02x}'", static_cast<unsigned char>(c));
}

}  // namespace

bool IsAcceptedUploadType(std::string_view content_type) {
  return std::find(kAcceptedUploadTypes.begin(), kAcceptedUploadTypes.end(), content_type) !=
         kAcceptedUploadTypes.end();
}

std::string_view ExtensionForContentType(std::string_view content_type) {
  if (content_type == "image/gif") return ".gif";
  if (content_type == "image/png") return ".png";
  if (content_type == "image/jpeg") return ".jpg";
  if (content_type == "image/webp") return ".webp";
  if (content_type == "image/svg+xml") return ".svg";
  return ".bin";
}

std::string StoredImageName(std::string_view client_filename, std::string_view content_type,
                            std::int64_t unix_nanos, std::string_view short_id) {
  std::string_view ext = ExtensionOf(client_filename);
  if (ext.empty() || !IsAcceptedUploadType(platform::TypeByExtension(ext))) {
    ext = ExtensionForContentType(content_type);
  }
  return fmt::format("{}_{}{}", unix_nanos, short_id, ext);
}

std::string GenerateShortID() { return RandomHex(4); }

std::string ServedContentType(std::string_view filename) {
  std::string_view ext = ExtensionOf(filename);
  std::string type = ext.empty() ? std::string() : platform::TypeByExtension(ext);
  return type.empty() ? std::string("application/octet-stream") : type;
}

bool IsImageData(std::string_view data) {
  if (data.size() < 12) return false;
  static constexpr std::string_view kSignatures[] = {
      std::string_view("\xFF\xD8\xFF", 3),
      std::string_view("\x89PNG", 4),
      "GIF8",
      "RIFF",
      "BM",
      std::string_view("II\x2A\x00", 4),
      std::string_view("MM\x00\x2A", 4),
      std::string_view("\x00\x00\x01\x00", 4),
      "<?xm",
      "%PDF",
  };
  for (std::string_view sig : kSignatures) {
    if (data.starts_with(sig)) return true;
  }
  return false;
}

std::string EncodeByteText(std::string_view bytes) {
  // Each byte's digits with the comma that precedes it, so the loop only copies.
  struct Table {
    std::array<std::array<char, 4>, 256> text{};
    std::array<std::uint8_t, 256> size{};
    Table() {
      for (int v = 0; v < 256; ++v) {
        char buf[4];
        auto end = std::to_chars(buf, buf + 3, v).ptr;
        text[v][0] = ',';
        std::copy(buf, end, text[v].begin() + 1);
        size[v] = static_cast<std::uint8_t>(end - buf + 1);
      }
    }
  };
  static const Table table;
  std::string out;
  out.resize(bytes.size() * 4 + 2);
  char* p = out.data();
  *p++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto v = static_cast<unsigned char>(bytes[i]);
    const std::size_t skip = i == 0 ? 1 : 0;  // no comma before the first value
    std::memcpy(p, table.text[v].data() + skip, table.size[v] - skip);
    p += table.size[v] - skip;
  }
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

Result<std::string> DecodeByteText(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip_space = [&] {
    while (i < n && IsJsonSpace(text[i])) ++i;
  };
  auto unexpected = [&](std::string_view looking_for) {
    if (i >= n) return ParseError("unexpected end of JSON input");
    return ParseError(
        fmt::format("invalid character {} at offset {} {}", QuoteChar(text[i]), i, looking_for));
  };
  skip_space();
  std::string out;
  if (i < n && text[i] == '"') {
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_string()) {
      return Fail(ParseError("invalid JSON string"));
    }
    auto bytes =
        security::Base64Decode(parsed.get_ref<const std::string&>(), security::Padding::kPadded);
    if (!bytes) return Fail(ParseError("illegal base64 data"));
    return *bytes;
  }
  if (text.substr(i, 4) == "null") {
    i += 4;
  } else if (i < n && text[i] == '[') {
    ++i;
    out.reserve(std::min<std::size_t>(n / 2, kMaxImageBytes + 1));
    skip_space();
    if (i < n && text[i] == ']') {
      ++i;
    } else {
      for (;;) {
        skip_space();
        // A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t begin = i;
        if (i < n && text[i] == '-') ++i;
        if (i < n && text[i] == '0') {
          ++i;
        } else if (i < n && text[i] >= '1' && text[i] <= '9') {
          while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        } else {
          i = begin;
          return Fail(unexpected("looking for a byte value"));
        }
        const std::size_t int_end = i;
        bool integral = true;
        if (i < n && text[i] == '.') {
          integral = false;
          ++i;
          if (i >= n || text[i] < '0' || text[i] > '9')
            return Fail(unexpected("after a decimal point"));
          while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        }
        if (i < n && (text[i] == 'e' || text[i] == 'E')) {
          integral = false;
          ++i;
          if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
          if (i >= n || text[i] < '0' || text[i] > '9') return Fail(unexpected("in an exponent"));
          while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        }
        std::string_view number = text.substr(begin, i - begin);
        unsigned value = 0;
        if (!integral || text[begin] == '-' ||
            std::from_chars(text.data() + begin, text.data() + int_end, value).ec != std::errc() ||
            value > 255) {
          return Fail(
              ParseError(fmt::format("value {} is not a byte (an integer from 0 to 255)", number)));
        }
        out.push_back(static_cast<char>(value));
        skip_space();
        if (i < n && text[i] == ',') {
          ++i;
          continue;
        }
        if (i < n && text[i] == ']') {
          ++i;
          break;
        }
        return Fail(unexpected("after a byte value"));
      }
    }
  } else {
    return Fail(unexpected("looking for an array of bytes"));
  }
  skip_space();
  if (i < n) return Fail(unexpected("after the end of the value"));
  return out;
}

// ---- routes ----

std::function<bool(const std::string&)> Server::ImageFetcher() const {
  std::shared_lock lock(mu_);
  return hooks_.image_fetcher;
}

void Server::RegisterImageRoutes(http::Router& router, const http::Handler& station,
                                 http::RouterGroup& api) {
  router.Handle("GET", "/images/:filename",
                {station, [this](http::Context& c) { handleGetImage(c); }});
  api.Handle("POST", "/images/upload", {[this](http::Context& c) { handleUploadImage(c); }});
  api.Handle("DELETE", "/images/:filename", {[this](http::Context& c) { handleDeleteImage(c); }});
  api.Handle("GET", "/images/list", {[this](http::Context& c) { handleListImages(c); }});
}

void Server::handleUploadImage(http::Context& c) {
  // The body is already whole in memory (within the server's body limit); the parts are
  // views into it, so the image is never written anywhere in the clear.
  std::string boundary;
  std::vector<http::MultipartPart> parts;
  std::string problem = http::MultipartBoundary(c.request().Header("Content-Type"), boundary);
  if (problem.empty()) problem = http::ParseMultipart(c.request().body, boundary, parts);
  const http::MultipartPart* part = nullptr;
  if (problem.empty()) {
    part = http::FindFilePart(parts, kImageField);
    if (part == nullptr) problem = "no file in the form field \"image\"";
  }
  if (!problem.empty()) return UploadFailure(c, 400, "No image file provided: " + problem);
  if (part->data.size() > kMaxImageBytes) {
    return UploadFailure(
        c, 400, fmt::format("Image too large. Maximum size is {} MB", kMaxImageBytes >> 20));
  }
  if (!IsAcceptedUploadType(part->content_type)) {
    return UploadFailure(c, 400, std::string(kInvalidTypeText));
  }
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  const std::string name =
      StoredImageName(*part->filename, part->content_type, nanos, GenerateShortID());
  if (auto written = images_->SealAndWrite(name, part->data); !written) {
    const bool sealing = written.error().step == imagestore::ImageStore::kSeal;
    return UploadFailure(c, 500,
                         (sealing ? "Failed to encrypt image: " : "Failed to save image: ") +
                             written.error().error.message);
  }
  ImageUploadResponse r;
  r.Success = true;
  r.Message = "Image uploaded successfully";
  r.Data = ImageResponse{ImageURL(c, name), name, static_cast<std::int64_t>(part->data.size()),
                         part->content_type};
  c.JSON(200, jsonrec::ToJson(r));
}

void Server::handleGetImage(http::Context& c) {
  const std::string name(c.Param("filename"));
  if (!helpers::IsSafeImageFilename(name)) return c.JSON(400, Failure("Invalid filename"));
  auto sealed = images_->ReadSealed(name);
  if (!sealed && IsNotFound(sealed.error())) {
    if (auto fetch = ImageFetcher(); fetch && fetch(name)) sealed = images_->ReadSealed(name);
  }
  if (!sealed) {
    if (IsNotFound(sealed.error())) return c.JSON(404, Failure("Image not found"));
    return c.JSON(500, Failure("Failed to read image"));
  }
  auto plain = images_->Decrypt(*sealed);
  if (!plain) return c.JSON(500, Failure("Failed to decrypt image"));
  c.response().SetHeader("Content-Type", ServedContentType(name));
  c.response().body = std::move(*plain);
  c.Status(200);
}

void Server::handleDeleteImage(http::Context& c) {
  const std::string name(c.Param("filename"));
  auto path = images_->ImagePath(name);
  if (!path) return c.JSON(400, Failure("Invalid filename"));
  struct stat st;
  if (::lstat(path->c_str(), &st) != 0 && errno == ENOENT) {
    return c.JSON(404, Failure("Image not found"));
  }
  std::error_code ec;
  if (!fs::remove(*path, ec) || ec) {
    std::string why = ec ? ec.message() : std::string("no such file");
    return c.JSON(500, Failure("Failed to delete image: " + why));
  }
  ServerResponse r;
  r.Success = true;
  r.Message = "Image deleted successfully";
  c.JSON(200, r.ToJson());
}

void Server::handleListImages(http::Context& c) {
  std::error_code ec;
  fs::directory_iterator it(images_->image_dir(), ec);
  if (ec) return c.JSON(500, Failure("Failed to read image directory: " + ec.message()));
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return c.JSON(500, Failure("Failed to read image directory: " + ec.message()));
    entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  Json list = Json::array();
  for (const auto& e : entries) {
    struct stat st;
    if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    const std::string name = e.path().filename().string();
    list.push_back(jsonrec::ToJson(ImageResponse{
        ImageURL(c, name), name, static_cast<std::int64_t>(st.st_size), ServedContentType(name)}));
  }
  ServerResponse r;
  r.Success = true;
  r.Data = std::move(list);
  c.JSON(200, r.ToJson());
}

// ---- local operations ----

Result<bool> ServerAppManager::CheckLocalImageExists(const std::string& filename) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  auto path = s->images().ImagePath(filename);
  if (!path) return false;
  struct stat st;
  return ::stat(path->c_str(), &st) == 0;
}

Result<std::string> ServerAppManager::ReadLocalImage(const std::string& filename) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  NV_ASSIGN_OR_RETURN(std::string sealed, s->images().ReadSealed(filename));
  auto plain = s->images().Decrypt(sealed);
  if (!plain) return Fail(Wrap("failed to decrypt image", plain.error()));
  return EncodeByteText(*plain);
}

Result<ImageSaveResult> ServerAppManager::SaveImageToLocal(const std::string& filename,
                                                           const std::string& data) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  imagestore::ImageStore& store = s->images();
  ImageSaveResult result;
  auto failed = [&](std::string error) {
    result.Error = std::move(error);
    return result;
  };
  auto path = store.ImagePath(filename);
  if (!path) return failed(path.error().message);
  if (auto st = EnsureDir(store.image_dir(), 0755); !st) {
    return failed("failed to create images directory: " + st.error().message);
  }
  auto bytes = DecodeByteText(data);
  if (!bytes) return failed("failed to parse image data: " + bytes.error().message);
  if (bytes->empty()) return failed("image data is empty");
  if (bytes->size() > kMaxImageBytes) {
    return failed(
        fmt::format("image too large: {} bytes (max {} MB)", bytes->size(), kMaxImageBytes >> 20));
  }
  if (!IsImageData(*bytes)) return failed("invalid image data: not a recognized image format");
  if (auto written = store.SealAndWrite(filename, *bytes); !written) {
    const bool sealing = written.error().step == imagestore::ImageStore::kSeal;
    return failed((sealing ? "failed to encrypt image: " : "failed to save image: ") +
                  written.error().error.message);
  }
  result.Success = true;
  result.FilePath = path->string();
  result.Filename = filename;
  return result;
}

Result<std::string> ServerAppManager::GetLocalImagePath(const std::string& filename) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  auto path = s->images().ImagePath(filename);
  return path ? path->string() : std::string();
}

Result<std::string> ServerAppManager::GetImageURL(const std::string& filename) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  ServerInfo info = s->GetServerInfo();
  return fmt::format("https://{}:{}/images/{}", info.Host, info.Port, filename);
}

}  // namespace norvessa::server
