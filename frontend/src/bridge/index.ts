// The interface's one way to the program: typed functions per bound method, events, and
// the window calls of the frameless window.
import { Bridge } from "./bridge";
import { pageTransport } from "./transport";
import type {
  AdminSetupResponseWrapper,
  BusinessDetails,
  CloudAccountCheck,
  CreateAdminResponse,
  CreateFirstAdminRequest,
  DeviceInfo,
  DiscoveryInfo,
  Envelope,
  GeneratedPDFAnswer,
  HandshakeTokenPayload,
  ImageFetchResult,
  ImageSaveResult,
  LogEntry,
  LogFileInfo,
  PrinterInfo,
  RelayResponse,
  SendLogsResult,
  ServerInfo,
  Station,
  UpsertStationRequest,
} from "./types";

export type * from "./types";

let current: Pick<Bridge, "call" | "on"> | null = null;

function bridge(): Pick<Bridge, "call" | "on"> {
  if (!current) current = new Bridge(pageTransport());
  return current;
}

// Tests put a fake in place of the page's transport.
export function setBridge(fake: Pick<Bridge, "call" | "on"> | null): void {
  current = fake;
}

export function call<T = unknown>(method: string, ...args: unknown[]): Promise<T> {
  return bridge().call<T>(method, ...args);
}

export function on(event: string, fn: (data: unknown) => void): () => void {
  return bridge().on(event, fn);
}

// Settings store (values are JSON) and secrets store (plain texts).
export const GetStorage = (key: string) => call<unknown>("GetStorage", key);
export const SetStorage = (key: string, value: unknown) => call<void>("SetStorage", key, value);
export const DeleteStorage = (key: string) => call<void>("DeleteStorage", key);
export const StorageHas = (key: string) => call<boolean>("StorageHas", key);
export const StorageGetAll = () => call<Record<string, unknown>>("StorageGetAll");
export const StorageClear = () => call<void>("StorageClear");
export const GetSecret = (key: string) => call<string>("GetSecret", key);
export const SetSecret = (key: string, value: string) => call<void>("SetSecret", key, value);
export const DeleteSecret = (key: string) => call<void>("DeleteSecret", key);
export const HasSecret = (key: string) => call<boolean>("HasSecret", key);

// The clinic server of this station, discovery and pairing.
export const StartServer = (port: number, host: string) =>
  call<ServerInfo>("StartServer", port, host);
export const RestartServer = (employeeToken: string, port: number, host: string) =>
  call<void>("RestartServer", employeeToken, port, host);
export const StopServer = (employeeToken: string) => call<void>("StopServer", employeeToken);
export const GetServerStatus = () => call<string>("GetServerStatus");
export const GetServerInfo = () => call<ServerInfo>("GetServerInfo");
export const DiscoverServers = (extraHosts: string[]) =>
  call<DiscoveryInfo[] | null>("DiscoverServers", extraHosts);
export const PerformHandshake = (address: string) =>
  call<HandshakeTokenPayload | null>("PerformHandshake", address);
export const GetDeviceID = () => call<DeviceInfo>("GetDeviceID");
export const GetCurrentAppVersion = () => call<string>("GetCurrentAppVersion");

// The relay to the clinic server.
export const MakeGetRequest = (url: string, headers: Record<string, string>) =>
  call<RelayResponse>("MakeGetRequest", url, headers);
export const MakePostRequest = (url: string, body: unknown, headers: Record<string, string>) =>
  call<RelayResponse>("MakePostRequest", url, body, headers);
export const MakePostFormDataRequest = (
  url: string,
  fields: Record<string, unknown>,
  headers: Record<string, string>,
) => call<RelayResponse>("MakePostFormDataRequest", url, fields, headers);
export const MakeDeleteRequest = (url: string, headers: Record<string, string>) =>
  call<RelayResponse>("MakeDeleteRequest", url, headers);

// The station's own encrypted copies of images, and the fetch of one from the server.
// Image bytes travel as the text "[137,80,78,71,...]".
export const CheckLocalImageExists = (filename: string) =>
  call<boolean>("CheckLocalImageExists", filename);
export const ReadLocalImage = (filename: string) => call<string>("ReadLocalImage", filename);
export const SaveImageToLocal = (filename: string, data: string) =>
  call<ImageSaveResult>("SaveImageToLocal", filename, data);
export const FetchRemoteImage = (url: string, stationToken: string) =>
  call<ImageFetchResult>("FetchRemoteImage", url, stationToken);

// The station's WebSocket to the clinic server; frames arrive as "ws:message".
export const WSConnect = (address: string) => call<void>("WSConnect", address);
export const WSSend = (text: string) => call<void>("WSSend", text);
export const WSDisconnect = () => call<void>("WSDisconnect");

// Station-local set-up.
export const CheckAdminSetup = () => call<AdminSetupResponseWrapper>("CheckAdminSetup");
export const CreateFirstAdmin = (request: CreateFirstAdminRequest) =>
  call<CreateAdminResponse>("CreateFirstAdmin", request);
export const GetBusinessDetails = () => call<Envelope<BusinessDetails>>("GetBusinessDetails");
export const CreateOrUpdateBusiness = (request: BusinessDetails) =>
  call<Envelope<BusinessDetails>>("CreateOrUpdateBusiness", request);
export const CreateOrUpdateStation = (request: UpsertStationRequest) =>
  call<Envelope<{ id: number; uuid: string }>>("CreateOrUpdateStation", request);
export const GetStationByUUID = (uuid: string) =>
  call<Envelope<{ station: Station }>>("GetStationByUUID", uuid);
export const ListPrinters = () => call<PrinterInfo[] | null>("ListPrinters");
export const TestPrint = (printerName: string) => call<void>("TestPrint", printerName);
export const IsAutostartEnabled = () => call<boolean>("IsAutostartEnabled");
export const EnableAutostart = () => call<void>("EnableAutostart");
export const DisableAutostart = () => call<void>("DisableAutostart");

// PDFs the interface drew, as base64: saved where the user chooses, or opened for printing.
export const SaveGeneratedPDF = (base64: string, defaultName: string) =>
  call<GeneratedPDFAnswer>("SaveGeneratedPDF", base64, defaultName);
export const OpenGeneratedPDFForPrinting = (base64: string, name: string) =>
  call<GeneratedPDFAnswer>("OpenGeneratedPDFForPrinting", base64, name);

// This station's log files, newest first; a file's entries, newest first, at most `limit`.
export const ListLogFiles = () => call<LogFileInfo[] | null>("ListLogFiles");
export const ReadLogEntries = (name: string, limit: number) =>
  call<LogEntry[] | null>("ReadLogEntries", name, limit);
export const SendLogsToServer = () => call<SendLogsResult>("SendLogsToServer");

// Set-up's check of the clinic account's id and API key with the cloud service, before
// they are kept: "accepted", "refused" (with the service's text) or "unchecked" (why).
export const CheckCloudAccount = (accountId: string, apiKey: string) =>
  call<CloudAccountCheck>("CheckCloudAccount", accountId, apiKey);

export const LogFrontendError = (context: string, message: string) =>
  call<void>("LogFrontendError", context, message);
export const QuitApplication = () => call<void>("QuitApplication");

// The frameless window; no-ops in browser mode.
export const WindowMinimise = () => call<void>("WindowMinimise");
export const WindowMaximise = () => call<void>("WindowMaximise");
export const WindowClose = () => call<void>("WindowClose");
export const WindowSetSize = (width: number, height: number) =>
  call<void>("WindowSetSize", width, height);
export const WindowStartDrag = () => call<void>("WindowStartDrag");
