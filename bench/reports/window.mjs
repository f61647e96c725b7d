// The report and topology pages in the real window (the automation build under Xvfb, driven
// through WebKitWebDriver), filled through the windowless driver (halvek-invoke) and the history
// straight into the file. Per size: the analytics page's first visit right after sign-in and a
// later visit (its loading state shown, the viewer drawn), against the boxes list's first visit
// in the same window (5 s at home after sign-in first); and a screenshot of the grid, analytics and topology pages.
//
// usage: scripts/build-ui.sh && cmake --build build --target halvek halvek-invoke &&
//        node bench/reports/window.mjs [BUILD_DIR] [SIZES] [LATER]   (SIZES rows:wallets, e.g. 10:10,320:20,10000:300;
//        LATER later visits, each after a visit of the boxes list: median with min and max)
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { history } from "./history.mjs";

const build = resolve(process.argv[2] ?? "build");
const SIZES = (process.argv[3] ?? "10:10,320:20,10000:300").split(",").map((s) => s.split(":").map(Number));
const LATER = Number(process.argv[4] ?? 5);
const KEY = "Str0ng!pass#2026";
process.env.HALVEK_BINARY ??= join(build, "halvek");
const repo = resolve(import.meta.dirname, "../..");
process.chdir(join(repo, "ui"));
const { startWindow } = await import("../../tests/window/support.mjs");
const { button } = await import("../../tests/window/webdriver.mjs");

function driver(store, requests) {
  const r = spawnSync(join(build, "halvek-invoke"), ["--store", store], {
    input: requests.map((q) => JSON.stringify(q)).join("\n") + "\n",
    encoding: "utf8",
    maxBuffer: 256 << 20,
  });
  if (r.status !== 0) throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  const answers = r.stdout.trim().split("\n").map((l) => JSON.parse(l)).filter((m) => !("event" in m));
  answers.forEach((a, i) => {
    if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
  });
  return answers.map((a) => a.ok);
}

function fill(rows, wallets) {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-reports-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  const dbPath = join(home, "reports.db");
  writeFileSync(join(store, "store.json"), JSON.stringify({ db_path: dbPath }));
  const unseal = { cmd: "unseal_database_with_encryption_key", args: { encryptionKey: KEY } };
  const boxCount = Math.max(1, Math.round(wallets / 5));
  const boxes = driver(store, [
    { cmd: "db_init_with_encryption_key_cmd", args: { encryptionKey: KEY, cluster: "devnet" } },
    unseal,
    { cmd: "config_set", args: { key: "rpc_url", value: "http://127.0.0.1:9" } },
    ...Array.from({ length: boxCount }, (_, i) => ({ cmd: "wallet_box_create", args: { title: `Box ${i + 1}`, description: "" } })),
  ]).slice(3);
  driver(store, [
    unseal,
    ...Array.from({ length: wallets }, (_, i) => ({
      cmd: "wallet_create",
      args: { boxId: boxes[i % boxCount].id, title: `Wallet ${i + 1}`, description: "", keyScheme: "solana_ed25519" },
    })),
  ]);
  const require = createRequire(join(repo, "tests/sqlite-oracle/package.json"));
  const Database = require("better-sqlite3-multiple-ciphers");
  const db = new Database(dbPath);
  db.pragma("cipher='aes256cbc'");
  db.pragma(`key='${KEY.replaceAll("'", "''")}'`);
  const list = history(rows);
  const cols = Object.keys(list[0]);
  const insert = db.prepare(`INSERT INTO transactions (${cols.join(", ")}) VALUES (${cols.map(() => "?").join(", ")})`);
  db.transaction(() => {
    for (const r of list) insert.run(...cols.map((c) => (typeof r[c] === "boolean" ? Number(r[c]) : r[c])));
  })();
  db.close();
  void randomBytes;
  return home;
}

