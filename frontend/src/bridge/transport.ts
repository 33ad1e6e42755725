// The JSON protocol between the page and the program: a call {id, method, args} is
// answered by {id, result} or {id, error} (the error's exact text), and the program
// pushes events {event, data}. Two transports carry it: the native window's script
// message handler, or, in browser mode, a loopback WebSocket opened with the launch
// secret from the page's URL.

export interface Transport {
  ready: Promise<void>;
  send(frame: string): void;
  onFrame(receive: (text: string) => void): void;
}

interface NativeHandler {
  postMessage(frame: string): void;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { norvessa?: NativeHandler } };
    __norvessaReceive?: (text: string) => void;
  }
}

// Whether the page runs in the program's own window (with its dialogs), not in browser mode.
export function inNativeWindow(): boolean {
  return typeof window !== "undefined" && Boolean(window.webkit?.messageHandlers?.norvessa);
}

export function nativeTransport(): Transport | null {
  const handler = window.webkit?.messageHandlers?.norvessa;
  if (!handler) return null;
  return {
    ready: Promise.resolve(),
    send: (frame) => handler.postMessage(frame),
    onFrame: (receive) => {
      // The window hands replies and events to this function.
      window.__norvessaReceive = receive;
    },
  };
}

const kSecretKey = "norvessa.bridgeSecret";

// The secret arrives in the first URL only; the router then moves to other paths, so a
// reload of a deep page finds it again in this tab's session storage.
function launchSecret(): string {
  const fromUrl = new URLSearchParams(window.location.search).get("secret");
  if (fromUrl) {
    try {
      window.sessionStorage.setItem(kSecretKey, fromUrl);
    } catch {
      // Storage can be unavailable; the URL's secret still serves this load.
    }
    return fromUrl;
  }
  try {
    return window.sessionStorage.getItem(kSecretKey) ?? "";
  } catch {
    return "";
  }
}

export function socketTransport(): Transport {
  const secret = launchSecret();
  const url = `ws://${window.location.host}/bridge?secret=${encodeURIComponent(secret)}`;
  const socket = new WebSocket(url);
  const ready = new Promise<void>((resolve, reject) => {
    socket.addEventListener("open", () => resolve(), { once: true });
    socket.addEventListener("error", () => reject(new Error("bridge connection failed")), {
      once: true,
    });
  });
  // A rejected ready promise is reported through each call; keep it from being unhandled.
  ready.catch(() => undefined);
  return {
    ready,
    send: (frame) => socket.send(frame),
    onFrame: (receive) => socket.addEventListener("message", (e) => receive(String(e.data))),
  };
}

export function pageTransport(): Transport {
  return nativeTransport() ?? socketTransport();
}
