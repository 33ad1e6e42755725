// Two stations of one clinic on a small network of their own, made inside the namespace
// run.sh gives a test file. Each station is a pair of network and mount namespaces with its
// own folder: its own /tmp (so the program's machine-wide lock file and fixed ports are its
// own), HOME, data folder and browser profile. A veth pair joins the two as one /24 subnet
// with a default route in each, so each program takes its veth address as its LAN address:
// the server station announces itself there by multicast and a workstation's subnet scan
// covers it. Nothing here touches an interface outside run.sh's namespace.
//
// A station's folder is seen at the same path from the test and from inside its mount
// namespace, so the profile paths the launcher keeps (logs, downloads) read the same files.

import { execFile, spawn } from "node:child_process";
import { chmod, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { kChromiumPath, launchChromium, startProgram } from "./launcher.mjs";
import { Station, setUpServerStation } from "./station.mjs";

const run = promisify(execFile);

// Made ready by the holder: the folder bound back at its own path under the new /tmp, the
// folder's tmp as /tmp, the loopback up. The holder then sleeps; the namespaces live as long
// as it does.
const kHolderScript = `
set -e
root="$1"
inner="$root/tmp/$(basename "$root")"
mkdir -p "$inner"
mount --bind "$root" "$inner"
mount --rbind "$root/tmp" /tmp
ip link set lo up
echo ready
exec sleep infinity
`;

export class StationNamespace {
  constructor(name, holder, root) {
    this.name = name;
    this.holder = holder;
    this.root = root;
    this.address = "";
  }

  get pid() { return this.holder.pid; }

  // The command that runs what follows it inside this station's namespaces.
  get prefix() { return ["nsenter", "-t", String(this.pid), "-n", "-m", "--"]; }

  async exec(file, ...args) {
    const { stdout } = await run("nsenter", ["-t", String(this.pid), "-n", "-m", "--", file, ...args]);
    return stdout;
  }

  // Options for launcher.mjs: the program and Chromium start in here, their profiles in
  // this station's folder.
  get programOptions() { return { folder: this.root, prefix: this.prefix }; }
  get browserOptions() { return { folder: this.root, executablePath: this.chromium }; }

  async close() {
    if (this.holder.exitCode === null && this.holder.signalCode === null) {
      const ended = new Promise((resolve) => this.holder.once("exit", resolve));
      this.holder.kill("SIGTERM");
      await ended;
    }
    await rm(this.root, { recursive: true, force: true });
  }
}

// New network and mount namespaces with a folder of their own; answers once they are ready.
export async function makeStationNamespace(name) {
  const root = await mkdtemp(path.join(tmpdir(), `nv-${name}-`));
  const holder = spawn("unshare", ["-n", "-m", "--propagation", "private", "sh", "-c", kHolderScript, "sh", root], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const ns = new StationNamespace(name, holder, root);
  let out = "";
  let err = "";
  holder.stdout.setEncoding("utf8");
  holder.stderr.setEncoding("utf8");
  holder.stderr.on("data", (t) => { err += t; });
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`namespace ${name} not ready: ${err}`)), 10000);
      holder.stdout.on("data", (t) => {
        out += t;
        if (out.includes("ready\n")) { clearTimeout(timer); resolve(); }
      });
      holder.once("exit", (code) => { clearTimeout(timer); reject(new Error(`namespace ${name} ended (${code}): ${err}`)); });
    });
    // Chromium is started through this, so that it too runs inside the namespaces.
    ns.chromium = path.join(root, "chromium");
    await writeFile(ns.chromium, `#!/bin/sh\nexec nsenter -t ${holder.pid} -n -m -- ${kChromiumPath} "$@"\n`);
    await chmod(ns.chromium, 0o755);
  } catch (e) {
    await ns.close();
    throw e;
  }
  return ns;
}

