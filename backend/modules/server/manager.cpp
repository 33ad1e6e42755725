#include "core/base/log.h"
#include "modules/server/server.h"

namespace norvessa::server {

ServerAppManager::ServerAppManager(std::shared_ptr<deviceauth::Manager> device, std::string version,
                                   database::Pool& pool, ServerOptions options)
    : device_(std::move(device)),
      version_(std::move(version)),
      db_(&pool),
      options_(std::move(options)) {}

Result<Server*> ServerAppManager::GetOrCreateServer() {
  std::unique_lock lock(mu_);
  if (!server_) {
    auto made = Server::New(device_, version_, *db_, options_);
    if (!made) return Fail(made.error());
    server_ = std::move(*made);
    server_->SetHooks(hooks_);
  }
  return server_.get();
}

std::shared_ptr<broadcast::Broadcaster> ServerAppManager::Broadcaster() {
  auto s = GetOrCreateServer();
  if (!s) {
    LOG("server: failed to create the server for broadcasting: {}", s.error().message);
    return nullptr;
  }
  return (*s)->hub();
}

Result<ServerInfo> ServerAppManager::StartServer(int port, const std::string& host) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->Start(port, host);
}

Status ServerAppManager::StopServer(const std::string& employee_token) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  NV_RETURN_IF_ERROR(RequireAdmin(employee_token));
  return s->Stop();
}

Status ServerAppManager::RestartServer(const std::string& employee_token, int port,
                                       const std::string& host) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  NV_RETURN_IF_ERROR(RequireAdmin(employee_token));
  return s->Restart(port, host);
}

Result<ServerInfo> ServerAppManager::GetServerInfo() {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->GetServerInfo();
}

Result<bool> ServerAppManager::IsServerRunning() {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->IsRunning();
}

Result<std::string> ServerAppManager::GetServerStatus() {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->GetStatus();
}

Result<std::string> ServerAppManager::GetServerID() {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->GetServerID();
}

Result<std::vector<DiscoveryInfo>> ServerAppManager::DiscoverServers(
    const std::vector<std::string>& extra_hosts) {
  NV_ASSIGN_OR_RETURN(Server * s, GetOrCreateServer());
  return s->DiscoverServers(kDiscoverWindow, extra_hosts);
}

template <class F>
void ServerAppManager::SetHook(F apply) {
  std::unique_lock lock(mu_);
  apply(hooks_);
  if (server_) server_->SetHooks(hooks_);
}

void ServerAppManager::SetOnLocalWrite(std::function<void()> hook) {
  SetHook([&](Hooks& h) { h.on_local_write = std::move(hook); });
}
void ServerAppManager::SetImageFetcher(std::function<bool(const std::string&)> hook) {
  SetHook([&](Hooks& h) { h.image_fetcher = std::move(hook); });
}
void ServerAppManager::SetBackupRunner(std::function<Json()> hook) {
  SetHook([&](Hooks& h) { h.backup_runner = std::move(hook); });
}
void ServerAppManager::SetTransferableBackupMaker(
    std::function<Json(const std::string&, const std::string&)> hook) {
  SetHook([&](Hooks& h) { h.transferable_backup_maker = std::move(hook); });
}
void ServerAppManager::SetBackupHistoryLister(std::function<Json()> hook) {
  SetHook([&](Hooks& h) { h.backup_history_lister = std::move(hook); });
}
void ServerAppManager::SetNagDaysGetter(std::function<Json()> hook) {
  SetHook([&](Hooks& h) { h.nag_days_getter = std::move(hook); });
}
void ServerAppManager::SetNagDaysSetter(
    std::function<Json(const std::string&, std::int64_t)> hook) {
  SetHook([&](Hooks& h) { h.nag_days_setter = std::move(hook); });
}

void ServerAppManager::SetSyncRetryHooks(SyncRetryHooks hooks) {
  SetHook([&](Hooks& h) { h.sync_retry = std::move(hooks); });
}

}  // namespace norvessa::server
