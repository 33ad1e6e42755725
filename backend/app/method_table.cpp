/*
 * Records, as a fixed table, how each backend method stands towards the interface: which service
 * implements it, whether the interface calls it, and whether it is bound. The rows are built at
 * compile time and never change; MethodTable() is the only way to reach them from outside, since
 * the array and its short names sit in an unnamed namespace. Nothing here registers or calls a
 * method, so a row edited alone changes what the table claims and not what the interface can
 * reach. A reader filters on `binding` and `interface_calls`, which are independent for bound
 * rows.
 */
#include "method_table.h"

namespace norvessa::backend {
namespace {

// One-letter names keep each row on one line, and the unnamed namespace keeps them out of other
// translation units. A bound row may still have `interface_calls` false: GetVersion is bound
// although the interface does not call it, so B must not be read as "in use".
constexpr auto B = Binding::kBound;
constexpr auto W = Binding::kWaiting;
// Rows with this value stay in the table on purpose, each with its reason in `note`. They all have
// `interface_calls` false; a true there would say that the interface calls a method it cannot
// reach.
constexpr auto N = Binding::kNotBound;

constexpr std::string_view kSyncEngine = "the cloud sync engine";
constexpr std::string_view kBackup = "backups (Module)";
constexpr std::string_view kSupport = "support chat (SupportApp)";
// Shared by Startup, DomReady and BeforeClose, so the three rows give the same reason word for
// word.
constexpr std::string_view kCallback = "toolkit callback; the interface never calls it";
// Given to the ServerAppManager setters that other backend code uses to plug in behaviour.
// Broadcaster is also unbound but has a reason of its own, because it hands out an object and
// takes no callback.
constexpr std::string_view kHook = "wiring hook taking a callback";

// Each row fills MethodRow by position: name, service, interface_calls, binding, note. Swapping
// the name and the service still compiles, as both are string views, while swapping the flag and
// the binding does not, because a scoped enum and a bool do not convert to each other implicitly.
// {"PerformHandshake", "Manager", true, B, ...} thus reads as a Manager method that the interface
// calls and that is bound. The compiler deduces the array length, so a new row needs no count
// changed, but it does not notice a name entered twice.
constexpr MethodRow kRows[] = {
    // App's own
    {"GetVersion", "App", false, B, ""},
    {"GetClockSkewSeconds", "App", true, B, ""},
    {"LogFrontendError", "App", true, B, ""},
    {"EnableAutostart", "App", true, B, ""},
    {"DisableAutostart", "App", true, B, ""},
    {"IsAutostartEnabled", "App", true, B, ""},
    {"QuitApplication", "App", true, B, ""},
    {"GetSystemInfo", "App", false, B, ""},
    {"RetryQuarantinedRow", "App", true, B, ""},
    {"DismissQuarantinedRow", "App", true, B, ""},
    {"CheckCloudAccount", "App", true, B, ""},
    {"TypesForGeneration", "App", false, B, ""},
    {"Startup", "App", false, N, kCallback},
    {"DomReady", "App", false, N, kCallback},
    {"BeforeClose", "App", false, N, kCallback},
    // Device identity and pairing
    {"GetDeviceID", "Manager", true, B, ""},
    {"DevicePublicKey", "Manager", false, B, ""},
    {"PerformHandshake", "Manager", true, B, ""},
    {"SignServerRequest", "Manager", false, N, "three results"},
    {"SyncServerSharedKey", "Manager", false, N, "the key shared with the cloud is never sent"},
    {"ValidateToken", "Manager", false, B, ""},
    // Network
    {"GetCurrentNetworkInfo", "DiscoveryService", false, B, ""},
    // Relay
    {"MakeGetRequest", "ApiApp", true, B, ""},
    {"MakeDeleteRequest", "ApiApp", true, B, ""},
    {"MakePostRequest", "ApiApp", true, B, ""},
    {"MakePutRequest", "ApiApp", false, B, ""},
    {"MakePatchRequest", "ApiApp", false, B, ""},
    {"MakePostFormDataRequest", "ApiApp", true, B, ""},
    {"FetchRemoteImage", "ApiApp", true, B, ""},
    // Clinic server
    {"StartServer", "ServerAppManager", true, B, ""},
    {"StopServer", "ServerAppManager", true, B, ""},
    {"RestartServer", "ServerAppManager", true, B, ""},
    {"IsServerRunning", "ServerAppManager", false, B, ""},
    {"GetServerInfo", "ServerAppManager", true, B, ""},
    {"GetServerStatus", "ServerAppManager", true, B, ""},
    {"GetServerID", "ServerAppManager", false, B, ""},
    {"DiscoverServers", "ServerAppManager", true, B, ""},
    {"CheckLocalImageExists", "ServerAppManager", true, B, ""},
    {"ReadLocalImage", "ServerAppManager", true, B, ""},
    {"SaveImageToLocal", "ServerAppManager", true, B, ""},
    {"GetLocalImagePath", "ServerAppManager", false, B, ""},
    {"GetImageURL", "ServerAppManager", false, B, ""},
    {"Broadcaster", "ServerAppManager", false, N, "returns the hub object itself"},
    {"SetOnLocalWrite", "ServerAppManager", false, N, kHook},
    {"SetImageFetcher", "ServerAppManager", false, N, kHook},
    {"SetBackupRunner", "ServerAppManager", false, N, kHook},
    {"SetTransferableBackupMaker", "ServerAppManager", false, N, kHook},
    {"SetBackupHistoryLister", "ServerAppManager", false, N, kHook},
    {"SetNagDaysGetter", "ServerAppManager", false, N, kHook},
    {"SetNagDaysSetter", "ServerAppManager", false, N, kHook},
    {"SetSyncRetryHooks", "ServerAppManager", false, N, kHook},
    // Station's WebSocket client
    {"WSConnect", "WSClientApp", true, B, ""},
    {"WSDisconnect", "WSClientApp", true, B, ""},
    {"WSSend", "WSClientApp", true, B, ""},
    // Station-local controllers
    {"CheckAdminSetup", "RoutesService", true, B, ""},
    {"CreateFirstAdmin", "RoutesService", true, B, ""},
    {"GetBusinessDetails", "RoutesService", true, B, ""},
    {"CreateOrUpdateBusiness", "RoutesService", true, B, ""},
    {"CreateOrUpdateStation", "RoutesService", true, B, ""},
    {"GetStationByUUID", "RoutesService", true, B, ""},
    // The interface is their only caller: it draws the PDFs that the /pdf routes describe.
    {"SaveGeneratedPDF", "RoutesService", true, B, ""},
    {"OpenGeneratedPDFForPrinting", "RoutesService", true, B, ""},
    {"SaveGeneratedCSV", "RoutesService", true, B, ""},
    {"DownloadImportTemplate", "RoutesService", true, B, ""},
    {"PickAndParseImportFile", "RoutesService", true, B, ""},
    {"ExportFailedImports", "RoutesService", true, B, ""},
    // Settings and secrets
    {"GetStorage", "StorageService", true, B, ""},
    {"GetStorageString", "StorageService", false, B, ""},
    {"GetStorageInt", "StorageService", false, B, ""},
    {"GetStorageBool", "StorageService", false, B, ""},
    {"SetStorage", "StorageService", true, B, ""},
    {"DeleteStorage", "StorageService", true, B, ""},
    {"StorageHas", "StorageService", true, B, ""},
    {"StorageGetAll", "StorageService", true, B, ""},
    {"StorageClear", "StorageService", true, B, ""},
    {"GetSecret", "StorageService", true, B, ""},
    {"SetSecret", "StorageService", true, B, ""},
    {"DeleteSecret", "StorageService", true, B, ""},
    {"HasSecret", "StorageService", true, B, ""},
    {"GetAllSecrets", "StorageService", false, B, ""},
    {"ClearSecrets", "StorageService", false, B, ""},
    {"GenerateKeyHash", "StorageService", false, B, ""},
    // Printers
    {"ListPrinters", "PrinterApp", true, B, ""},
    {"GetPrinterConfig", "PrinterApp", false, B, ""},
    {"SavePrinterConfig", "PrinterApp", false, B, ""},
    {"PrintRawData", "PrinterApp", false, B, ""},
    {"TestPrint", "PrinterApp", true, B, ""},
    {"OpenCashDrawer", "PrinterApp", false, B, ""},
    // Log viewer
    {"ListLogFiles", "LogsApp", true, B, ""},
    {"ReadLogEntries", "LogsApp", true, B, ""},
    {"SendLogsToServer", "LogsApp", true, B, ""},
    // Updates
    {"CheckForUpdate", "UpdaterApp", true, B, ""},
    {"GetPendingUpdate", "UpdaterApp", false, B, ""},
    {"DownloadAndInstall", "UpdaterApp", true, B, ""},
    {"GetUpdateStatus", "UpdaterApp", true, B, ""},
    {"GetCurrentAppVersion", "UpdaterApp", true, B, ""},
    // Backups
    {"RunBackupNow", "Module", true, B, ""},
    {"ListBackupRuns", "Module", true, B, ""},
    {"GenerateTransferableBackup", "Module", true, B, ""},
    {"GetTransferableBackupNagDays", "Module", true, B, ""},
    {"SetTransferableBackupNagDays", "Module", true, B, ""},
    {"RestoreFromBackup", "Module", true, B, ""},
    {"PickAndRestoreBackupFile", "Module", true, B, ""},
    {"PickAndRecoverBackupFile", "Module", true, B, ""},
    {"DescribeBackupFile", "Module", true, B, ""},
    {"GetPendingRestoreIncident", "Module", true, B, ""},
    {"DismissRestoreIncident", "Module", true, B, ""},
    {"RetryRestoreUploads", "Module", true, B, ""},
    {"GetSecondaryBackupFolder", "Module", true, B, ""},
    {"PickSecondaryBackupFolder", "Module", true, B, ""},
    {"ClearSecondaryBackupFolder", "Module", true, B, ""},
    // Cloud restore
    {"CheckCloudRestoreAvailable", "RestoreService", true, B, ""},
    {"RestoreFromCloud", "RestoreService", true, B, ""},
    {"ReconcileAfterLocalRestore", "RestoreService", false, B, ""},
    // Support
    {"GetSupportChat", "SupportApp", true, B, ""},
    {"SendSupportMessage", "SupportApp", true, B, ""},
    // The chat lets the clinic attach a screenshot, so the interface calls it.
    {"UploadSupportScreenshot", "SupportApp", true, B, ""},
    {"DiscardSupportMessage", "SupportApp", true, B, ""},
    {"MarkSupportRead", "SupportApp", true, B, ""},
    {"MarkSupportLogsSent", "SupportApp", true, B, ""},
};

}  // namespace

// The array converts to a span that carries its own length, so no row is copied. The span, and the
// string views inside the rows, stay valid for the whole run, because the array has static storage
// and the texts are string literals. Rows come in the order written above, grouped by service and
// not sorted by name, so a lookup has to scan them.
std::span<const MethodRow> MethodTable() { return kRows; }

}  // namespace norvessa::backend
