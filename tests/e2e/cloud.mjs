// The real cloud program for browser tests: norvessa-cloud serve on loopback (inside the
// namespace run.sh made), with a certificate of a test CA made here, a staff token, and
// accounts made through its own commands. The program under test is pointed at it through
// its run-time settings (endpoint and CA file).

import { execFile, spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { request } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

import { setUpServerStation } from "./station.mjs";

const run = promisify(execFile);

// The cloud program beside the program under test in the build folder.
export function cloudProgram(program = process.env.NORVESSA_PROGRAM) {
  return process.env.NORVESSA_CLOUD_PROGRAM ?? path.join(path.dirname(program), "..", "cloud", "norvessa-cloud");
}

// A CA and a leaf for the address `host` that it signed, as PEM files in `folder`.
async function makeCertificates(folder, host) {
  const file = (name) => path.join(folder, name);
  await run("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-days", "2",
    "-subj", "/CN=Norvessa test CA", "-keyout", file("ca.key"), "-out", file("ca.pem")]);
  await run("openssl", ["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
    "-subj", `/CN=${host}`, "-keyout", file("service.key"), "-out", file("service.csr")]);
  await writeFile(file("san.ext"), `subjectAltName=IP:${host}\nbasicConstraints=CA:FALSE\n`);
  await run("openssl", ["x509", "-req", "-in", file("service.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
    "-CAcreateserial", "-days", "2", "-extfile", file("san.ext"), "-out", file("service.crt")]);
}

export class Cloud {
  constructor(root, port, host = "127.0.0.1", prefix = []) {
    this.root = root;
    this.port = port;
    this.host = host;
    this.prefix = prefix;
    this.dataDir = path.join(root, "data");
    this.caFile = path.join(root, "ca.pem");
    this.staffToken = randomBytes(24).toString("hex");
    this.child = null;
    this.log = "";
  }

  get endpoint() { return `https://${this.host}:${this.port}`; }

  // The environment that points the program under test at this service.
  programEnv() {
    return { NORVESSA_CLOUD_ENDPOINT: this.endpoint, NORVESSA_CLOUD_CA_FILE: this.caFile, NORVESSA_CLOUD_PUBLIC_KEY: this.publicKey };
  }

  async start() {
    const args = ["serve", "--data", this.dataDir, "--listen", `${this.host}:${this.port}`,
      "--cert", path.join(this.root, "service.crt"), "--key", path.join(this.root, "service.key"),
      "--staff-token-file", path.join(this.root, "staff-tokens")];
    const command = [...this.prefix, cloudProgram(), ...args];
    const child = spawn(command[0], command.slice(1), { stdio: ["ignore", "pipe", "pipe"] });
    this.child = child;
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (t) => { this.log += t; });
    let printed = "";
    child.stdout.setEncoding("utf8");
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`norvessa-cloud did not start:\n${printed}\n${this.log}`)), 20000);
      child.stdout.on("data", (t) => {
        printed += t;
        if (/listening on \S+\n/.test(printed)) {
          clearTimeout(timer);
          this.publicKey = /^public key: (\S+)$/m.exec(printed)?.[1] ?? "";
          resolve();
        }
      });
      child.on("exit", (code) => {
        clearTimeout(timer);
        reject(new Error(`norvessa-cloud ended with ${code}:\n${this.log}`));
      });
    });
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return;
    const ended = new Promise((resolve) => this.child.once("exit", resolve));
    this.child.kill("SIGTERM");
    await ended;
    this.child = null;
  }

  // A norvessa-cloud command on the service's data folder; its standard output.
  async command(...args) {
    const { stdout } = await run(cloudProgram(), [...args, "--data", this.dataDir]);
    return stdout;
  }

  // How many rows of `kind` (its name in the batch, "patients") the service holds for
  // `accountId`: what a station's sync has put there. Read from the store's file, read-only,
  // beside the running service.
  async rowCount(accountId, kind) {
    const query = `SELECT count(*) FROM sync_rows WHERE account_id = '${accountId.replace(/'/g, "''")}' AND kind = '${kind.replace(/'/g, "''")}';`;
    const { stdout } = await run("sqlite3", ["-readonly", path.join(this.dataDir, "cloud.db"), query]);
    return Number(stdout.trim());
  }

  async createAccount(name = "Cabinet Belkacem") {
    const out = await this.command("account", "create", "--name", name);
    const value = (label) => new RegExp(`^${label}: (.+)$`, "m").exec(out)?.[1];
    return { id: value("account id"), apiKey: value("api key") };
  }

  // One call of the staff side; answers {status, body}.
  staff(method, route, body) {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = request(`${this.endpoint}/v1/staff/support/conversations${route}`, {
        method,
        ca: this.caPem,
        headers: { Authorization: `Bearer ${this.staffToken}`, ...(payload ? { "Content-Type": "application/json" } : {}) },
      }, (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (t) => { text += t; });
        res.on("end", () => {
          let parsed = null;
          try { parsed = JSON.parse(text); } catch { /* kept as text */ }
          resolve({ status: res.statusCode, body: parsed ?? text });
        });
      });
      req.on("error", reject);
      if (payload) req.write(payload);
      req.end();
    });
  }

  async staffOk(method, route, body) {
    const answer = await this.staff(method, route, body);
    if (answer.status !== 200) throw new Error(`staff ${method} ${route} answered ${answer.status} ${JSON.stringify(answer.body)}`);
    return answer.body?.data ?? answer.body;
  }

  async cleanup() {
    await this.stop();
    await rm(this.root, { recursive: true, force: true });
  }
}

// A new service on `port` (fixed, so that a restart keeps the endpoint the program knows),
// listening on `host`; `prefix` is a command it is started through (one that enters another
// namespace) and `folder` where its own folder is made.
export async function startCloud({ port = 18443, host = "127.0.0.1", prefix = [], folder = tmpdir() } = {}) {
  const root = await mkdtemp(path.join(folder, "norvessa-cloud-"));
  const cloud = new Cloud(root, port, host, prefix);
  await makeCertificates(root, host);
  cloud.caPem = await readFile(cloud.caFile, "utf8");
  const hash = createHash("sha256").update(cloud.staffToken).digest("hex");
  await writeFile(path.join(root, "staff-tokens"), `${hash}\n`, { mode: 0o600 });
  await cloud.start();
  return cloud;
}

// A new service and account, and a set-up server station that uses both; `options` go to
// setUpServerStation.
export async function serverStationOnCloud(options = {}) {
  const cloud = await startCloud();
  const account = await cloud.createAccount();
  Object.assign(process.env, cloud.programEnv());
  const station = await setUpServerStation(options);
  await station.call("SetSecret", "account_id", account.id);
  await station.call("SetSecret", "api_key", account.apiKey);
  return { cloud, account, station };
}
