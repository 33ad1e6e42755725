#include "platform/mimetypes/mimetypes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace norvessa::platform {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The built-in table wins over the system's, so what the program sends does not depend
// on how the machine is set up for the types it knows itself.
const Table& Types() {
  static const Table table = [] {
    Table t = {
        {".avif", "image/avif"},
        {".bmp", "image/bmp"},
        {".css", "text/css; charset=utf-8"},
        {".gif", "image/gif"},
        {".heic", "image/heic"},
        {".heif", "image/heif"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".ico", "image/vnd.microsoft.icon"},
        {".jpeg", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".tif", "image/tiff"},
        {".tiff", "image/tiff"},
        {".wasm", "application/wasm"},
        {".webp", "image/webp"},
        {".xml", "text/xml; charset=utf-8"},
    };
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      auto hash = line.find('#');
      if (hash != std::string::npos) line.resize(hash);
      std::istringstream words(line);
      std::string type, ext;
      if (!(words >> type)) continue;
      while (words >> ext) t.emplace("." + ext, type);  // emplace keeps the built-in entry
    }
    return t;
  }();
  return table;
}

}  // namespace

std::string TypeByExtension(std::string_view extension) {
  if (extension.empty()) return {};
  const Table& t = Types();
  if (auto it = t.find(extension); it != t.end()) return it->second;
  if (auto it = t.find(Lower(extension)); it != t.end()) return it->second;
  return {};
}

}  // namespace norvessa::platform
