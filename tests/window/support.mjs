// What every real-window run needs: the program under Xvfb with WebKitWebDriver in scratch XDG
// folders, a database created and unsealed through the login page, the local Solana VM, and the
// native file chooser answered with xdotool as a user would type a path.
import { spawn, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Session, button, descendants, freePort, patient, run, sleep, start, startXvfb } from "./webdriver.mjs";

export const BINARY = process.env.HALVEK_BINARY;
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const SHOTS = resolve(process.env.HALVEK_UI_SHOTS ?? join(root, "tests/artifacts/ui"));
export const PEER = join(root, "tests/peers/rpc-front.mjs");
export const skipWithoutBinary = { skip: !BINARY && "HALVEK_BINARY not set" };

/**
 * The program in a window of its own; everything is torn down when the test ends. `extraEnv`
 * adds variables to the program's environment (for example `offlineEnv`). With `keepOutput`,
 * `output()` gives all the program and its web process wrote to stdout and stderr, and their
 * temporary files go to `home`/tmp. `screen` is the Xvfb screen's size.
 */
export async function startWindow(t, { extraEnv = {}, keepOutput = false, screen = "1280x800x24" } = {}) {
  const home = mkdtempSync(join(tmpdir(), "halvek-window-"));
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  if (keepOutput) mkdirSync(join(home, "tmp"));
  mkdirSync(SHOTS, { recursive: true });
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    LANG: "en_US.UTF-8",
    NO_AT_BRIDGE: "1",
    GTK_USE_PORTAL: "0",
    ...(keepOutput ? { TMPDIR: join(home, "tmp") } : {}),
    // A sanitizer build's settings (tools/asan-window.sh) reach the program.
    ...Object.fromEntries(["ASAN_OPTIONS", "UBSAN_OPTIONS"].filter((k) => process.env[k]).map((k) => [k, process.env[k]])),
    ...extraEnv,
  };
  const xvfb = await startXvfb(screen, env);
  env.DISPLAY = xvfb.display;
  const port = await freePort();
  const driver = start("WebKitWebDriver", [`--port=${port}`], env, { keepOutput });
  let session;
  t.after(async () => {
    // Shown with the test's report: what the program and its web process last said.
    const said = driver.stderr().trim();
    if (said !== "") for (const line of ["the program's last output:", ...said.split("\n")]) t.diagnostic(line);
    await session?.close();
    await driver.stop();
    await xvfb.stop();
    rmSync(home, { recursive: true, force: true });
  });
  session = await Session.create(
    `http://127.0.0.1:${port}`,
    { alwaysMatch: { "webkitgtk:browserOptions": { binary: resolve(BINARY), args: ["--automation"] } } },
    undefined,
    programEnded(driver),
  );
  const shot = async (name) =>
    writeFileSync(join(SHOTS, `${name}.png`), Buffer.from(await session.screenshot(), "base64"));
  return { session, env, home, work, shot, driver: driver.child, output: driver.output };
}

/**
 * How the window program under `driver` ended, or null while it runs or has not started yet:
 * the probe a Session watches, so that its calls fail at once when the program is gone.
 */
function programEnded(driver) {
  let program;
  return () => {
    program ??= descendants(driver.child.pid).find((p) => exe(p) === resolve(BINARY));
    if (program === undefined || running(program)) return null;
    const said = driver.stderr().trim().slice(-1500);
    return `(pid ${program})${said ? `; the last output: ${said}` : ""}`;
  };
}

/** Whether a process is there and has not ended (a zombie has). */
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "latin1");
    return stat[stat.lastIndexOf(")") + 2] !== "Z";
  } catch {
    return false;
  }
}

/** The resident memory of a process in KiB, from /proc. */
export function residentKiB(pid) {
  const m = /^VmRSS:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, "latin1"));
  if (!m) throw new Error(`no resident size for ${pid}`);
  return Number(m[1]);
}

/** The program a process runs, or "" once it has ended. */
function exe(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return "";
  }
}

/**
 * Waits until no window program holds the store directory of `env` any more. The driver kills a
 * closed session's program, and on a busy machine its threads can take a while to end after the
 * process has left the process list; a new start meanwhile finds the store still claimed, hands
 * over to the dying window and quits. So this asks the claim itself: its lock file is free.
 */
export function windowGone(env, timeout = 60000) {
  const lock = join(env.XDG_DATA_HOME, "com.halvek", "instance.lock");
  return waitFor(async () => (spawnSync("flock", ["--nonblock", lock, "true"]).status === 0 ? true : null), timeout);
}

/**
 * The window program (the process running BINARY) and its WebKit web process, among the driver's
 * descendants; waits until both run.
 */
export async function windowProcesses(driverPid) {
  return waitFor(async () => {
    const all = descendants(driverPid);
    const program = all.find((p) => exe(p) === resolve(BINARY));
    if (program === undefined) return null;
    const web = descendants(program).find((p) => exe(p).endsWith("/WebKitWebProcess"));
    return web === undefined ? null : { program, web };
  });
}

