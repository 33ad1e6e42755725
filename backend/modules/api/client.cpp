#include "modules/api/client.h"

#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/base/log.h"
#include "core/helpers/quote.h"
#include "core/security/base64.h"
#include "modules/api/trusted_origins.h"
#include "platform/mimetypes/mimetypes.h"

namespace norvessa::api {
namespace {

bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

Reply Refused(std::string_view url) {
  Reply r;
  r.response.status = 403;
  r.response.error = std::string(kNotAllowedText);
  r.error = MakeError(fmt::format("{}: {}", kNotAllowedText, url));
  return r;
}

// A number as the interface's other clients print it: shortest digits, in exponent form
// below 1e-4 and from 1e6 up. Whole numbers sent as integers stay integers.
std::string NumberText(const Json& v) {
  if (v.is_number_integer()) return v.dump();
  double d = v.get<double>();
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  auto e = s.find('e');
  int exponent = e == std::string::npos ? 0 : std::stoi(s.substr(e + 1));
  if (exponent < -4 || exponent >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// A plain form field's text: the value in its default printed form.
std::string FieldText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number()) return NumberText(v);
  if (v.is_null()) return "<nil>";
  if (v.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += " ";
      out += FieldText(v[i]);
    }
    return out + "]";
  }
  return v.dump();
}

// The part's content type by the extension after the last dot that follows the last
// slash or backslash.
std::string FileContentType(const std::string& filename) {
  auto sep = filename.find_last_of("/\\");
  auto dot = filename.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) {
    return "application/octet-stream";
  }
  std::string type = platform::TypeByExtension(std::string_view(filename).substr(dot));
  return type.empty() ? "application/octet-stream" : type;
}

std::vector<std::pair<std::string, std::string>> CanonicalHeaders(const Headers& headers) {
  std::map<std::string, std::string> canonical;
  for (const auto& [name, value] : headers) canonical[CanonicalHeaderName(name)] = value;
  return {canonical.begin(), canonical.end()};
}

std::string UrlForLog(const httpclient::Url& url) { return url.WithoutUserInfo().Text(); }

}  // namespace

