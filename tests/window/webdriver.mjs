// The real-window harness: Xvfb, WebKitWebDriver and the program under test as processes, and two
// small W3C WebDriver clients over plain fetch(): `Session` for driving the interface, and
// `startDriver` + `newSession` for runs that look at the program itself (its exit, a refused
// session, the web processes).
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { constants, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const ELEMENT = "element-6066-11e4-a52f-4a5e5e4d0d58";
export const run = promisify(execFile);

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A call that cannot be answered: the program under test has ended. */
export class ProgramEnded extends Error {
  name = "ProgramEnded";
}

/** An exit status as a shell reports it: 128 + n is the signal n. */
export function describeStatus(status) {
  const signal = Object.entries(constants.signals).find(([, n]) => n === status - 128)?.[0];
  return status > 128 && signal ? `status ${status} (${signal})` : `status ${status}`;
}

/**
 * Polls `ended` (a description of how the program ended, or null while it runs) and aborts the
 * returned signal with a ProgramEnded once it answers; stop() ends the polling.
 */
function watchProgram(ended, what) {
  const control = new AbortController();
  const timer = setInterval(() => {
    const why = ended();
    if (why === null) return;
    clearInterval(timer);
    control.abort(new ProgramEnded(`the program under test ended ${why} (${what})`));
  }, 100);
  timer.unref();
  return { signal: control.signal, stop: () => clearInterval(timer) };
}

/** Ends a child process, killing it if it is still there 3 s later; resolves once it has gone. */
function stopChild(child) {
  return new Promise((done) => {
    if (child.exitCode !== null) return done();
    child.once("exit", done);
    child.kill("SIGTERM");
    setTimeout(() => child.kill("SIGKILL"), 3000).unref();
  });
}

/**
 * Starts Xvfb on a display it picks itself, and resolves with that display's name once it runs.
 * Key repeat is off: on a busy machine a typed key can stay down past the repeat delay, and a
 * typed path would come out as "halvek.mints.jjjjjjjjson".
 */
export async function startXvfb(screen = "2560x1440x24", env = process.env) {
  const args = ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-ardelay", "60000", "-arinterval", "60000"];
  const child = spawn("Xvfb", args, { env, stdio: ["ignore", "ignore", "ignore", "pipe"] });
  const display = await new Promise((ok, fail) => {
    let out = "";
    child.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) ok(`:${out.trim()}`);
    });
    child.once("exit", (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
  return {
    display,
    stop: () => stopChild(child),
  };
}

/** The process ids of `pid`'s descendants, read from /proc. */
export function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name sits in parentheses and may hold spaces; the parent id follows it.
      const stat = readFileSync(`/proc/${name}/stat`, "latin1");
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // Ended meanwhile.
    }
  }
  const out = [];
  const walk = (p) => {
    for (const [child, parent] of parents) if (parent === p) out.push(child), walk(child);
  };
  walk(pid);
  return out;
}


// Every deadline below waits for lasting state; on a loaded machine (CI, parallel suites) the
// window can be many times slower than on a quiet one, so deadlines are stretched by this factor.
export const PATIENCE = Number(process.env.HALVEK_TEST_PATIENCE ?? 4);
export const patient = (ms) => ms * PATIENCE;

/**
 * Starts a process and resolves once it is running; stop() ends it. With `keepOutput`, all it and
 * its children write to stdout and stderr is kept (output()); otherwise the end of stderr.
 */
export function start(cmd, args, env, { keepOutput = false } = {}) {
  const child = spawn(cmd, args, { env, stdio: ["ignore", keepOutput ? "pipe" : "ignore", "pipe"] });
  let stderr = "";
  const kept = [];
  child.stderr.on("data", (d) => (keepOutput ? kept.push(d) : (stderr = (stderr + d).slice(-4000))));
  if (keepOutput) child.stdout.on("data", (d) => kept.push(d));
  return {
    child,
    stderr: () => (keepOutput ? Buffer.concat(kept).toString("latin1").slice(-4000) : stderr),
    output: () => Buffer.concat(kept),
    stop: () => stopChild(child),
  };
}

