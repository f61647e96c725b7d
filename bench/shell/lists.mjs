// Long-list benchmark in the real window (the automation build under Xvfb, driven through
// WebKitWebDriver): from the empty home page to the list page with its cards painted and the page
// answering the next task, for boxes, wallets and mints with 10 and with 1,000 records in a fresh
// database filled through the real core. Prints medians and the ratio 1,000 : 10.
//
// usage: node bench/shell/lists.mjs [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build; the window
// embeds ui/dist, so scripts/build-ui.sh and a rebuild of halvek come first)
import { randomBytes } from "node:crypto";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
const KEY = "Str0ng!pass#2026";
process.env.HALVEK_BINARY ??= join(build, "halvek");
process.chdir(resolve(import.meta.dirname, "../../ui"));
const { createAndUnseal, invokeInPage, startWindow } = await import("../../ui/e2e-window/support.mjs");
const { sleep } = await import("../../ui/e2e-window/webdriver.mjs");

const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
function base58(bytes) {
  let n = BigInt("0x" + Buffer.from(bytes).toString("hex"));
  let out = "";
  while (n > 0n) {
    out = ALPHABET[Number(n % 58n)] + out;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    out = "1" + out;
  }
  return out;
}

const cleanups = [];
const t = { after: (fn) => cleanups.push(fn) };
const win = await startWindow(t);
const { session } = win;

try {
  await session.cmd("POST", "/timeouts", { script: 600000 });
  await createAndUnseal(win, join(win.work, "bench.db"), KEY);
  const box = await invokeInPage(session, "wallet_box_create", { title: "Wallet host", description: "" });
  const hostId = typeof box.ok === "string" ? box.ok : box.ok?.id;

  // Adds records through the page's bridge until there are `count` of each kind.
  let have = 0;
  async function fill(count) {
    const mints = Array.from({ length: count - have }, () => base58(randomBytes(32)));
    // Started by one script and watched by others: a loaded engine can drop a long script's answer.
    await session.script(
      (from, to, host, addresses) => {
        const h = window.__HALVEK__;
        window.__filled = { done: false, error: null };
        (async () => {
          for (let i = from; i < to; i++) {
            const n = String(i + 1).padStart(4, "0");
            await h.invoke("wallet_box_create", { title: `Box ${n}`, description: `Savings and spending, part ${n}` });
            await h.invoke("wallet_create", {
              boxId: host,
              title: `Wallet ${n}`,
              description: `Day to day, part ${n}`,
              keyScheme: "solana_ed25519",
            });
            await h.invoke("mint_create", { symbol: `TK${n}`, address: addresses[i - from], decimals: 6 });
          }
        })().then(
          () => (window.__filled.done = true),
          (e) => (window.__filled.error = String(e)),
        );
      },
      have,
      count,
      hostId,
      mints,
    );
    for (;;) {
      const state = await session.script(() => window.__filled).catch(() => null);
      if (state?.error) throw new Error(`filling the database failed: ${state.error}`);
      if (state?.done) break;
      await sleep(1000);
    }
    have = count;
  }

  // From the empty home page to the page: the first frame with its cards, then the first task
  // that runs after that frame (what a click would wait for).
  async function open(path, testid, count) {
    await session.go("/");
    await session.asyncScript(
      (id) =>
        new Promise((done) => {
          const gone = () => (document.querySelector(`[data-testid="${id}"]`) ? requestAnimationFrame(gone) : done(true));
          gone();
        }),
      testid,
    );
    await sleep(1500);
    const r = await session.asyncScript(
      (p, id, want) =>
        new Promise((done) => {
          const sel = `[data-testid="${id}"]`;
          const t0 = performance.now();
          const result = {};
          const after = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
          const whole = () => {
            if (document.querySelectorAll(sel).length >= want) after(() => done({ ...result, all: performance.now() - t0 }));
            else requestAnimationFrame(whole);
          };
          const seen = new MutationObserver(() => {
            if (!document.querySelector(sel)) return;
            seen.disconnect();
            after(() => {
              result.painted = performance.now() - t0;
              setTimeout(() => {
                result.interactive = performance.now() - t0;
                whole();
              }, 0);
            });
          });
          seen.observe(document.body, { childList: true, subtree: true });
          window.history.pushState(null, "", p);
          window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
        }),
      path,
      testid,
      count,
    );
    if (!r?.ok) throw new Error(`measuring ${path} failed: ${JSON.stringify(r)}`);
    return r.ok;
  }

  const pages = [
    { name: "boxes", path: "/boxes", testid: "box-card", extra: 1 },
    { name: "wallets", path: `/boxes/${encodeURIComponent(hostId)}/wallets?title=Wallet%20host`, testid: "wallet-card", extra: 0 },
    { name: "mints", path: "/mints", testid: "mint-card", extra: 0 },
  ];
  const results = {};
  for (const count of [10, 1000]) {
    await fill(count);
    for (const page of pages) {
      const list = [];
      for (let i = 0; i < runs; i++) list.push(await open(page.path, page.testid, count + page.extra));
      results[`${page.name}/${count}`] = list;
    }
    await win.shot(`bench-lists-${count}`);
  }

  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const m = (key, field) => median(results[key].map((r) => r[field]));
  console.log(`real window, fresh database; from the home page to the list; ${runs} runs each, medians`);
  for (const page of pages) {
    const small = m(`${page.name}/10`, "interactive");
    const big = m(`${page.name}/1000`, "interactive");
    console.log(
      `${`${page.name}: interactive`.padEnd(22)} 1,000 ${big.toFixed(0).padStart(6)} ms   10 ${small
        .toFixed(0)
        .padStart(5)} ms   ratio ${(big / small).toFixed(2)}x (target: 1,000 within 300 ms)`,
    );
    console.log(
      `${`${page.name}: all cards`.padEnd(22)} 1,000 ${m(`${page.name}/1000`, "all").toFixed(0).padStart(6)} ms   10 ${m(
        `${page.name}/10`,
        "all",
      )
        .toFixed(0)
        .padStart(5)} ms`,
    );
  }
} finally {
  for (const fn of cleanups.reverse()) await fn();
}
