#include "cloud/blobs.h"

#include "cloud/deletions.h"
#include "cloud/guard.h"
#include "core/base/log.h"
#include "core/helpers/validate_uuid.h"
#include "core/security/base64.h"

namespace norvessa::cloud {
namespace {

constexpr std::string_view kBlobPath = "/v1/clinics/sync/uploads/:uuid/blob";

void Answer(http::Context& c, int status, const Json& body) { c.JSON(status, body); }

// The upload's uuid as the path names it, or empty (answered 400) when it is not one.
std::string UploadUuid(http::Context& c) {
  std::string uuid(c.Param("uuid"));
  if (uuid.size() != 36 || !helpers::ValidateUUID(uuid)) {
    Answer(c, 400, Json{{"error", "invalid upload uuid"}});
    return {};
  }
  return uuid;
}

void StoreFailed(http::Context& c, std::string_view what, const Error& e) {
  LOG("cloud: failed to {} a blob of account {}: {}", what, c.GetString("account_id"), e.message);
  Answer(c, 500, Json{{"error", fmt::format("failed to {} the blob", what)}});
}

}  // namespace

void MountBlobRoutes(http::Router& router, Store& store, std::shared_ptr<const Clock> clock) {
  router.Handle(
      "POST", kBlobPath, {[&store, clock](http::Context& c) {
        std::string uuid = UploadUuid(c);
        if (uuid.empty()) return;
        Json body = Json::parse(c.request().body, nullptr, false);
        if (!body.is_object() || !body.contains("data") || !body["data"].is_string()) {
          return Answer(c, 400, Json{{"error", "invalid blob request: data: missing"}});
        }
        const std::string& data = body["data"].get_ref<const std::string&>();
        // Kept as sent, so it must be what a station can read back.
        if (data.find_first_of("\r\n") != std::string::npos ||
            !security::Base64Decode(data, security::Padding::kPadded)) {
          return Answer(c, 400, Json{{"error", "invalid blob request: data: not standard base64"}});
        }
        const std::string account = c.GetString("account_id");
        Status st = store.PutBlob(account, uuid, data, ServiceTime(clock->Now()));
        // Checked after the write, under the account's lock: a removal stored meanwhile
        // either took this blob with it or is seen here.
        if (st) {
          st = store.WithAccount(account,
                                 [&](AccountTx& tx) { return DropBlobOfRemovedUpload(tx, uuid); });
        }
        if (!st) return StoreFailed(c, "store", st.error());
        Answer(c, 200, Json::object());
      }});
  router.Handle("GET", kBlobPath, {[&store](http::Context& c) {
                  std::string uuid = UploadUuid(c);
                  if (uuid.empty()) return;
                  auto data = store.GetBlob(c.GetString("account_id"), uuid);
                  if (!data) return StoreFailed(c, "read", data.error());
                  if (!data->has_value()) {
                    return Answer(c, 404, Json{{"error", "blob not found"}});
                  }
                  Answer(c, 200, Json{{"data", **data}});
                }});
}

}  // namespace norvessa::cloud
