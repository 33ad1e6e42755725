/*
 * Connects the names that the interface calls to member functions of the App and of the services
 * it holds. RegisterMethods walks the services in turn and passes each to a helper that binds one
 * group of names, or to the registration function of the service's own module. The first failed
 * binding ends the walk and its error goes back to the caller, with the earlier names already
 * bound. The bindings are made from the addresses of the services, so those objects must stay in
 * place and alive as long as the dispatcher can call them.
 */
#include "bindings.h"

#include "type_anchors.h"

namespace norvessa::backend {
namespace {

// Binds the App's own methods. Each name here is also listed as bound in the method table, and a
// test compares the two in both directions, so a name added or removed here needs the same change
// there.
Status BindOwn(bridge::Dispatcher& d, App& app) {
  // The string is what the interface sends and the member pointer is what runs. Nothing ties their
  // spellings together, so renaming the C++ method alone leaves the interface's name as it was.
  NV_RETURN_IF_ERROR(d.Bind("GetVersion", &app, &App::GetVersion));
  NV_RETURN_IF_ERROR(d.Bind("LogFrontendError", &app, &App::LogFrontendError));
  NV_RETURN_IF_ERROR(d.Bind("EnableAutostart", &app, &App::EnableAutostart));
  NV_RETURN_IF_ERROR(d.Bind("DisableAutostart", &app, &App::DisableAutostart));
  NV_RETURN_IF_ERROR(d.Bind("IsAutostartEnabled", &app, &App::IsAutostartEnabled));
  NV_RETURN_IF_ERROR(d.Bind("QuitApplication", &app, &App::QuitApplication));
  NV_RETURN_IF_ERROR(d.Bind("GetSystemInfo", &app, &App::GetSystemInfo));
  NV_RETURN_IF_ERROR(d.Bind("GetClockSkewSeconds", &app, &App::GetClockSkewSeconds));
  NV_RETURN_IF_ERROR(d.Bind("RetryQuarantinedRow", &app, &App::RetryQuarantinedRow));
  NV_RETURN_IF_ERROR(d.Bind("DismissQuarantinedRow", &app, &App::DismissQuarantinedRow));
  NV_RETURN_IF_ERROR(d.Bind("CheckCloudAccount", &app, &App::CheckCloudAccount));
  // Takes no arguments and returns a value-initialised record. Its purpose is its return type: the
  // interface's declarations are generated from the dispatch table, so the types inside the record
  // get there through this binding.
  NV_RETURN_IF_ERROR(d.Bind("TypesForGeneration", [] { return TypeAnchors{}; }));
  return Ok();
}

// The interface also compares GetCurrentAppVersion with the server's version to tell a
// version mismatch from a refused pairing.
Status BindUpdater(bridge::Dispatcher& d, update::UpdaterApp& u) {
  using U = update::UpdaterApp;
  // All five bindings share the one updater object, so a check, the pending update it leaves and a
  // later install work on the same state.
  NV_RETURN_IF_ERROR(d.Bind("CheckForUpdate", &u, &U::CheckForUpdate));
  NV_RETURN_IF_ERROR(d.Bind("GetPendingUpdate", &u, &U::GetPendingUpdate));
  NV_RETURN_IF_ERROR(d.Bind("DownloadAndInstall", &u, &U::DownloadAndInstall));
  NV_RETURN_IF_ERROR(d.Bind("GetUpdateStatus", &u, &U::GetUpdateStatus));
  NV_RETURN_IF_ERROR(d.Bind("GetCurrentAppVersion", &u, &U::GetCurrentAppVersion));
  return Ok();
}

// Here the device identity and the handshake reach the interface. A failure to identify the
// machine is passed on as the call's error text, unlike in GetSystemInfo, which reports null for
// it.
Status BindDevice(bridge::Dispatcher& d, deviceauth::Manager& m) {
  using M = deviceauth::Manager;
  NV_RETURN_IF_ERROR(d.Bind("GetDeviceID", &m, &M::GetDeviceID));
  NV_RETURN_IF_ERROR(d.Bind("DevicePublicKey", &m, &M::DevicePublicKey));
  NV_RETURN_IF_ERROR(d.Bind("PerformHandshake", &m, &M::PerformHandshake));
  NV_RETURN_IF_ERROR(d.Bind("ValidateToken", &m, &M::ValidateToken));
  return Ok();
}

// With a single name to bind, the result of Bind is already the result of the group.
Status BindNetwork(bridge::Dispatcher& d, network::DiscoveryService& discovery) {
  return d.Bind("GetCurrentNetworkInfo", &discovery,
                &network::DiscoveryService::GetCurrentNetworkInfo);
}

// Covers both control of the local server and the handling of local images, because one manager
// owns the two. They could not be split into separate helpers with different objects without
// changing that manager.
Status BindServer(bridge::Dispatcher& d, server::ServerAppManager& s) {
  using M = server::ServerAppManager;
  // The alias M stands for a different class in several helpers of this file. A line copied from
  // one helper into another must therefore be checked against the alias there, not just against
  // the name.
  NV_RETURN_IF_ERROR(d.Bind("StartServer", &s, &M::StartServer));
  NV_RETURN_IF_ERROR(d.Bind("StopServer", &s, &M::StopServer));
  NV_RETURN_IF_ERROR(d.Bind("RestartServer", &s, &M::RestartServer));
  NV_RETURN_IF_ERROR(d.Bind("IsServerRunning", &s, &M::IsServerRunning));
  NV_RETURN_IF_ERROR(d.Bind("GetServerInfo", &s, &M::GetServerInfo));
  NV_RETURN_IF_ERROR(d.Bind("GetServerStatus", &s, &M::GetServerStatus));
  NV_RETURN_IF_ERROR(d.Bind("GetServerID", &s, &M::GetServerID));
  NV_RETURN_IF_ERROR(d.Bind("DiscoverServers", &s, &M::DiscoverServers));
  NV_RETURN_IF_ERROR(d.Bind("CheckLocalImageExists", &s, &M::CheckLocalImageExists));
  NV_RETURN_IF_ERROR(d.Bind("ReadLocalImage", &s, &M::ReadLocalImage));
  NV_RETURN_IF_ERROR(d.Bind("SaveImageToLocal", &s, &M::SaveImageToLocal));
  NV_RETURN_IF_ERROR(d.Bind("GetLocalImagePath", &s, &M::GetLocalImagePath));
  NV_RETURN_IF_ERROR(d.Bind("GetImageURL", &s, &M::GetImageURL));
  return Ok();
}

// These methods work on this station, and the file ones among them go through the window's
// dialogs. They answer a refusal or a cancel with a result that carries success and a message, so
// the interface must look inside the result and not only for an error.
Status BindRoutes(bridge::Dispatcher& d, routes::RoutesService& r) {
  using R = routes::RoutesService;
  NV_RETURN_IF_ERROR(d.Bind("CheckAdminSetup", &r, &R::CheckAdminSetup));
  NV_RETURN_IF_ERROR(d.Bind("CreateFirstAdmin", &r, &R::CreateFirstAdmin));
  NV_RETURN_IF_ERROR(d.Bind("GetBusinessDetails", &r, &R::GetBusinessDetails));
  NV_RETURN_IF_ERROR(d.Bind("CreateOrUpdateBusiness", &r, &R::CreateOrUpdateBusiness));
  // One name serves both creating and updating, so the interface does not have to know beforehand
  // whether the record exists.
  NV_RETURN_IF_ERROR(d.Bind("CreateOrUpdateStation", &r, &R::CreateOrUpdateStation));
  NV_RETURN_IF_ERROR(d.Bind("GetStationByUUID", &r, &R::GetStationByUUID));
  NV_RETURN_IF_ERROR(d.Bind("SaveGeneratedPDF", &r, &R::SaveGeneratedPDF));
  NV_RETURN_IF_ERROR(
      d.Bind("OpenGeneratedPDFForPrinting", &r, &R::OpenGeneratedPDFForPrinting));
  NV_RETURN_IF_ERROR(d.Bind("SaveGeneratedCSV", &r, &R::SaveGeneratedCSV));
  NV_RETURN_IF_ERROR(d.Bind("DownloadImportTemplate", &r, &R::DownloadImportTemplate));
  NV_RETURN_IF_ERROR(d.Bind("PickAndParseImportFile", &r, &R::PickAndParseImportFile));
  NV_RETURN_IF_ERROR(d.Bind("ExportFailedImports", &r, &R::ExportFailedImports));
  return Ok();
}

// Binds two families that live in one service: plain stored values and secrets. The names keep
// them apart, GetStorage against GetSecret, so a value has to be read back through the family that
// wrote it.
Status BindStorage(bridge::Dispatcher& d, storage::StorageService& s) {
  using S = storage::StorageService;
  NV_RETURN_IF_ERROR(d.Bind("GetStorage", &s, &S::GetStorage));
  // The typed getters have names of their own because a call selects its method by name, not by
  // the type that the caller expects.
  NV_RETURN_IF_ERROR(d.Bind("GetStorageString", &s, &S::GetStorageString));
  NV_RETURN_IF_ERROR(d.Bind("GetStorageInt", &s, &S::GetStorageInt));
  NV_RETURN_IF_ERROR(d.Bind("GetStorageBool", &s, &S::GetStorageBool));
  NV_RETURN_IF_ERROR(d.Bind("SetStorage", &s, &S::SetStorage));
  NV_RETURN_IF_ERROR(d.Bind("DeleteStorage", &s, &S::DeleteStorage));
  NV_RETURN_IF_ERROR(d.Bind("StorageHas", &s, &S::StorageHas));
  NV_RETURN_IF_ERROR(d.Bind("StorageGetAll", &s, &S::StorageGetAll));
  NV_RETURN_IF_ERROR(d.Bind("StorageClear", &s, &S::StorageClear));
  NV_RETURN_IF_ERROR(d.Bind("GetSecret", &s, &S::GetSecret));
  NV_RETURN_IF_ERROR(d.Bind("SetSecret", &s, &S::SetSecret));
  NV_RETURN_IF_ERROR(d.Bind("DeleteSecret", &s, &S::DeleteSecret));
  NV_RETURN_IF_ERROR(d.Bind("HasSecret", &s, &S::HasSecret));
  NV_RETURN_IF_ERROR(d.Bind("GetAllSecrets", &s, &S::GetAllSecrets));
  NV_RETURN_IF_ERROR(d.Bind("ClearSecrets", &s, &S::ClearSecrets));
  NV_RETURN_IF_ERROR(d.Bind("GenerateKeyHash", &s, &S::GenerateKeyHash));
  return Ok();
}

// The WS prefix is part of the name that the interface calls. All groups share one flat set of
// names, so a new name has to differ from those of every other group.
Status BindWebSocket(bridge::Dispatcher& d, wsclient::WSClientApp& ws) {
  using W = wsclient::WSClientApp;
  NV_RETURN_IF_ERROR(d.Bind("WSConnect", &ws, &W::WSConnect));
  NV_RETURN_IF_ERROR(d.Bind("WSDisconnect", &ws, &W::WSDisconnect));
  NV_RETURN_IF_ERROR(d.Bind("WSSend", &ws, &W::WSSend));
  return Ok();
}

// Restores from local backup files are bound here; restores from the cloud belong to BindRestore.
// The two groups have similar names but go to different objects.
Status BindBackup(bridge::Dispatcher& d, backup::Module& m) {
  using M = backup::Module;
  NV_RETURN_IF_ERROR(d.Bind("RunBackupNow", &m, &M::RunBackupNow));
  NV_RETURN_IF_ERROR(d.Bind("ListBackupRuns", &m, &M::ListBackupRuns));
  NV_RETURN_IF_ERROR(d.Bind("GenerateTransferableBackup", &m, &M::GenerateTransferableBackup));
  NV_RETURN_IF_ERROR(
      d.Bind("GetTransferableBackupNagDays", &m, &M::GetTransferableBackupNagDays));
  NV_RETURN_IF_ERROR(
      d.Bind("SetTransferableBackupNagDays", &m, &M::SetTransferableBackupNagDays));
  NV_RETURN_IF_ERROR(d.Bind("GetSecondaryBackupFolder", &m, &M::GetSecondaryBackupFolder));
  NV_RETURN_IF_ERROR(d.Bind("PickSecondaryBackupFolder", &m, &M::PickSecondaryBackupFolder));
  NV_RETURN_IF_ERROR(d.Bind("ClearSecondaryBackupFolder", &m, &M::ClearSecondaryBackupFolder));
  NV_RETURN_IF_ERROR(d.Bind("RestoreFromBackup", &m, &M::RestoreFromBackup));
  NV_RETURN_IF_ERROR(d.Bind("PickAndRestoreBackupFile", &m, &M::PickAndRestoreBackupFile));
  NV_RETURN_IF_ERROR(d.Bind("PickAndRecoverBackupFile", &m, &M::PickAndRecoverBackupFile));
  NV_RETURN_IF_ERROR(d.Bind("DescribeBackupFile", &m, &M::DescribeBackupFile));
  // These last three deal with what a restore left behind: read the incident, retry its uploads or
  // dismiss it.
  NV_RETURN_IF_ERROR(d.Bind("GetPendingRestoreIncident", &m, &M::GetPendingRestoreIncident));
  NV_RETURN_IF_ERROR(d.Bind("RetryRestoreUploads", &m, &M::RetryRestoreUploads));
  NV_RETURN_IF_ERROR(d.Bind("DismissRestoreIncident", &m, &M::DismissRestoreIncident));
  return Ok();
}

// ReconcileAfterLocalRestore sits with the cloud methods, although a local restore comes before
// it, because the sync service implements it.
Status BindRestore(bridge::Dispatcher& d, sync::RestoreService& r) {
  using R = sync::RestoreService;
  NV_RETURN_IF_ERROR(d.Bind("CheckCloudRestoreAvailable", &r, &R::CheckCloudRestoreAvailable));
  NV_RETURN_IF_ERROR(d.Bind("RestoreFromCloud", &r, &R::RestoreFromCloud));
  NV_RETURN_IF_ERROR(d.Bind("ReconcileAfterLocalRestore", &r, &R::ReconcileAfterLocalRestore));
  return Ok();
}

// Three short names, so the class is spelled out instead of given an alias.
Status BindLogs(bridge::Dispatcher& d, logviewer::LogsApp& logs) {
  NV_RETURN_IF_ERROR(d.Bind("ListLogFiles", &logs, &logviewer::LogsApp::ListLogFiles));
  NV_RETURN_IF_ERROR(d.Bind("ReadLogEntries", &logs, &logviewer::LogsApp::ReadLogEntries));
  NV_RETURN_IF_ERROR(d.Bind("SendLogsToServer", &logs, &logviewer::LogsApp::SendLogsToServer));
  return Ok();
}

// Sending logs is bound in BindLogs, while MarkSupportLogsSent here goes to the support service,
// so the two are separate calls for the interface.
Status BindSupport(bridge::Dispatcher& d, support::SupportApp& s) {
  using S = support::SupportApp;
  NV_RETURN_IF_ERROR(d.Bind("GetSupportChat", &s, &S::GetSupportChat));
  NV_RETURN_IF_ERROR(d.Bind("SendSupportMessage", &s, &S::SendSupportMessage));
  NV_RETURN_IF_ERROR(d.Bind("UploadSupportScreenshot", &s, &S::UploadSupportScreenshot));
  NV_RETURN_IF_ERROR(d.Bind("DiscardSupportMessage", &s, &S::DiscardSupportMessage));
  NV_RETURN_IF_ERROR(d.Bind("MarkSupportRead", &s, &S::MarkSupportRead));
  NV_RETURN_IF_ERROR(d.Bind("MarkSupportLogsSent", &s, &S::MarkSupportLogsSent));
  return Ok();
}

}  // namespace

// In the order the App holds its services.
Status RegisterMethods(bridge::Dispatcher& dispatcher, App& app) {
  // Needs an App that is fully built, since the calls below take a reference to one service after
  // another. It does not need Startup: the tests bind first and start later.
  NV_RETURN_IF_ERROR(BindOwn(dispatcher, app));
  NV_RETURN_IF_ERROR(BindDevice(dispatcher, app.device()));
  NV_RETURN_IF_ERROR(BindNetwork(dispatcher, app.discovery()));
  // The printing module registers its own names, so a printer method is added there and not in
  // this file.
  NV_RETURN_IF_ERROR(system::RegisterMethods(dispatcher, app.printers()));
  NV_RETURN_IF_ERROR(BindStorage(dispatcher, app.storage()));
  // The api module likewise keeps its own list of names.
  NV_RETURN_IF_ERROR(api::RegisterMethods(dispatcher, app.api()));
  NV_RETURN_IF_ERROR(BindUpdater(dispatcher, app.updater()));
  NV_RETURN_IF_ERROR(BindRoutes(dispatcher, app.routes()));
  NV_RETURN_IF_ERROR(BindServer(dispatcher, app.server()));
  NV_RETURN_IF_ERROR(BindWebSocket(dispatcher, app.ws()));
  NV_RETURN_IF_ERROR(BindLogs(dispatcher, app.logs()));
  NV_RETURN_IF_ERROR(BindBackup(dispatcher, app.backup()));
  NV_RETURN_IF_ERROR(BindRestore(dispatcher, app.restore()));
  NV_RETURN_IF_ERROR(BindSupport(dispatcher, app.support()));
  return Ok();
}

}  // namespace norvessa::backend
