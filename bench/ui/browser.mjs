// The interface's benchmarks in headless Chromium: the production build (ui/dist) served on
// loopback, the fake core of the browser tests at the bridge, every request off 127.0.0.1 refused.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { serve } from "../../ui/e2e/server.mjs";

const ui = resolve(import.meta.dirname, "../../ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
// Each command's argument keys ("key?" optional), as the fake core checks them.
const COMMANDS = Object.fromEntries(
  Object.entries(JSON.parse(readFileSync(join(ui, "src/bridge/commands.json"), "utf8")).commands).map(([name, c]) => [
    name,
    Object.keys(c.args ?? {}),
  ]),
);
const FAKE_CORE = readFileSync(join(ui, "e2e/fakeCore.js"), "utf8");
export const STORED_DB = { "store.json": { db_path: "/home/user/halvek.db" } };

/** Chromium (software rendering) and the build's server; close() ends both. */
export async function startBrowser(dist = join(ui, "dist")) {
  const server = await serve(dist);
  const browser = await chromium.launch({
    executablePath: process.env.HALVEK_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
  return {
    /** A fresh page at path with the fake core answering from handlers; signed in when asked. */
    async open({ path = "/", handlers = {}, viewport = { width: 1280, height: 800 }, signIn = true } = {}) {
      const context = await browser.newContext({ viewport, serviceWorkers: "block", reducedMotion: "reduce" });
      await context.route("**/*", (route) =>
        new URL(route.request().url()).hostname === "127.0.0.1" ? route.continue() : route.abort("blockedbyclient"),
      );
      const page = await context.newPage();
      const config = { commands: COMMANDS, handlers, defer: {}, store: STORED_DB, clipboardFails: false };
      await page.addInitScript({ content: FAKE_CORE.replace("__CONFIG__", JSON.stringify(config)) });
      await page.goto(`${server.url}${path}`);
      if (signIn) {
        const button = page.getByRole("button", { name: "Login", exact: true });
        await button.waitFor();
        await page.waitForFunction(() => ![...document.querySelectorAll("button")].find((b) => b.textContent === "Login")?.disabled);
        await page.getByLabel("Encryption key or password").fill("Abcdef1!");
        await button.click();
        await page.getByRole("button", { name: "Logout" }).waitFor();
      }
      return { page, context, close: () => context.close() };
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

/** Moves the app to path through its router, as a menu entry does. */
export const go = (page, path) =>
  page.evaluate((p) => {
    window.history.pushState(null, "", p);
    window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
  }, path);

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
export const fixed = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : String(x));

/**
 * Moves to path and resolves with the milliseconds from the move until each named check first
 * held, tested on every DOM change and every frame. A check is { selector, text?, shadow? }: an
 * element matching the selector (inside the open shadow root of `shadow` when given) whose text,
 * when `text` is given, matches that regular expression. `drawn`: two frames after the last.
 */
export async function timeVisit(page, path, checks, timeoutMs = 60000) {
  return page.evaluate(
    ([p, wanted, limit]) =>
      new Promise((resolve, reject) => {
        const seen = {};
        const holds = ({ selector, text, shadow }) => {
          const root = shadow ? document.querySelector(shadow)?.shadowRoot : document;
          const el = root?.querySelector(selector);
          return !!el && (text === undefined || new RegExp(text).test(el.textContent ?? ""));
        };
        const t0 = performance.now();
        const look = () => {
          for (const [k, c] of Object.entries(wanted)) if (!(k in seen) && holds(c)) seen[k] = performance.now() - t0;
          if (Object.keys(seen).length < Object.keys(wanted).length) return false;
          observer.disconnect();
          clearTimeout(timer);
          // And the frame that draws it.
          requestAnimationFrame(() =>
            requestAnimationFrame(() => resolve({ ...seen, drawn: performance.now() - t0 })),
          );
          return true;
        };
        const observer = new MutationObserver(look);
        observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
        const frame = () => look() || requestAnimationFrame(frame);
        const timer = setTimeout(() => {
          observer.disconnect();
          reject(new Error(`${p}: still missing ${Object.keys(wanted).filter((k) => !(k in seen)).join(", ")}`));
        }, limit);
        window.history.pushState(null, "", p);
        window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
        requestAnimationFrame(frame);
      }),
    [path, checks, timeoutMs],
  );
}