/** Sends the core's HTTPS requests (quote service, public endpoints) to a closed loopback port, while loopback peers stay reachable. */
export const offlineEnv = {
  https_proxy: "http://127.0.0.1:9",
  HTTPS_PROXY: "http://127.0.0.1:9",
  no_proxy: "127.0.0.1,localhost",
  NO_PROXY: "127.0.0.1,localhost",
};

/**
 * Creates a database at `dbPath` through the login page (the native save dialog answered with the
 * path), then unseals it and waits for the signed-in shell. The stored endpoint is made unusable
 * first, so nothing the sign-in starts can reach the internet; `rpcUrl`, when given, becomes the
 * session's endpoint right after the unseal.
 */
export async function createAndUnseal({ session, env }, dbPath, key, rpcUrl) {
  await session.find(`//*[@data-testid="login-card"]`, 30000);
  await session.click(button("Create new DB"));
  await session.type(`//input[@type="password"]`, key);
  await session.click(button("Create"));
  await answerSaveDialog(env, dbPath);
  await session.waitText(dbPath, 30000);
  await session.find(button("Login"), 30000);
  // config_set stores the value as JSON text, so the URL the unseal reads is not even an address.
  const prep = await session.asyncScript(async (k) => {
    const h = window.__HALVEK__;
    await h.invoke("unseal_database_with_encryption_key", { encryptionKey: k });
    await h.invoke("config_set", { key: "rpc_url", value: "http://127.0.0.1:9" });
    await h.invoke("logout", {});
    return true;
  }, key);
  if (prep?.ok !== true) throw new Error(`database preparation failed: ${JSON.stringify(prep)}`);
  await session.type(`//input[@type="password"]`, key + "\uE007");
  await session.find(button("Logout"), 30000);
  await session.waitText("Cluster:");
  if (rpcUrl) {
    const moved = await invokeInPage(session, "set_rpc_url_cmd", { url: rpcUrl });
    if (moved?.ok !== null) throw new Error(`set_rpc_url_cmd: ${JSON.stringify(moved)}`);
  }
}

/** Calls a core command from the page; resolves with {ok} or {err}. */
export function invokeInPage(session, cmd, args = {}) {
  return session.asyncScript((c, a) => window.__HALVEK__.invoke(c, a), cmd, args);
}

/** Starts the JSON-RPC front of the local Solana VM on a loopback port. */
export async function startVm() {
  const child = spawn(process.execPath, [PEER], { cwd: join(root, "tests/peers"), stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((ok, fail) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /PORT=(\d+)/.exec(out);
      if (m) ok(Number(m[1]));
    });
    child.once("exit", () => fail(new Error("the VM peer ended early")));
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    async rpc(method, params) {
      const r = await fetch(url, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }),
      });
      const body = await r.json();
      if (body.error) throw new Error(JSON.stringify(body.error));
      return body.result;
    },
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", done);
        child.stdin.end();
        setTimeout(() => child.kill("SIGKILL"), 3000).unref();
      }),
  };
}

export const vmInstalled = () => existsSync(PEER);

/** Polls `fn` until it gives a value other than null or undefined. */
export async function waitFor(fn, timeout = 20000) {
  const end = Date.now() + patient(timeout);
  for (;;) {
    const v = await fn().catch(() => null);
    if (v !== null && v !== undefined) return v;
    if (Date.now() > end) throw new Error("timed out");
    await sleep(250);
  }
}

/** The program's visible windows, the main window first. */
async function windows(env) {
  const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--class", "halvek"], { env }).catch(() => ({ stdout: "" }));
  return stdout.trim().split("\n").filter(Boolean);
}

/**
 * Types the path into the file chooser that an open or save dialog brings up, and accepts it;
 * again while the chooser stays open, since a busy machine can drop keys. `location` first opens
 * the location entry (Ctrl+L), which an open dialog needs for a typed path.
 */
export async function answerSaveDialog(env, path, { location = false } = {}) {
  const opts = { env };
  const end = Date.now() + patient(20000);
  let win = "";
  while (!win) {
    const ids = await windows(env);
    // The main window comes first; the chooser is the newest visible window.
    if (ids.length > 1) win = ids[ids.length - 1];
    else if (Date.now() > end) throw new Error("no save dialog appeared");
    else await sleep(300);
  }
  await sleep(500);
  const retryEnd = Date.now() + 90000;
  for (;;) {
    await run("xdotool", ["windowfocus", "--sync", win], opts).catch(() => undefined);
    if (location) await run("xdotool", ["key", "--window", win, "ctrl+l"], opts);
    await run("xdotool", ["key", "--window", win, "ctrl+a"], opts);
    await run("xdotool", ["type", "--window", win, "--delay", "20", path], opts);
    await run("xdotool", ["key", "--window", win, "Return"], opts);
    const closeEnd = Date.now() + 10000;
    while (Date.now() < closeEnd && (await windows(env)).includes(win)) await sleep(250);
    if (!(await windows(env)).includes(win)) return;
    if (Date.now() > retryEnd) throw new Error("the file chooser did not take the path");
  }
}
export const answerFileDialog = answerSaveDialog;
export const answerOpenDialog = (env, path) => answerSaveDialog(env, path, { location: true });
