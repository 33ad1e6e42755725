// The backup routes: other stations run and list the backups of the server station, where
// the clinic's records are, through the backup module's methods that the App hands over as
// hooks. The hooks make their own checks (an administrator's token where one is needed).

#include <cstdint>
#include <string>

#include "core/base/json_record.h"
#include "modules/server/server.h"

namespace norvessa::server {

namespace {

constexpr std::string_view kBackupsUnavailable = "Backups aren't available on this server yet";

struct TransferableBackupBody {
  std::string password;
  NV_JSON_FIELDS(TransferableBackupBody, NV_FIELD("password", password))
};

struct NagDaysBody {
  std::int64_t days = 0;
  NV_JSON_FIELDS(NagDaysBody, NV_FIELD("days", days))
};

// The hook, or the 503 answer when the App never set it.
template <class Hook>
bool Available(http::Context& c, const Hook& hook) {
  if (hook) return true;
  c.AbortWithError(503, kBackupsUnavailable);
  return false;
}

}  // namespace

Hooks Server::CurrentHooks() const {
  std::shared_lock lock(mu_);
  return hooks_;
}

void Server::RegisterBackupRoutes(http::RouterGroup& api) {
  api.Handle("POST", "/backup/run", {[this](http::Context& c) {
               const auto hook = CurrentHooks().backup_runner;
               if (Available(c, hook)) c.JSON(200, hook());
             }});
  api.Handle("POST", "/backup/transferable", {[this](http::Context& c) {
               const auto hook = CurrentHooks().transferable_backup_maker;
               if (!Available(c, hook)) return;
               auto body = jsonrec::ParseJson<TransferableBackupBody>(c.request().body);
               if (!body) return c.AbortWithError(400, body.error().message);
               c.JSON(200, hook(std::string(c.request().Header("X-USER-TOKEN")), body->password));
             }});
  api.Handle("GET", "/backup/runs", {[this](http::Context& c) {
               const auto hook = CurrentHooks().backup_history_lister;
               if (Available(c, hook)) c.JSON(200, hook());
             }});
  api.Handle("GET", "/backup/nag-days", {[this](http::Context& c) {
               const auto hook = CurrentHooks().nag_days_getter;
               if (Available(c, hook)) c.JSON(200, hook());
             }});
  api.Handle("POST", "/backup/nag-days", {[this](http::Context& c) {
               const auto hook = CurrentHooks().nag_days_setter;
               if (!Available(c, hook)) return;
               auto body = jsonrec::ParseJson<NagDaysBody>(c.request().body);
               if (!body) return c.AbortWithError(400, body.error().message);
               c.JSON(200, hook(std::string(c.request().Header("X-USER-TOKEN")), body->days));
             }});
}

}  // namespace norvessa::server
