// libFuzzer target for what a request's target carries: the router's matcher over a table
// of real route shapes, and the query string reader. An input is a path, a line feed,
// then a query string. A match must hand back one non-empty, slash-free value per
// parameter; a key the query does not contain must read as absent.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/http/http.h"
#include "core/http/query.h"

namespace {

norvessa::http::Router& Routes() {
  static norvessa::http::Router* router = [] {
    auto* r = new norvessa::http::Router();
    norvessa::http::Handler none = [](norvessa::http::Context&) {};
    for (const char* p : {"/health", "/api/v1/patients/list", "/api/v1/patients/:uuid",
                          "/api/v1/patients/:uuid/allergies", "/api/v1/patients/allergies/:uuid",
                          "/api/v1/payments/transactions/:uuid/refund", "/api/v1/stations/",
                          "/api/v1/lab-requests/appointments/:appointmentUuid/items",
                          "/images/:filename", "/api/v1/uploads/filename/:filename"}) {
      r->Handle("GET", p, {none});
    }
    return r;
  }();
  return *router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nl = input.find('\n');
  std::string_view path = input.substr(0, nl);
  std::string_view query = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  auto match = Routes().Find("GET", path);
  if (match.route == nullptr && !match.params.empty()) std::abort();
  for (const auto& [name, value] : match.params) {
    if (name.empty() || value.empty() || value.find('/') != std::string::npos) std::abort();
    if (path.find(value) == std::string_view::npos) std::abort();
  }

  for (std::string_view key : {"search", "page", "page_size", "q", ""}) {
    auto value = norvessa::http::QueryValue(query, key);
    if (value && !key.empty() && query.find(key) == std::string_view::npos) std::abort();
    if (value && value->size() > query.size()) std::abort();
    (void)norvessa::http::QueryIntOr(query, key, "7");
  }
  return 0;
}