// From the move to each check, in the page's clock; started by a plain script (see lists.mjs).
async function visit(session, path, checks) {
  await session.script(
    (p, wanted) => {
      window.__visit = null;
      const seen = {};
      const holds = ({ selector, text }) => {
        const el = document.querySelector(selector);
        return !!el && (text === undefined || new RegExp(text).test(el.textContent ?? ""));
      };
      const t0 = performance.now();
      const look = () => {
        for (const [k, c] of Object.entries(wanted)) if (!(k in seen) && holds(c)) seen[k] = performance.now() - t0;
        if (Object.keys(seen).length < Object.keys(wanted).length) return requestAnimationFrame(look);
        // drawn: two frames later, once the engine has put that state on the screen.
        requestAnimationFrame(() => requestAnimationFrame(() => (window.__visit = { ...seen, drawn: performance.now() - t0 })));
      };
      window.history.pushState(null, "", p);
      window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
      look();
    },
    path,
    checks,
  );
  for (const end = Date.now() + 120000; Date.now() < end; await new Promise((r) => setTimeout(r, 20))) {
    const v = await session.script(() => window.__visit);
    if (v) return v;
  }
  throw new Error(`${path}: not shown in 120 s`);
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const ANALYTICS = "/reports/transactions/perspective";
const SHOWN = { selector: '[data-testid="tx-analytics-page"]' };
const READY = { selector: '[data-testid="tx-count"]', text: "^(?!Loading)" };
const idle = (session, ms) => session.asyncScript((t) => new Promise((ok) => setTimeout(ok, t)), ms);

console.log(`real window (WebKitGTK, software rendering), load average ${loadavg().map((x) => x.toFixed(1)).join(" ")}`);
for (const [rows, wallets] of SIZES) {
  const home = fill(rows, wallets);
  const cleanups = [];
  try {
    const win = await startWindow({ after: (fn) => cleanups.push(fn), diagnostic: () => {} }, { extraEnv: { XDG_DATA_HOME: join(home, "data") } });
    const { session } = win;
    await session.find(`//*[@data-testid="login-card"]`, 120000);
    await session.type(`//input[@type="password"]`, KEY + "\uE007");
    await session.find(button("Logout"), 120000);
    // A moment at home first: the viewer's start-up runs in the background after sign-in.
    await idle(session, 5000);
    const first = await visit(session, ANALYTICS, { shown: SHOWN, ready: READY });
    await idle(session, 500);
    await win.shot(`window-look-analytics-${rows}`);
    const plains = [];
    const laters = [];
    for (let i = 0; i < LATER; i++) {
      plains.push(await visit(session, "/boxes", { shown: { selector: '[data-testid="record-grid"]' } }));
      await idle(session, 300);
      laters.push(await visit(session, ANALYTICS, { shown: SHOWN, ready: READY }));
      await idle(session, 300);
    }
    // The baseline is the boxes list's first visit.
    const plain = plains[0];
    const later = { shown: median(laters.map((v) => v.shown)), ready: median(laters.map((v) => v.ready)) };
    const spread = laters.map((v) => v.ready);
    console.log(
      `${rows} history rows, ${wallets} wallets: boxes list (baseline) ${plain.shown.toFixed(0)} ms; analytics first visit 5 s after sign-in: loading state ${first.shown.toFixed(0)} ms (x${(first.shown / plain.shown).toFixed(2)}), interactive ${first.ready.toFixed(0)} ms (x${(first.ready / plain.shown).toFixed(2)}); later visit${LATER > 1 ? `s (median of ${LATER}, interactive ${Math.min(...spread).toFixed(0)}-${Math.max(...spread).toFixed(0)} ms)` : ""}: ${later.shown.toFixed(0)} / ${later.ready.toFixed(0)} ms (x${(later.ready / plain.shown).toFixed(2)})`,
    );
    await visit(session, "/reports/transactions/ag", { rows: { selector: ".ag-row[row-index]" } });
    await idle(session, 500);
    await win.shot(`window-look-grid-${rows}`);
    const topo = await visit(session, "/topology", { painted: { selector: '.react-flow__node[style*="visibility: visible"], .topology-far-canvas[data-drawn]' } });
    await idle(session, 1000);
    await win.shot(`window-look-topology-${wallets}`);
    console.log(`  topology at ${wallets} wallets (no token accounts): first shown ${topo.painted.toFixed(0)} ms, on screen by ${topo.drawn.toFixed(0)} ms`);
  } catch (e) {
    console.error(`${rows}:${wallets}: ${e.message}`);
  } finally {
    for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
    rmSync(home, { recursive: true, force: true });
  }
}
