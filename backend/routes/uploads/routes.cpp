/*
 * Connects the /uploads paths to the upload controller. A handler turns path, query or body into a
 * request and stops if that fails, because the helper that found the problem has already written
 * the 400 answer. Otherwise the controller's envelope goes out whole, with a status picked from
 * its success flag. One service and one controller are built per registration and shared by the
 * handlers.
 */
#include "routes/uploads/routes.h"

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/http/query.h"
#include "routes/uploads/controllers.h"

namespace norvessa::routes::uploads {
namespace {

constexpr int kCreated = 201;
constexpr int kBadRequest = 400;
// Used by the two single-record reads alone; an update or deletion of a missing record answers
// 400.
constexpr int kStatusNotFound = 404;

// The service must stay declared before the controller: members are built in declaration order,
// and the controller keeps a pointer to the service. Copying or moving a Domain would leave that
// pointer on the old object.
struct Domain {
  explicit Domain(database::Pool& pool) : service(pool), controller(service) {}
  UploadService service;
  UploadController controller;
};

// The domain answers its envelope whole, on failure too.
template <class T>
void Answer(http::Context& c, const APIResponse<T>& envelope, int success_status,
            int failure_status) {
  c.JSON(envelope.success ? success_status : failure_status, jsonrec::ToJson(envelope));
}

// False means the 400 is already sent and the handler must return; `out` is then untouched.
template <class T>
bool Bind(http::Context& c, T& out) {
  auto decoded = jsonrec::ParseJson<T>(c.request().body);
  if (!decoded) {
    c.JSON(kBadRequest, http::FailureBody(decoded.error().message));
    return false;
  }
  out = std::move(*decoded);
  return true;
}

// `out` becomes a view, not a copy, so use it only while the request is being handled.
bool PathParam(http::Context& c, std::string_view name, std::string_view missing,
               std::string_view& out) {
  out = c.Param(name);
  if (out.empty()) {
    c.JSON(kBadRequest, http::FailureBody(missing));
    return false;
  }
  return true;
}

// An integer query value, strictly: a value that is there but is no integer is refused.
Result<std::int64_t> QueryInteger(std::string_view query, std::string_view key) {
  auto value = http::QueryValue(query, key);
  // An absent key counts as 0, but a key with an empty value, as in "limit=", is refused below.
  if (!value) return std::int64_t{0};
  std::int64_t out = 0;
  const char* first = value->data();
  const char* last = first + value->size();
  // from_chars takes a minus sign but no plus, so a leading plus is stepped over.
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, out);
  // For "12x" parsing stops at the x, so `end` is not `last`; a number beyond 64 bits sets `ec`.
  // Both are refused.
  if (value->empty() || ec != std::errc() || end != last) {
    return Fail(MakeError(
        fmt::format("query: cannot decode \"{}\" into field \"{}\" of type integer", *value, key),
        ErrorKind::kInvalidInput));
  }
  return out;
}

bool BindList(http::Context& c, ListUploadsRequest& out) {
  const std::string& query = c.request().query;
  auto limit = QueryInteger(query, "limit");
  // A failed limit is copied into offset without parsing it, so the first bad value is the one
  // reported.
  auto offset = limit ? QueryInteger(query, "offset") : limit;
  if (!limit || !offset) {
    c.JSON(kBadRequest, http::FailureBody((!limit ? limit : offset).error().message));
    return false;
  }
  // Zero and negative bounds are passed on as they are; correcting them is left to the layers
  // below.
  out.limit = *limit;
  out.offset = *offset;
  out.sync_status = http::QueryValueOr(query, "syncStatus", "");
  return true;
}

}  // namespace

