// Starts the real program in browser mode on a throw-away profile and opens its page in
// Debian's Chromium, headless, through playwright-core. Browser tests share this module;
// they run inside the network and mount namespaces that run.sh creates, so the program's
// fixed single-instance port and its lock file in /tmp are private to one test run.

import { spawn } from "node:child_process";
import { mkdtemp, mkdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));

export const kChromiumPath = "/usr/bin/chromium";

// Headless as root: no sandbox (Chromium refuses root otherwise), no GPU, and nothing the
// browser would fetch or sync by itself, so the only traffic is the page's own.
export const kChromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// The line the program prints once its browser transport listens.
const kUrlLine = /^Open (http:\/\/127\.0\.0\.1:\d+\/\?secret=[0-9a-f]+)$/m;

// The version the program reports, from the project configuration it embeds.
export async function projectVersion() {
  const file = path.join(here, "..", "..", "config", "project.json");
  return JSON.parse(await readFile(file, "utf8")).version;
}

// One running program. Its profile (HOME and the XDG folders) is a new temporary folder.
export class Program {
  constructor(child, home) {
    this.child = child;
    this.home = home;
    this.dataDir = path.join(home, "data", "norvessa");
    this.logPath = path.join(this.dataDir, "app.log");
    this.url = "";
    this.stdout = "";
    this.stderr = "";
    this.exited = new Promise((resolve) => {
      child.on("exit", (code, signal) => resolve({ code, signal }));
    });
    child.stdout.setEncoding("utf8");
    child.stderr.setEncoding("utf8");
    child.stdout.on("data", (text) => { this.stdout += text; });
    child.stderr.on("data", (text) => { this.stderr += text; });
  }

  // The launch secret, as the page finds it in its own URL.
  get secret() { return new URL(this.url).searchParams.get("secret"); }
  get origin() { return new URL(this.url).origin; }

  async waitForUrl(timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    let ended = null;
    this.exited.then((status) => { ended = status; });
    for (;;) {
      const found = kUrlLine.exec(this.stdout);
      if (found) {
        this.url = found[1];
        return;
      }
      if (ended) {
        throw new Error(`program ended before printing its URL (${statusText(ended)}):\n${this.stderr}`);
      }
      if (Date.now() > deadline) throw new Error(`no URL printed within ${timeoutMs} ms`);
      await sleep(50);
    }
  }

  async log() { return readFile(this.logPath, "utf8"); }

  // SIGTERM is a confirmed quit: the program must end by itself, with status 0.
  async stop({ timeoutMs = 20000 } = {}) {
    if (this.child.exitCode !== null || this.child.signalCode !== null) {
      throw new Error(`program had already ended (${statusText(await this.exited)})`);
    }
    this.child.kill("SIGTERM");
    let timer;
    const late = new Promise((resolve) => { timer = setTimeout(resolve, timeoutMs, null); });
    const status = await Promise.race([this.exited, late]);
    clearTimeout(timer);
    if (!status) throw new Error(`program still running ${timeoutMs} ms after SIGTERM`);
    if (status.code !== 0) {
      throw new Error(`program ended with ${statusText(status)} after SIGTERM:\n${this.stderr}`);
    }
  }

  // Kills the program if it still runs and removes its profile; safe to call twice.
  async cleanup() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill("SIGKILL");
      await this.exited;
    }
    await rm(this.home, { recursive: true, force: true });
  }
}

// The environment of a program on the profile `home`: HOME and the XDG folders inside it.
export function profileEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_STATE_HOME: path.join(home, "state"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
  };
}

// Starts `program` (by default $NORVESSA_PROGRAM) with --browser and waits for its URL.
// `folder` holds the new profile (default: the temporary folder), unless `home` names the
// profile of an earlier, stopped program to start again on; `prefix` is a command the
// program is started through, such as one that enters another namespace; `env` is added to
// the test's own environment.
export async function startProgram({
  program = process.env.NORVESSA_PROGRAM,
  args = [],
  env: extraEnv = {},
  startTimeoutMs = 30000,
  folder = tmpdir(),
  prefix = [],
  home: reuse = null,
} = {}) {
  if (!program) throw new Error("no program given (NORVESSA_PROGRAM is not set)");
  const home = reuse ?? (await mkdtemp(path.join(folder, "norvessa-home-")));
  const env = { ...process.env };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TMPDIR"]) {
    delete env[name];
  }
  Object.assign(env, extraEnv, profileEnv(home));
  await mkdir(env.XDG_RUNTIME_DIR, { mode: 0o700, recursive: true });
  const command = [...prefix, program, "--browser", ...args];
  const child = spawn(command[0], command.slice(1), {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const running = new Program(child, home);
  try {
    await running.waitForUrl(startTimeoutMs);
  } catch (e) {
    await running.cleanup();
    throw e;
  }
  return running;
}

// Launches headless Chromium with a new empty profile folder of its own, made in `folder`.
export async function launchChromium({ executablePath = kChromiumPath, viewport, folder = tmpdir() } = {}) {
  const profile = await mkdtemp(path.join(folder, "norvessa-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: kChromiumArgs,
    viewport: viewport ?? { width: 1116, height: 540 },
  });
  return {
    context,
    async newPage() { return context.newPage(); },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

// Runs in the page: one call over a bridge socket of its own (beside the interface's), as a
// second client of the program would make it; settles with the reply frame.
function callInPage({ secret, method, args }) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://${location.host}/bridge?secret=${encodeURIComponent(secret)}`);
    const timer = setTimeout(() => reject(new Error(`no reply to ${method}`)), 15000);
    socket.addEventListener("open", () => socket.send(JSON.stringify({ id: 7, method, args })));
    socket.addEventListener("message", (e) => {
      const frame = JSON.parse(e.data);
      if (frame.id !== 7) return;
      clearTimeout(timer);
      socket.close();
      resolve(frame);
    });
    socket.addEventListener("error", () => reject(new Error(`bridge socket failed during ${method}`)));
  });
}

// Calls a bound method of `program` from `page` and answers its result; an error reply fails.
export async function bridgeCall(page, program, method, ...args) {
  const frame = await page.evaluate(callInPage, { secret: program.secret, method, args });
  if ("error" in frame) throw new Error(`${method} failed: ${frame.error}`);
  return frame.result;
}

function statusText({ code, signal }) {
  return signal ? `signal ${signal}` : `status ${code}`;
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// An init script (context.addInitScript(recordBridgeEvents, name)): every event `name` the
// page receives from the program, from the page's opening on, with the moment it came, in
// window.__bridgeEvents as {at, data}.
export function recordBridgeEvents(name) {
  window.__bridgeEvents = [];
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (e) => {
        try {
          const frame = JSON.parse(e.data);
          if (frame.event === name) window.__bridgeEvents.push({ at: performance.now(), data: frame.data });
        } catch { /* not a frame of the bridge */ }
      });
    }
  };
}
