#include "modules/httpclient/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace norvessa::httpclient {

Url::Url(const Url& other) : handle_(other.handle_ ? curl_url_dup(other.handle_) : nullptr) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) {
    Url copy(other);
    std::swap(handle_, copy.handle_);
  }
  return *this;
}

Url::Url(Url&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Url& Url::operator=(Url&& other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}

Url::~Url() {
  if (handle_ != nullptr) curl_url_cleanup(handle_);
}

Result<Url> Url::Parse(std::string_view text) {
  CURLU* h = curl_url();
  if (h == nullptr) return Failf("out of memory");
  std::string copy(text);
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) {
    curl_url_cleanup(h);
    return Fail(
        MakeError(fmt::format("invalid URL: {}", curl_url_strerror(rc)), ErrorKind::kInvalidInput));
  }
  return Url(h);
}

std::string Url::Part(int part, unsigned flags) const {
  if (handle_ == nullptr) return {};
  char* value = nullptr;
  if (curl_url_get(handle_, static_cast<CURLUPart>(part), &value, flags) != CURLUE_OK) {
    return {};
  }
  std::string out = value != nullptr ? value : "";
  curl_free(value);
  return out;
}

std::string Url::Scheme() const { return Part(CURLUPART_SCHEME, 0); }

std::string Url::Host() const {
  std::string host = Part(CURLUPART_HOST, 0);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

int Url::Port() const {
  std::string port = Part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (port.empty() && Scheme() == "wss") return 443;  // libcurl may not know the scheme
  if (port.empty() && Scheme() == "ws") return 80;
  try {
    return port.empty() ? 0 : std::stoi(port);
  } catch (...) {
    return 0;
  }
}

std::string Url::Address() const {
  std::string host = Host();
  if (host.empty()) return {};
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return host + ":" + std::to_string(Port());
}

bool Url::HasUserInfo() const {
  return !Part(CURLUPART_USER, 0).empty() || !Part(CURLUPART_PASSWORD, 0).empty();
}

std::string Url::Text() const { return Part(CURLUPART_URL, 0); }

Url Url::WithoutUserInfo() const {
  Url copy(*this);
  if (copy.handle_ != nullptr) {
    curl_url_set(copy.handle_, CURLUPART_USER, nullptr, 0);
    curl_url_set(copy.handle_, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(copy.handle_, CURLUPART_OPTIONS, nullptr, 0);
  }
  return copy;
}

std::string NormalizeAddress(std::string_view address) {
  if (address.empty()) return {};
  std::string text(address);
  // A bare IPv6 address has more than one colon and no brackets.
  if (text.front() != '[' && std::count(text.begin(), text.end(), ':') > 1) {
    text = "[" + text + "]";
  }
  auto url = Url::Parse("https://" + text);
  if (!url || url->HasUserInfo()) return {};
  // Only "host[:port]": anything after the authority makes it something else.
  std::string back = url->Text();
  if (back.find('?') != std::string::npos || back.find('#') != std::string::npos) return {};
  auto slash = back.find('/', std::string_view("https://").size());
  if (slash != std::string::npos && slash + 1 != back.size()) return {};
  return url->Address();
}

std::string QueryEscape(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace norvessa::httpclient