void RegisterRoutes(http::RouterGroup& api, database::Pool& pool) {
  // Each handler captures this pointer by value, which keeps the service and controller alive
  // after registration returns; `ctl` refers into the same object and is valid only because of
  // that.
  auto domain = std::make_shared<Domain>(pool);
  auto g = api.Group("/uploads");
  auto& ctl = domain->controller;
  // Static storage lets the handlers use these texts without capturing them.
  static constexpr std::string_view kUUIDRequired = "UUID is required";
  static constexpr std::string_view kFilenameRequired = "Filename is required";

  g.GET("/", {[domain, &ctl](http::Context& c) {
          ListUploadsRequest request;
          if (!BindList(c, request)) return;
          Answer(c, ctl.ListUploads(request), 200, kBadRequest);
        }});
  g.GET("/pending", {[domain, &ctl](http::Context& c) {
          Answer(c, ctl.GetPendingUploads(), 200, kBadRequest);
        }});
  g.GET("/sync-status", {[domain, &ctl](http::Context& c) {
          Answer(c, ctl.GetSyncStatus(), 200, kBadRequest);
        }});
  g.GET("/uuid/:uuid", {[domain, &ctl](http::Context& c) {
          std::string_view uuid;
          if (!PathParam(c, "uuid", kUUIDRequired, uuid)) return;
          Answer(c, ctl.GetUploadByUUID(uuid), 200, kStatusNotFound);
        }});
  g.GET("/filename/:filename", {[domain, &ctl](http::Context& c) {
          std::string_view filename;
          if (!PathParam(c, "filename", kFilenameRequired, filename)) return;
          Answer(c, ctl.GetUploadByFilename(filename), 200, kStatusNotFound);
        }});
  g.POST("/create", {[domain, &ctl](http::Context& c) {
           CreateUploadRequest request;
           if (!Bind(c, request)) return;
           Answer(c, ctl.CreateUpload(request), kCreated, kBadRequest);
         }});
  // Answers 201 whether the row was inserted or updated; the envelope does not tell the two apart
  // by status.
  g.POST("/upsert", {[domain, &ctl](http::Context& c) {
           CreateUploadRequest request;
           if (!Bind(c, request)) return;
           Answer(c, ctl.UpsertUploadByFilename(request), kCreated, kBadRequest);
         }});
  g.PUT("/filename/:filename", {[domain, &ctl](http::Context& c) {
          std::string_view filename;
          if (!PathParam(c, "filename", kFilenameRequired, filename)) return;
          UpdateUploadRequest request;
          if (!Bind(c, request)) return;
          Answer(c, ctl.UpdateUpload(filename, request), 200, kBadRequest);
        }});
  // The same update, keyed by the record's uuid: answering the record unchanged would
  // report a write that never happened.
  g.PUT("/uuid/:uuid", {[domain, &ctl](http::Context& c) {
          std::string_view uuid;
          if (!PathParam(c, "uuid", kUUIDRequired, uuid)) return;
          UpdateUploadRequest request;
          if (!Bind(c, request)) return;
          Answer(c, ctl.UpdateUploadByUUID(uuid, request), 200, kBadRequest);
        }});
  g.POST("/mark-synced", {[domain, &ctl](http::Context& c) {
           MarkSyncedRequest request;
           if (!Bind(c, request)) return;
           Answer(c, ctl.MarkMultipleUploadsAsSynced(request), 200, kBadRequest);
         }});
  g.POST("/:uuid/sync", {[domain, &ctl](http::Context& c) {
           std::string_view uuid;
           if (!PathParam(c, "uuid", kUUIDRequired, uuid)) return;
           SyncOneRequest request;
           // The body must decode even though its url may be absent: "{}" is accepted and marks
           // the record with an empty url.
           if (!Bind(c, request)) return;
           Answer(c, ctl.MarkUploadAsSynced(uuid, request.url), 200, kBadRequest);
         }});
  g.DELETE("/uuid/:uuid", {[domain, &ctl](http::Context& c) {
             std::string_view uuid;
             if (!PathParam(c, "uuid", kUUIDRequired, uuid)) return;
             Answer(c, ctl.DeleteUpload(uuid), 200, kBadRequest);
           }});
  g.DELETE("/filename/:filename", {[domain, &ctl](http::Context& c) {
             std::string_view filename;
             if (!PathParam(c, "filename", kFilenameRequired, filename)) return;
             Answer(c, ctl.DeleteUploadByFilename(filename), 200, kBadRequest);
           }});
}

}  // namespace norvessa::routes::uploads