// Joins two station namespaces by a veth pair: `a` gets .1 and `b` .2 of `subnet` (its
// first three numbers), each with its default route through the other.
export async function joinByVeth(a, b, subnet = "10.78.0") {
  const ends = [[a, `${subnet}.1`, "nv-a0"], [b, `${subnet}.2`, "nv-b0"]];
  await run("ip", ["link", "add", ends[0][2], "type", "veth", "peer", "name", ends[1][2]]);
  for (const [ns, , dev] of ends) await run("ip", ["link", "set", dev, "netns", String(ns.pid)]);
  for (const [i, [ns, address, dev]] of ends.entries()) {
    const peer = ends[1 - i][1];
    await ns.exec("ip", "addr", "add", `${address}/24`, "dev", dev);
    await ns.exec("ip", "link", "set", dev, "up");
    await ns.exec("ip", "route", "add", "default", "via", peer, "dev", dev);
    ns.address = address;
  }
}

// The server station of station.mjs, set up inside `ns`.
export function startServerStation(ns, options = {}) {
  return setUpServerStation({ ...options, programOptions: ns.programOptions, browserOptions: ns.browserOptions });
}

// A fresh program and its browser inside `ns`, on its start page, not set up yet.
export async function startBareStation(ns, { viewport = { width: 1280, height: 720 } } = {}) {
  const program = await startProgram(ns.programOptions);
  let browser;
  try {
    browser = await launchChromium({ viewport, ...ns.browserOptions });
    const page = await browser.newPage();
    await page.goto(program.url, { waitUntil: "load" });
    return new Station(program, browser, page);
  } catch (e) {
    await browser?.close();
    await program.cleanup();
    throw e;
  }
}

// Sets up `desk`, on its first start, as an additional workstation of the clinic account
// `account` ({id, apiKey}): it finds the server and pairs, and its window reaches the login
// page.
export async function setUpWorkstation(desk, account) {
  const setup = desk.page;
  await setup.waitForURL((url) => url.pathname === "/onboarding", { timeout: 20000 });
  await setup.getByLabel("Account ID").fill(account.id);
  await setup.getByLabel("API key").fill(account.apiKey);
  await setup.getByRole("button", { name: "Continue" }).click();
  await setup.getByRole("radio", { name: "Additional workstation" }).check();
  await setup.getByRole("button", { name: "Continue" }).click();
  await setup.waitForURL((url) => url.pathname === "/auth/login", { timeout: 30000 });
}

// Joins station namespaces by a bridge made in run.sh's namespace: each by a veth pair whose
// outer end is a port of the bridge, the i-th getting .(i + 1) of `subnet` (its first three
// numbers) and its default route out of its own end. Answers the outer ends by namespace
// name, so that a test cuts a station off (`setLink(end, "down")`) and joins it again.
export async function joinByBridge(namespaces, { subnet = "10.79.0", bridge = "nv-br0" } = {}) {
  await run("ip", ["link", "add", bridge, "type", "bridge"]);
  await run("ip", ["link", "set", bridge, "up"]);
  const outer = {};
  for (const [i, ns] of namespaces.entries()) {
    const inner = `nv-in${i}`;
    const end = `nv-out${i}`;
    await run("ip", ["link", "add", inner, "type", "veth", "peer", "name", end]);
    await run("ip", ["link", "set", inner, "netns", String(ns.pid)]);
    await run("ip", ["link", "set", end, "master", bridge]);
    await run("ip", ["link", "set", end, "up"]);
    ns.address = `${subnet}.${i + 1}`;
    await ns.exec("ip", "addr", "add", `${ns.address}/24`, "dev", inner);
    await ns.exec("ip", "link", "set", inner, "up");
    await ns.exec("ip", "route", "add", "default", "dev", inner);
    outer[ns.name] = end;
  }
  return outer;
}

// An outer end of joinByBridge taken "down" or brought "up".
export async function setLink(end, state) {
  await run("ip", ["link", "set", end, state]);
}