export class Session {
  constructor(base, id, watch = null) {
    this.base = base;
    this.id = id;
    this.watch = watch;
  }

  /**
   * With `programEnded` (how the program ended, or null while it runs), every call fails with a
   * ProgramEnded as soon as the program is gone, instead of waiting out its deadline.
   */
  static async create(base, capabilities, timeout = 30000, programEnded = null) {
    const watch = programEnded ? watchProgram(programEnded, "while a session was started or used") : null;
    const end = Date.now() + patient(timeout);
    for (;;) {
      try {
        const r = await fetch(`${base}/session`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ capabilities }),
          signal: watch?.signal,
        });
        const body = await r.json();
        if (r.ok) return new Session(base, body.value.sessionId, watch);
        if (Date.now() > end) throw new Error(JSON.stringify(body));
      } catch (e) {
        if (watch?.signal.aborted) throw watch.signal.reason;
        if (Date.now() > end) throw e;
      }
      await sleep(300);
    }
  }

  /** Throws the program's end, once it has ended. */
  alive() {
    if (this.watch?.signal.aborted) throw this.watch.signal.reason;
  }

  async cmd(method, path, body) {
    this.alive();
    let r;
    let json;
    try {
      r = await fetch(`${this.base}/session/${this.id}${path}`, {
        method,
        headers: { "content-type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: this.watch?.signal,
      });
      json = await r.json();
    } catch (e) {
      this.alive();
      throw e;
    }
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  script(fn, ...args) {
    return this.cmd("POST", "/execute/sync", { script: `return (${fn}).apply(null, arguments)`, args });
  }

  /** Moves the app's router to `path` without reloading the page (a reload signs out). */
  go(path) {
    return this.script((p) => {
      window.history.pushState(null, "", p);
      window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
    }, path);
  }

  asyncScript(fn, ...args) {
    return this.cmd("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1]; Promise.resolve((${fn}).apply(null, Array.from(arguments).slice(0, -1))).then((v) => done({ ok: v }), (e) => done({ err: String(e) }));`,
      args,
    });
  }

  async find(xpath, timeout = 20000) {
    const end = Date.now() + patient(timeout);
    for (;;) {
      try {
        const v = await this.cmd("POST", "/element", { using: "xpath", value: xpath });
        return v[ELEMENT] ?? v.ELEMENT ?? Object.values(v)[0];
      } catch (e) {
        this.alive();
        if (Date.now() > end) throw new Error(`not found: ${xpath}`);
      }
      await sleep(200);
    }
  }

  /**
   * Waits until the element at `xpath` has stopped moving: the same box across two painted frames
   * and no finite animation running on it or around it (a panel sliding in, a dialog fading). On a
   * starved machine a transition can stand still between two looks, so stillness is only taken
   * from frames that were painted. Gives up quietly after `timeout`: the click goes ahead.
   */
  async settle(xpath, timeout = 15000) {
    const end = Date.now() + patient(timeout);
    while (Date.now() < end) {
      const still = await this.asyncScript((x) => {
        const el = document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        if (!el) return false;
        const box = () => {
          const r = el.getBoundingClientRect();
          return `${r.x},${r.y},${r.width},${r.height}`;
        };
        const moving = () => {
          for (let n = el; n instanceof Element; n = n.parentElement)
            for (const a of n.getAnimations())
              if (a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity) return true;
          return false;
        };
        const before = box();
        return new Promise((done) => {
          const timer = setTimeout(() => done(false), 2000);
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              clearTimeout(timer);
              done(!moving() && box() === before);
            }),
          );
        });
      }, xpath).catch(() => null);
      if (still?.ok === true) return;
      this.alive();
      await sleep(100);
    }
  }

  /**
   * Clicks, waiting while a notification or a closing panel still covers the element. The driver
   * answers "unknown error" with no message when the engine could not lay the element out or
   * deliver the click on a starved machine; that is tried again a few times.
   */
  async click(xpath, timeout = 15000) {
    const end = Date.now() + patient(timeout);
    let unknown = 0;
    await this.settle(xpath, timeout);
    for (;;) {
      const el = await this.find(xpath);
      try {
        await this.cmd("POST", `/element/${el}/click`, {});
        return;
      } catch (e) {
        const text = String(e);
        const blank = text.includes('"error":"unknown error","message":""') && ++unknown <= 3;
        this.alive();
        if (blank) console.error(`click on ${xpath}: ${text}; trying again`);
        if ((!blank && !/intercepted|not interactable|stale/.test(text)) || Date.now() > end) throw e;
      }
      await sleep(300);
    }
  }

  /**
   * Types `text` into the field. A loaded engine can answer "unknown error" after typing all, part
   * or none of it; the field's value then says what to do, so the text lands exactly once.
   */
  async type(xpath, text) {
    const el = await this.find(xpath);
    const value = () => this.cmd("POST", "/execute/sync", { script: "return arguments[0].value ?? null", args: [{ [ELEMENT]: el }] });
    const before = await value();
    try {
      await this.cmd("POST", `/element/${el}/value`, { text });
      return;
    } catch (e) {
      if (!/unknown error/.test(String(e)) || typeof before !== "string") throw e;
    }
    const want = before + text;
    const end = Date.now() + patient(20000);
    for (;;) {
      const now = await value().catch(() => null);
      if (now === want) return;
      if (Date.now() > end) throw new Error(`typing into ${xpath} did not take`);
      try {
        if (now !== before) {
          await this.cmd("POST", `/element/${el}/clear`, {});
          if (before) await this.cmd("POST", `/element/${el}/value`, { text: before });
        }
        await this.cmd("POST", `/element/${el}/value`, { text });
      } catch {
        // Looked at again on the next round.
        this.alive();
      }
      await sleep(300);
    }
  }

  async waitText(text, timeout = 20000) {
    return this.find(`//*[contains(normalize-space(.), ${JSON.stringify(text)}) and not(*[contains(normalize-space(.), ${JSON.stringify(text)})])]`, timeout);
  }

  screenshot() {
    return this.cmd("GET", "/screenshot");
  }

  close() {
    const closed = this.cmd("DELETE", "").catch(() => undefined);
    return closed.finally(() => this.watch?.stop());
  }
}

