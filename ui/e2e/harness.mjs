// Browser test harness: headless Debian Chromium through playwright-core against the production build,
// with the fake core installed at the bridge boundary and every request off 127.0.0.1 refused.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serve } from "./server.mjs";

// Every deadline here waits for lasting state; on a loaded machine (CI, parallel suites) the page
// can be many times slower than on a quiet one, so deadlines are stretched by this factor.
export const PATIENCE = Number(process.env.HALVEK_TEST_PATIENCE ?? 4);

const here = dirname(fileURLToPath(import.meta.url));
const uiDir = resolve(here, "..");
const DIST = resolve(process.env.HALVEK_UI_DIST ?? join(uiDir, "dist"));
// Each command's argument keys ("key?" optional), as the fake core checks them.
const COMMANDS = Object.fromEntries(
  Object.entries(JSON.parse(readFileSync(join(uiDir, "src/bridge/commands.json"), "utf8")).commands).map(([name, c]) => [
    name,
    Object.keys(c.args ?? {}),
  ]),
);
const FAKE_CORE = readFileSync(join(here, "fakeCore.js"), "utf8");
export const SHOTS = resolve(process.env.HALVEK_UI_SHOTS ?? join(uiDir, "..", "tests", "artifacts", "ui"));

// Console lines the interface writes on purpose.
const EXPECTED_CONSOLE = [
  "zoom set failed",
  "backend logout failed",
  "updater check failed",
  "relaunch failed",
  "Failed to load boxes",
  "seed import",
];

let browser;
let server;

/** Starts the browser and the static server once per test file. */
export function useBrowser() {
  before(async () => {
    assert.ok(existsSync(join(DIST, "index.html")), `no production build at ${DIST}; run npm run build first`);
    server = await serve(DIST);
    browser = await chromium.launch({
      executablePath: process.env.HALVEK_CHROMIUM ?? "/usr/bin/chromium",
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
      ],
    });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
}

/**
 * Opens the interface with a fake core.
 * options: { path, handlers, defer, store, locale, colorScheme, storage, clock, viewport, clipboardFails }
 */
export async function openApp(t, options = {}) {
  const context = await browser.newContext({
    locale: options.locale ?? "en-US",
    colorScheme: options.colorScheme ?? "light",
    viewport: options.viewport ?? { width: 1280, height: 800 },
    serviceWorkers: "block",
    // The fluid background runs in software GL here and would slow every step; one test turns it on.
    reducedMotion: options.motion ? "no-preference" : "reduce",
  });
  // Deadlines wait for lasting state; a loaded machine stretches them (see PATIENCE).
  context.setDefaultTimeout(30000 * PATIENCE);
  const page = await context.newPage();
  const problems = [];
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") return route.continue();
    problems.push(`request off 127.0.0.1: ${url.href}`);
    return route.abort("blockedbyclient");
  });
  page.on("pageerror", (e) => problems.push(`page error: ${e.message}`));
  page.on("console", (msg) => {
    if (msg.type() !== "error") return;
    const text = msg.text();
    if (EXPECTED_CONSOLE.some((line) => text.includes(line))) return;
    // The es-CL files do not exist; their requests are answered with the page, which the loader rejects.
    if (options.allowConsole?.some((line) => text.includes(line))) return;
    problems.push(`console error: ${text}`);
  });
  const config = {
    commands: COMMANDS,
    handlers: options.handlers ?? {},
    defer: options.defer ?? {},
    store: options.store ?? { "store.json": {} },
    clipboardFails: options.clipboardFails ?? false,
  };
  await page.addInitScript({ content: FAKE_CORE.replace("__CONFIG__", JSON.stringify(config)) });
  if (options.storage) {
    await page.addInitScript({
      content: `(() => { if (sessionStorage.getItem("__seeded")) return; sessionStorage.setItem("__seeded", "1");
        const s = ${JSON.stringify(options.storage)}; for (const k in s) localStorage.setItem(k, s[k]); })();`,
    });
  }
  if (options.clock) await page.clock.install();
  await page.goto(`${server.url}${options.path ?? "/"}`);
  const app = new App(page, context, problems);
  t.after(async () => {
    const csp = await page.evaluate(() => window.__fake?.cspViolations ?? []).catch(() => []);
    await context.close();
    assert.deepEqual([...problems, ...csp.map((v) => `CSP violation: ${v}`)], [], "page problems");
  });
  return app;
}