std::string CanonicalHeaderName(std::string_view name) {
  for (unsigned char c : name) {
    if (!IsTokenChar(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    c = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    upper = c == '-';
  }
  return out;
}

APIResponse UnpackEnvelope(long status, const std::string& body, bool* was_json) {
  auto decoded = jsonrec::ParseJson<APIResponse>(body);
  if (was_json != nullptr) *was_json = decoded.has_value();
  APIResponse out;
  if (decoded) {
    out = std::move(*decoded);
  } else {
    out.message = body;
  }
  out.status = static_cast<int>(status);
  return out;
}

APIClient::APIClient(std::shared_ptr<const deviceauth::CertPins> pins) : pins_(std::move(pins)) {}

std::unique_ptr<APIClient> NewAPIClient(std::shared_ptr<const deviceauth::CertPins> pins) {
  return std::make_unique<APIClient>(std::move(pins));
}

Result<httpclient::Trust> APIClient::TrustFor(const httpclient::Url& url, TlsCheck check) const {
  if (check == TlsCheck::kPairing) return httpclient::Trust::AnyCertificate();
  const std::string address = url.Address();
  std::optional<std::string> digest = pins_ ? pins_->Lookup(address) : std::nullopt;
  if (!digest) {
    return Failf("TLS check failed: no certificate recorded for {}; pair with this server first",
                 address);
  }
  return httpclient::Trust::Pinned(std::move(*digest));
}

Reply APIClient::DoRequest(std::string_view method, std::string_view url, const Json& body,
                           const Headers& headers, TlsCheck check) {
  auto parsed = httpclient::Url::Parse(url);
  if (!parsed || !IsOriginAllowed(*parsed)) return Refused(url);

  Reply reply;
  httpclient::Request req;
  req.method = std::string(method);
  req.url = std::move(*parsed);
  req.timeout = kRequestTimeout;
  req.connect_timeout = kConnectTimeout;
  req.max_response_bytes = kMaxResponseBytes;
  if (!body.is_null()) {
    try {
      req.body = body.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception& e) {
      reply.response.status = 400;
      reply.response.error = fmt::format("Failed to marshal request body: {}", e.what());
      reply.error = MakeError(e.what());
      return reply;
    }
  }
  req.headers = CanonicalHeaders(headers);

  auto trust = TrustFor(req.url, check);
  if (!trust) {
    reply.response.status = 500;
    reply.response.error = fmt::format("Network request failed: {}", trust.error().message);
    reply.error = trust.error();
    return reply;
  }
  req.trust = std::move(*trust);

  httpclient::Outcome out = http_.Exchange(req);
  if (out.error) {
    if (out.response.status > 0) {
      reply.response.status = static_cast<int>(out.response.status);
      reply.response.error = fmt::format("Failed to read response: {}", out.error->message);
    } else {
      reply.response.status = 500;
      reply.response.error = fmt::format("Network request failed: {}", out.error->message);
    }
    reply.error = std::move(out.error);
    return reply;
  }
  reply.response = UnpackEnvelope(out.response.status, out.response.body);
  if (check == TlsCheck::kPairing) {
    reply.peer_certificate_der = std::move(out.response.peer_certificate_der);
  }
  return reply;
}

Reply APIClient::Get(std::string_view url, const Headers& headers) {
  return DoRequest("GET", url, Json(), headers);
}
Reply APIClient::Post(std::string_view url, const Json& body, const Headers& headers) {
  return DoRequest("POST", url, body, headers);
}
Reply APIClient::Put(std::string_view url, const Json& body, const Headers& headers) {
  return DoRequest("PUT", url, body, headers);
}
Reply APIClient::Patch(std::string_view url, const Json& body, const Headers& headers) {
  return DoRequest("PATCH", url, body, headers);
}
Reply APIClient::Delete(std::string_view url, const Headers& headers) {
  return DoRequest("DELETE", url, Json(), headers);
}

Reply APIClient::PostFormData(std::string_view url, const Form& form, const Headers& headers) {
  auto parsed = httpclient::Url::Parse(url);
  if (!parsed || !IsOriginAllowed(*parsed)) return Refused(url);

  Reply reply;
  auto fail = [&reply](std::string text) {
    reply.error = MakeError(std::move(text));
    return reply;
  };
  LOG("[PostFormData] Starting request to URL: {}", UrlForLog(*parsed));
  std::string keys;
  for (const auto& [name, value] : form) keys += (keys.empty() ? "" : " ") + name;
  LOG("[PostFormData] Form data keys received: [{}]", keys);

  std::vector<httpclient::FormPart> parts;
  for (const auto& [name, value] : form) {
    const std::string q = helpers::Quote(name);
    if (!value.is_object()) {
      parts.push_back({name, FieldText(value), std::nullopt, ""});
      continue;
    }
    auto type = value.find("_type");
    if (type == value.end() || !type->is_string() || type->get<std::string>() != "file") {
      LOG("[PostFormData] WARNING: field {} is a map but missing '_type: file' marker", q);
      return fail(fmt::format("field {}: unexpected map value without '_type: file' marker", q));
    }
    auto data = value.find("data");
    if (data == value.end() || !data->is_string()) {
      LOG("[PostFormData] ERROR: field {} has no valid 'data' string", q);
      return fail(fmt::format("file field {}: missing or invalid 'data' field", q));
    }
    auto file_name = value.find("name");
    if (file_name == value.end() || !file_name->is_string()) {
      LOG("[PostFormData] ERROR: field {} has no valid 'name' string", q);
      return fail(fmt::format("file field {}: missing or invalid 'name' field", q));
    }
    auto bytes = security::Base64Decode(data->get<std::string>(), security::Padding::kPadded);
    if (!bytes) {
      const char* cause = "illegal base64 data";
      LOG("[PostFormData] ERROR: failed to decode base64 for field {}: {}", q, cause);
      return fail(fmt::format("file field {}: failed to decode base64 data: {}", q, cause));
    }
    std::string filename = file_name->get<std::string>();
    std::string content_type = FileContentType(filename);
    parts.push_back({name, std::move(*bytes), std::move(filename), std::move(content_type)});
  }

  httpclient::Request req;
  req.method = "POST";
  req.url = std::move(*parsed);
  req.timeout = kRequestTimeout;
  req.connect_timeout = kConnectTimeout;
  req.max_response_bytes = kMaxResponseBytes;
  req.form = std::move(parts);
  req.headers = CanonicalHeaders(headers);
  auto trust = TrustFor(req.url, TlsCheck::kRecorded);
  if (!trust) {
    LOG("[PostFormData] ERROR: HTTP request failed: {}", trust.error().message);
    return fail(fmt::format("request failed: {}", trust.error().message));
  }
  req.trust = std::move(*trust);

  httpclient::Outcome out = http_.Exchange(req);
  if (out.error) {
    if (out.response.status > 0) {
      LOG("[PostFormData] ERROR: failed to read response body: {}", out.error->message);
      return fail(fmt::format("failed to read response body: {}", out.error->message));
    }
    LOG("[PostFormData] ERROR: HTTP request failed: {}", out.error->message);
    return fail(fmt::format("request failed: {}", out.error->message));
  }
  bool was_json = false;
  reply.response = UnpackEnvelope(out.response.status, out.response.body, &was_json);
  if (!was_json) LOG("[PostFormData] Response is not JSON, returning raw body as message");
  return reply;
}

Result<Binary> APIClient::GetBinary(std::string_view url, std::string_view token) {
  auto parsed = httpclient::Url::Parse(url);
  if (!parsed || !IsOriginAllowed(*parsed)) return Failf("{}: {}", kNotAllowedText, url);
  httpclient::Request req;
  req.method = "GET";
  req.url = std::move(*parsed);
  req.timeout = kRequestTimeout;
  req.connect_timeout = kConnectTimeout;
  req.max_response_bytes = kMaxResponseBytes;
  if (!token.empty()) req.headers = {{"Authorization", fmt::format("Bearer {}", token)}};
  NV_ASSIGN_OR_RETURN(req.trust, TrustFor(req.url, TlsCheck::kRecorded));
  NV_ASSIGN_OR_RETURN(httpclient::Response res, http_.Send(req));
  if (res.status != 200) return Failf("unexpected status {}", res.status);
  return Binary{std::move(res.body), res.Header("content-type")};
}

}  // namespace norvessa::api
