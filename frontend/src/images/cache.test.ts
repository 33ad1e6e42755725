import { describe, expect, it } from "vitest";
import type { ImageFetchResult, ImageSaveResult } from "../bridge/types";
import { createImageCache, parseByteText, type ImageCacheDeps } from "./cache";

const PNG = "[137,80,78,71,13,10,26,10,0,0,0,13]";

// A station whose local copies and server answers the test sets; every call is recorded.
function station(opts: {
  local?: Record<string, string | Error>;
  remote?: ImageFetchResult | Error;
  save?: ImageSaveResult | Error;
  address?: string | null;
}) {
  const calls: string[] = [];
  const blobs: Blob[] = [];
  let release: () => void = () => undefined;
  const gate = new Promise<void>((r) => (release = r));
  const deps: ImageCacheDeps = {
    async CheckLocalImageExists(name) {
      calls.push(`exists ${name}`);
      return opts.local?.[name] !== undefined;
    },
    async ReadLocalImage(name) {
      calls.push(`read ${name}`);
      const v = opts.local?.[name];
      if (v instanceof Error) throw v;
      return v as string;
    },
    async FetchRemoteImage(url, token) {
      calls.push(`fetch ${url} ${token}`);
      await gate;
      if (opts.remote instanceof Error) throw opts.remote;
      return opts.remote ?? { success: false, error: "Image not found" };
    },
    async SaveImageToLocal(name, data) {
      calls.push(`save ${name} ${data.length}`);
      if (opts.save instanceof Error) throw opts.save;
      return opts.save ?? { success: true, filename: name };
    },
    async GetSecret(key) {
      return key === "serverAuthToken" ? "station-token" : "";
    },
    serverAddress: () => (opts.address === undefined ? "192.168.1.10:14678" : opts.address),
    createObjectURL(blob) {
      blobs.push(blob);
      return `blob:${blobs.length}`;
    },
  };
  return { cache: createImageCache(deps), calls, blobs, release };
}

describe("image cache", () => {
  it("shows a local copy without asking the server", async () => {
    const s = station({ local: { "1_a.png": PNG } });
    s.release();
    await expect(s.cache.imageURL("1_a.png")).resolves.toBe("blob:1");
    expect(s.calls).toEqual(["exists 1_a.png", "read 1_a.png"]);
    expect(s.blobs[0].type).toBe("image/png");
    expect(new Uint8Array(await s.blobs[0].arrayBuffer())).toEqual(parseByteText(PNG));
  });

  it("fetches a missing image once for concurrent callers and keeps a copy", async () => {
    const s = station({ remote: { success: true, data: PNG, mime_type: "image/png" } });
    const first = s.cache.imageURL("2_b.png");
    const second = s.cache.imageURL("2_b.png");
    s.release();
    expect(await first).toBe("blob:1");
    expect(await second).toBe("blob:1");
    expect(s.calls.filter((c) => c.startsWith("fetch"))).toEqual([
      "fetch https://192.168.1.10:14678/images/2_b.png station-token",
    ]);
    expect(s.calls).toContain(`save 2_b.png ${PNG.length}`);
    // A later call looks again, and finds the copy this time on a real station.
    await s.cache.imageURL("2_b.png");
    expect(s.calls.filter((c) => c.startsWith("fetch"))).toHaveLength(2);
  });

  it("fetches again when the local copy does not read", async () => {
    for (const broken of [new Error("failed to decrypt image: cipher: message authentication failed"), "not bytes", "[1,300]"]) {
      const s = station({ local: { "3_c.jpg": broken }, remote: { success: true, data: PNG, mime_type: "image/jpeg" } });
      s.release();
      await expect(s.cache.imageURL("3_c.jpg")).resolves.toBe("blob:1");
      expect(s.calls.some((c) => c.startsWith("fetch"))).toBe(true);
      expect(s.blobs[0].type).toBe("image/jpeg");
    }
  });

  it("shows a fetched image even when it could not be kept", async () => {
    for (const save of [{ success: false, error: "failed to save image: disk full" }, new Error("bridge closed")]) {
      const s = station({ remote: { success: true, data: PNG }, save });
      s.release();
      await expect(s.cache.imageURL("4_d.webp")).resolves.toBe("blob:1");
      expect(s.blobs[0].type).toBe("image/webp");
    }
  });

  it("answers null when the image cannot be had", async () => {
    const cases = [
      station({ remote: { success: false, error: "Image not found" } }),
      station({ remote: new Error("address not allowed") }),
      station({ remote: { success: true, data: "garbage" } }),
      station({ address: null }),
    ];
    for (const s of cases) {
      s.release();
      await expect(s.cache.imageURL("5_e.png")).resolves.toBeNull();
      expect(s.blobs).toHaveLength(0);
      expect(s.calls.some((c) => c.startsWith("save"))).toBe(false);
    }
  });
});