export const button = (label) => `//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`;

// ---- The program itself: one driver per run, the program started through record_exit.sh. ----

const here = dirname(fileURLToPath(import.meta.url));
export const RECORD_EXIT = join(here, "record_exit.sh");

// Drivers not stopped yet. A test that fails before its cleanup would leave its driver running,
// and the test file would wait for it for good: they do not hold the file open and are stopped
// when it ends.
const running = new Set();
process.once("exit", () => {
  for (const driver of running) driver.stop();
});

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
  proc.unref();
  let stderr = "";
  if (keepStderr) {
    proc.stderr.on("data", (d) => (stderr += d));
    proc.stderr.unref();
  }
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      const r = await fetch(`${base}/status`);
      if (r.ok) break;
    } catch {}
    await sleep(50);
  }
  const recorded = () => {
    try {
      const text = readFileSync(exitFile, "utf8").trim();
      return text === "" ? null : Number(text);
    } catch {
      return null;
    }
  };
  const driver = {
    base,
    home,
    exitFile,
    stderr: () => stderr,
    programStarted: () => existsSync(`${exitFile}.pid`),
    /** How the program ended ("with status 133 (SIGTRAP)" and its last words), or null while it runs. */
    programEnded() {
      const status = recorded();
      if (status === null) return null;
      const said = stderr.trim().slice(-1500);
      return `with ${describeStatus(status)}${said ? `; the last output: ${said}` : ""}`;
    },
    /** Forgets the last program's end before the next start. */
    forgetProgram() {
      rmSync(exitFile, { force: true });
      rmSync(`${exitFile}.pid`, { force: true });
    },
    async exitStatus(timeoutMs = patient(15000)) {
      const end = Date.now() + timeoutMs;
      while (Date.now() < end) {
        const status = recorded();
        if (status !== null) return status;
        await sleep(50);
      }
      return null;
    },
    stop() {
      running.delete(driver);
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
  running.add(driver);
  return driver;
}

// Aborted after `timeoutMs` or with `ended`. (Node 20's AbortSignal.any can lose a timeout's
// signal to the garbage collector, and the call then never ends.)
async function request(method, url, body, timeoutMs = 180000, ended = undefined) {
  const control = new AbortController();
  const timer = setTimeout(() => control.abort(new Error(`${method} ${url}: no answer within ${timeoutMs} ms`)), timeoutMs);
  const end = () => control.abort(ended.reason);
  if (ended?.aborted) end();
  else ended?.addEventListener("abort", end);
  let r;
  let json;
  try {
    r = await fetch(url, {
      method,
      signal: control.signal,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    json = await r.json().catch(() => ({}));
  } catch (e) {
    if (control.signal.aborted) throw control.signal.reason;
    throw e;
  } finally {
    clearTimeout(timer);
    ended?.removeEventListener("abort", end);
  }
  return { status: r.status, value: json.value };
}

// A WebDriver session on `binary`; `args` as the driver passes them to the program. A program
// that refuses automation never connects and the driver waits on; a session that takes longer
// than `timeoutMs` (a real one starts in about two seconds, far longer on a loaded machine:
// at a load of 30 on 8 cores two minutes were not enough) counts as refused. A program that ends
// meanwhile answers at once ({error: {ended}}), and once the session runs, every call fails with
// a ProgramEnded as soon as the program is gone.
export async function newSession(driver, binary, args, timeoutMs = patient(60000)) {
  driver.forgetProgram();
  const watch = watchProgram(() => driver.programEnded(), "while a session was started or used");
  let r;
  try {
    r = await request(
      "POST",
      `${driver.base}/session`,
      // A page script may wait for the page's first frames: on a loaded machine those take longer
      // than the driver's default 30 s.
      { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args }, timeouts: { script: patient(30000) } } } },
      timeoutMs,
      watch.signal,
    );
  } catch (e) {
    watch.stop();
    return { error: e instanceof ProgramEnded ? { ended: e.message } : { timeout: String(e) } };
  }
  if (r.status !== 200 || !r.value?.sessionId) {
    watch.stop();
    return { error: r.value ?? { status: r.status } };
  }
  const url = `${driver.base}/session/${r.value.sessionId}`;
  // The driver may tell of the program's end before its status is recorded: a failed call
  // looks a moment longer.
  const call = async (method, path, body) => {
    const r = await request(method, `${url}${path}`, body, undefined, watch.signal);
    if (r.status !== 200 && (await driver.exitStatus(patient(500))) !== null)
      throw new ProgramEnded(`the program under test ended ${driver.programEnded()} (${method} ${path})`);
    return r;
  };
  return {
    capabilities: r.value.capabilities,
    get: (path) => call("GET", path).then((x) => x.value),
    post: (path, body) => call("POST", path, body).then((x) => x.value),
    // The script's body receives `done` as its last argument.
    async run(body, ...args) {
      const r = await call("POST", "/execute/async", { script: body, args });
      if (r.status !== 200) throw new Error(`script failed: ${JSON.stringify(r.value)}`);
      return r.value;
    },
    end: () => {
      watch.stop();
      return request("DELETE", url, undefined, undefined, watch.signal).catch(() => {});
    },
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
export async function waitUntil(probe, timeoutMs = patient(15000)) {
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