export class App {
  constructor(page, context, problems) {
    this.page = page;
    this.context = context;
    this.problems = problems;
  }

  /** Every recorded invocation, optionally of one command only. */
  async calls(cmd) {
    const all = await this.page.evaluate(() => window.__fake.calls);
    return cmd ? all.filter((c) => c.cmd === cmd) : all;
  }

  emitted() {
    return this.page.evaluate(() => window.__fake.emitted);
  }

  async names() {
    return (await this.calls()).map((c) => c.cmd);
  }

  set(cmd, spec) {
    return this.page.evaluate(([c, s]) => window.__fake.set(c, s), [cmd, spec]);
  }

  /** The next count calls of cmd wait until settle. */
  defer(cmd, count = 1) {
    return this.page.evaluate(([c, n]) => window.__fake.defer(c, n), [cmd, count]);
  }

  async settle(cmd, ok, value) {
    await eventually(async () => (await this.page.evaluate((c) => window.__fake.pendingCount(c), cmd)) > 0, `pending ${cmd}`);
    await this.page.evaluate(([c, o, v]) => window.__fake.settle(c, o, v), [cmd, ok, value]);
  }

  /** Settles the pending call of cmd at index (0 = the oldest). */
  settleAt(cmd, index, ok, value) {
    return this.page.evaluate(([c, i, o, v]) => window.__fake.settleAt(c, i, o, v), [cmd, index, ok, value]);
  }

  resolve(cmd, value = null) {
    return this.settle(cmd, true, value);
  }

  reject(cmd, error) {
    return this.settle(cmd, false, error);
  }

  emitEvent(event, payload) {
    return this.page.evaluate(([e, p]) => window.__HALVEK__.dispatch(e, p), [event, payload]);
  }

  store(path = "store.json") {
    return this.page.evaluate((p) => window.__fake.store(p), path);
  }

  clipboard() {
    return this.page.evaluate(() => window.__fake.clipboard);
  }

  /** The texts of the notifications shown now. */
  async toasts() {
    return this.page.locator(".mantine-Notification-root").allInnerTexts();
  }

  async waitToast(text) {
    await eventually(async () => (await this.toasts()).some((t) => t.includes(text)), `notification "${text}"`);
  }

  /** The address inside the app: path and query. */
  location() {
    return this.page.evaluate(() => window.location.pathname + window.location.search);
  }

  /** Changes the address from outside the router, as a link elsewhere or the address bar would. */
  navigate(path) {
    return this.page.evaluate((p) => {
      window.history.pushState(null, "", p);
      window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
    }, path);
  }

  /** Signs in through the login page with a stored path and a valid key. */
  async signIn(key = "Abcdef1!") {
    const button = this.page.getByRole("button", { name: "Login", exact: true });
    await button.waitFor();
    await eventually(async () => await button.isEnabled(), "login button enabled");
    await this.page.getByLabel("Encryption key or password").fill(key);
    await button.click();
    await this.page.getByRole("button", { name: "Logout" }).waitFor();
  }

  async shot(name) {
    mkdirSync(SHOTS, { recursive: true });
    await this.page.screenshot({ path: join(SHOTS, `${name}.png`) });
  }
}

/** Polls until fn() is truthy. */
export async function eventually(fn, what = "condition", timeout = 15000) {
  const end = Date.now() + timeout * PATIENCE;
  let last;
  for (;;) {
    try {
      if (await fn()) return;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Waits until an opened panel has taken the focus: typing earlier can land in the field it focuses. */
export async function focusedIn(panel) {
  await panel.waitFor();
  await eventually(() => panel.evaluate((el) => el.contains(document.activeElement)), "focus inside the panel");
}

export const STORED_DB = { "store.json": { db_path: "/home/user/halvek.db" } };
export { assert };
