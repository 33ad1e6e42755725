// Copies of the program under test for the browser tests that must not touch the build's
// own program: an install folder the self-update may replace, and a copy whose embedded
// version differs. A program the self-update restarted is no child of the test, so its
// processes are found by the folder their executable lies in.

import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, readlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program as a release ships it (without its debug sections), alone in a new folder
// made in `parent` (the self-update installs only on its data's filesystem).
export async function installFolder({ program = process.env.NORVESSA_PROGRAM, parent = tmpdir() } = {}) {
  const folder = await mkdtemp(path.join(parent, "norvessa-install-"));
  const executable = path.join(folder, "norvessa");
  await run("strip", ["-o", executable, program]);
  return { folder, executable };
}

// A copy of `program` at `out` whose embedded configuration names version `to` instead of
// `from`; the two must have one length, so nothing else in the file moves.
export async function withVersion(program, out, from, to) {
  if (from.length !== to.length) throw new Error(`versions ${from} and ${to} differ in length`);
  const bytes = await readFile(program);
  const old = Buffer.from(`"version": "${from}"`);
  const at = bytes.indexOf(old);
  if (at < 0 || bytes.indexOf(old, at + 1) >= 0) throw new Error(`${program} does not embed one configuration of version ${from}`);
  Buffer.from(`"version": "${to}"`).copy(bytes, at);
  await writeFile(out, bytes, { mode: 0o755 });
  return out;
}

// The ids of the processes whose executable lies in `folder`.
export async function programsUnder(folder) {
  const pids = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const exe = await readlink(`/proc/${name}/exe`).catch(() => "");
    if (exe.startsWith(folder + path.sep)) pids.push(Number(name));
  }
  return pids;
}

// SIGTERM to every program of `folder`, SIGKILL to what still runs after `graceMs`.
export async function stopProgramsUnder(folder, { graceMs = 20000 } = {}) {
  const deadline = Date.now() + graceMs;
  let signal = "SIGTERM";
  for (;;) {
    const pids = await programsUnder(folder);
    if (pids.length === 0) return;
    if (signal === "SIGTERM" || Date.now() > deadline) {
      for (const pid of pids) {
        try { process.kill(pid, Date.now() > deadline ? "SIGKILL" : signal); } catch { /* ended meanwhile */ }
      }
      signal = "";
    }
    await sleep(100);
  }
}

// The bridge addresses a program and the programs it restarted into printed, in order,
// once there are `count` of them.
export async function printedUrls(program, count, { timeoutMs = 120000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const urls = [...program.stdout.matchAll(/^Open (http:\/\/127\.0\.0\.1:\d+\/\?secret=[0-9a-f]+)$/gm)].map((m) => m[1]);
    if (urls.length >= count) return urls;
    if (Date.now() > deadline) throw new Error(`${urls.length} of ${count} addresses printed:\n${program.stdout}\n${program.stderr}`);
    await sleep(100);
  }
}
