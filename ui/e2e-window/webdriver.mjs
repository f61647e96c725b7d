// A small W3C WebDriver client for WebKitWebDriver, plus the Xvfb and driver processes it needs.
import { spawn, execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { createServer } from "node:net";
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

export function freeDisplay() {
  for (let n = 90; n < 190; n++) if (!existsSync(`/tmp/.X11-unix/X${n}`) && !existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error("no free X display");
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once("exit", resolve);
        child.kill("SIGTERM");
        setTimeout(() => child.kill("SIGKILL"), 3000).unref();
      }),
  };
}

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, timeout = 30000) {
    const end = Date.now() + patient(timeout);
    for (;;) {
      try {
        const r = await fetch(`${base}/session`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ capabilities }),
        });
        const body = await r.json();
        if (r.ok) return new Session(base, body.value.sessionId);
        if (Date.now() > end) throw new Error(JSON.stringify(body));
      } catch (e) {
        if (Date.now() > end) throw e;
      }
      await sleep(300);
    }
  }

  async cmd(method, path, body) {
    const r = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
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
    return this.cmd("DELETE", "").catch(() => undefined);
  }
}

export const button = (label) => `//button[normalize-space(.)=${JSON.stringify(label)} or @aria-label=${JSON.stringify(label)}]`;
