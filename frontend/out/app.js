// Talks to the backend over whichever bridge transport the page finds: the native
// window's script-message handler, or the loopback WebSocket of browser mode, opened
// with the launch secret carried in this page's own URL.

function nativeTransport() {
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

function socketTransport() {
  const secret = new URLSearchParams(location.search).get("secret") ?? "";
  const url = `ws://${location.host}/bridge?secret=${encodeURIComponent(secret)}`;
  const socket = new WebSocket(url);
  return {
    ready: new Promise((resolve, reject) => {
      socket.addEventListener("open", resolve, { once: true });
      socket.addEventListener("error", reject, { once: true });
    }),
    send: (frame) => socket.send(frame),
    onFrame: (receive) => socket.addEventListener("message", (e) => receive(e.data)),
  };
}

const transport = nativeTransport() ?? socketTransport();
const pending = new Map();
let nextId = 1;
const listeners = new Map();

transport.onFrame((text) => {
  const frame = JSON.parse(text);
  if (frame.event !== undefined) {
    for (const fn of listeners.get(frame.event) ?? []) fn(frame.data);
    return;
  }
  const call = pending.get(frame.id);
  if (!call) return;
  pending.delete(frame.id);
  if (frame.error !== undefined) call.reject(new Error(frame.error));
  else call.resolve(frame.result);
});

export async function call(method, ...args) {
  await transport.ready;
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    transport.send(JSON.stringify({ id, method, args }));
  });
}

export function on(event, fn) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(fn);
}

const status = document.getElementById("bridge");
const report = (e) => { status.textContent = `Bridge call failed: ${e.message}`; };
const bind = (id, method) =>
  document.getElementById(id).addEventListener("click", () => call(method).catch(report));
bind("minimise", "WindowMinimise");
bind("maximise", "WindowMaximise");
bind("close", "WindowClose");
document.getElementById("drag").addEventListener("mousedown", (e) => {
  if (e.button === 0) call("WindowStartDrag").catch(report);
});

// One call at load shows that the bridge answers.
call("GetVersion")
  .then((version) => { status.textContent = `Connected: version ${version}.`; })
  .catch(report);
