// Xvfb + WebKitWebDriver around the real program, with plain fetch() as the WebDriver client.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readlinkSync, existsSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { setTimeout as sleep } from "node:timers/promises";
import { descendants } from "../../ui/e2e-window/support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
export const RECORD_EXIT = join(here, "record_exit.sh");

// Xvfb picks a free display itself and names it on the descriptor we give it.
export async function startXvfb(screen = "2560x1440x24") {
  const proc = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    proc.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
    proc.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { display, stop: () => proc.kill() };
}

async function freePort() {
  return new Promise((resolve) => {
    const srv = createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

// One driver and one program under test, each run in its own XDG directories.
// With `keepStderr`, what the driver and the program write to stderr is kept (stderr()).
export async function startDriver(display, env = {}, { keepStderr = false } = {}) {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), "halvek-shell-"));
  const exitFile = join(home, "exit-status");
  const proc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    stdio: ["ignore", "ignore", keepStderr ? "pipe" : "inherit"],
    env: {
      ...process.env,
      DISPLAY: display,
      NO_AT_BRIDGE: "1",
      LANG: "C.UTF-8",
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_CONFIG_HOME: join(home, "config"),
      HALVEK_EXIT_FILE: exitFile,
      ...env,
    },
  });
  let stderr = "";
  if (keepStderr) proc.stderr.on("data", (d) => (stderr += d));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {}
    await sleep(50);
  }
  return {
    base,
    home,
    exitFile,
    stderr: () => stderr,
    programStarted: () => existsSync(`${exitFile}.pid`),
    async exitStatus(timeoutMs = 60000) {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        if (existsSync(exitFile)) {
          const text = readFileSync(exitFile, "utf8").trim();
          if (text !== "") return Number(text);
        }
        await sleep(50);
      }
      return null;
    },
    stop() {
      proc.kill();
      // The program the driver started, if it is still running (a refused session leaves it).
      try {
        const pid = Number(readFileSync(`${exitFile}.pid`, "utf8").trim());
        if (pid > 0 && !existsSync(exitFile)) process.kill(pid, "SIGTERM");
      } catch {}
      // The web processes may still be writing their caches for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      } catch {}
    },
  };
}

async function request(method, url, body, timeoutMs = 180000) {
  const r = await fetch(url, {
    method,
    signal: AbortSignal.timeout(timeoutMs),
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await r.json().catch(() => ({}));
  return { status: r.status, value: json.value };
}

// A WebDriver session on `binary`; `args` as the driver passes them to the program. A program
// that refuses automation never connects and the driver waits on; a session that takes longer
// than `timeoutMs` (a real one starts in about two seconds, far longer on a loaded machine)
// counts as refused.
export async function newSession(driver, binary, args, timeoutMs = 120000) {
  let r;
  try {
    r = await request(
      "POST",
      `${driver.base}/session`,
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } },
      timeoutMs,
    );
  } catch (e) {
    return { error: { timeout: String(e) } };
  }
  if (r.status !== 200 || !r.value?.sessionId) return { error: r.value ?? { status: r.status } };
  const url = `${driver.base}/session/${r.value.sessionId}`;
  return {
    capabilities: r.value.capabilities,
    get: (path) => request("GET", `${url}${path}`).then((x) => x.value),
    post: (path, body) => request("POST", `${url}${path}`, body).then((x) => x.value),
    // The script's body receives `done` as its last argument.
    async run(body, ...args) {
      const r = await request("POST", `${url}/execute/async`, { script: body, args });
      if (r.status !== 200) throw new Error(`script failed: ${JSON.stringify(r.value)}`);
      return r.value;
    },
    end: () => request("DELETE", url).catch(() => {}),
  };
}

// Runs an async page function in the app's page; resolves {ok} or {err} as the page saw it.
export const inPage = (session, fn, ...args) =>
  session.run(
    `const done = arguments[arguments.length - 1];
     (${fn})(...Array.from(arguments).slice(0, -1)).then((ok) => done({ ok }), (e) => done({ err: String(e) }));`,
    ...args,
  );

export const invoke = (session, cmd, args) =>
  inPage(session, (cmd, args) => window.__HALVEK__.invoke(cmd, args), cmd, args ?? {});

// The reply never comes and the driver may see the page go away: the process ends first.
export const closeWindow = (session) =>
  session.run(`window.__HALVEK__.invoke("plugin:window|close"); arguments[0](null);`).catch(() => {});

// Polls `probe` until it returns a value other than null/undefined/false; null after `timeoutMs`,
// a bound that only turns a hang into a failure.
export async function waitFor(probe, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await probe();
    if (v !== null && v !== undefined && v !== false) return v;
    if (Date.now() > end) return null;
    await sleep(50);
  }
}

// The web processes under `pid` (directly or through the sandbox's helpers).
export const webProcesses = (pid) =>
  descendants(pid).filter((p) => {
    try {
      return readlinkSync(`/proc/${p}/exe`).endsWith("/WebKitWebProcess");
    } catch {
      return false;
    }
  });
