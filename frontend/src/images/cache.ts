// The interface's images (patient photos, logos, documents): the station's own encrypted
// copy first, else the clinic server in use, whose image is then kept as the station's
// copy. Callers get an object URL to show, or null when the image cannot be had.
import * as bridge from "../bridge";
import type { ImageFetchResult, ImageSaveResult } from "../bridge/types";
import { stationStore } from "../state/station";

export interface ImageCacheDeps {
  CheckLocalImageExists(filename: string): Promise<boolean>;
  ReadLocalImage(filename: string): Promise<string>;
  FetchRemoteImage(url: string, stationToken: string): Promise<ImageFetchResult>;
  SaveImageToLocal(filename: string, data: string): Promise<ImageSaveResult>;
  GetSecret(key: string): Promise<string>;
  serverAddress(): string | null;
  createObjectURL(blob: Blob): string;
}

export interface ImageCache {
  // Concurrent callers for one name share one lookup (and so one fetch).
  imageURL(filename: string): Promise<string | null>;
}

const kTypes: Record<string, string> = {
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".bmp": "image/bmp",
  ".tif": "image/tiff",
  ".tiff": "image/tiff",
  ".ico": "image/x-icon",
  ".heic": "image/heic",
  ".heif": "image/heif",
  ".avif": "image/avif",
  ".pdf": "application/pdf",
};

export function typeForName(filename: string): string {
  const dot = filename.lastIndexOf(".");
  return (dot >= 0 && kTypes[filename.slice(dot).toLowerCase()]) || "application/octet-stream";
}

// The bytes of "[137,80,...]", or null when the text is not such a list.
export function parseByteText(text: string): Uint8Array | null {
  let values: unknown;
  try {
    values = JSON.parse(text);
  } catch {
    return null;
  }
  if (!Array.isArray(values)) return null;
  const bytes = new Uint8Array(values.length);
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (!Number.isInteger(v) || v < 0 || v > 255) return null;
    bytes[i] = v;
  }
  return bytes;
}

export function createImageCache(deps: ImageCacheDeps): ImageCache {
  const pending = new Map<string, Promise<string | null>>();

  const show = (bytes: Uint8Array, type: string) => deps.createObjectURL(new Blob([bytes], { type }));

  async function local(filename: string): Promise<string | null> {
    try {
      if (!(await deps.CheckLocalImageExists(filename))) return null;
      const bytes = parseByteText(await deps.ReadLocalImage(filename));
      return bytes ? show(bytes, typeForName(filename)) : null;
    } catch {
      return null; // a copy that does not read is fetched again
    }
  }

  async function remote(filename: string): Promise<string | null> {
    const address = deps.serverAddress();
    if (!address) return null;
    let token = "";
    try {
      token = (await deps.GetSecret("serverAuthToken")) ?? "";
    } catch {
      token = "";
    }
    let fetched: ImageFetchResult;
    try {
      fetched = await deps.FetchRemoteImage(`https://${address}/images/${encodeURIComponent(filename)}`, token);
    } catch {
      return null;
    }
    const bytes = fetched.success && fetched.data ? parseByteText(fetched.data) : null;
    if (!bytes) return null;
    try {
      await deps.SaveImageToLocal(filename, fetched.data as string);
    } catch {
      // Not kept this time; the image is shown all the same and fetched again next time.
    }
    return show(bytes, fetched.mime_type || typeForName(filename));
  }

  return {
    imageURL(filename: string) {
      const waiting = pending.get(filename);
      if (waiting) return waiting;
      const lookup = (async () => (await local(filename)) ?? (await remote(filename)))().finally(() =>
        pending.delete(filename),
      );
      pending.set(filename, lookup);
      return lookup;
    },
  };
}

let shared: ImageCache | null = null;

// The window's cache over the program's methods and the server this station uses.
export function imageCache(): ImageCache {
  if (!shared) {
    shared = createImageCache({
      CheckLocalImageExists: bridge.CheckLocalImageExists,
      ReadLocalImage: bridge.ReadLocalImage,
      FetchRemoteImage: bridge.FetchRemoteImage,
      SaveImageToLocal: bridge.SaveImageToLocal,
      GetSecret: bridge.GetSecret,
      serverAddress: () => stationStore.get().server?.address ?? null,
      createObjectURL: (blob) => URL.createObjectURL(blob),
    });
  }
  return shared;
}
