// Long-list benchmark in the real window (the automation build under Xvfb, driven through
// WebKitWebDriver). Each database is filled first through the windowless driver (halvek-invoke,
// the real command table) and the token accounts straight into the file; the driver ends before
// the window opens the same file. Then, from the home page to each card list page: the first card
// painted, the first card answering (its first button takes the focus, and a task queued behind
// that frame runs), all cards mounted, and the longest the page's task queue stalled meanwhile.
// Baseline: the same pages with 10 records. Prints medians, absolute figures and ratios.
//
// usage: node bench/shell/lists.mjs [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build; the window
// embeds ui/dist, so scripts/build-ui.sh and a rebuild of halvek come first)
import { spawnSync } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
const KEY = "Str0ng!pass#2026";
const BIG = 1000;
const SMALL = 10;
process.env.HALVEK_BINARY ??= join(build, "halvek");
const repo = resolve(import.meta.dirname, "../..");
process.chdir(join(repo, "ui"));
const { startWindow } = await import("../../tests/window/support.mjs");
const { button, sleep } = await import("../../tests/window/webdriver.mjs");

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

// Runs request lines through halvek-invoke against the store folder; every answer must be ok.
function driver(store, requests) {
  const input = requests.map((r) => JSON.stringify(r)).join("\n") + "\n";
  const r = spawnSync(join(build, "halvek-invoke"), ["--store", store], {
    input,
    encoding: "utf8",
    maxBuffer: 256 << 20,
  });
  if (r.status !== 0) throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  const answers = r.stdout
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line))
    .filter((m) => !("event" in m));
  answers.forEach((a, i) => {
    if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
  });
  return answers.map((a) => a.ok);
}

// The token accounts come from the network in use; here they go straight into the file.
function fillAccounts(dbPath, walletId, mints) {
  const require = createRequire(join(repo, "tests/sqlite-oracle/package.json"));
  let Database;
  try {
    Database = require("better-sqlite3-multiple-ciphers");
  } catch {
    return false;
  }
  const db = new Database(dbPath);
  db.pragma("cipher='aes256cbc'");
  db.pragma(`key='${KEY.replaceAll("'", "''")}'`);
  const insert = db.prepare(
    "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) VALUES (?, ?, ?, ?, 'classic', ?, 6)",
  );
  db.transaction(() => {
    mints.forEach((mint, i) => insert.run(randomUUID(), walletId, base58(randomBytes(32)), mint, (i + 1) * 1000000));
  })();
  db.close();
  return true;
}

/** A database of `count` boxes, `count` wallets in the first box, `count` mints and token accounts. */
function fill(count) {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-lists-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  const dbPath = join(home, "lists.db");
  writeFileSync(join(store, "store.json"), JSON.stringify({ db_path: dbPath }));
  const pad = (i) => String(i + 1).padStart(4, "0");
  const unseal = { cmd: "unseal_database_with_encryption_key", args: { encryptionKey: KEY } };
  const boxes = driver(store, [
    { cmd: "db_init_with_encryption_key_cmd", args: { encryptionKey: KEY, cluster: "devnet" } },
    unseal,
    // Stored as JSON text, so the endpoint the window reads is not even an address: nothing
    // leaves the machine, and every balance query fails at once.
    { cmd: "config_set", args: { key: "rpc_url", value: "http://127.0.0.1:9" } },
    ...Array.from({ length: count }, (_, i) => ({
      cmd: "wallet_box_create",
      args: { title: `Box ${pad(i)}`, description: `Savings and spending, part ${pad(i)}` },
    })),
  ]).slice(3);
  const host = boxes[0];
  const mints = Array.from({ length: count }, () => base58(randomBytes(32)));
  const wallets = driver(store, [
    unseal,
    ...Array.from({ length: count }, (_, i) => ({
      cmd: "wallet_create",
      args: { boxId: host.id, title: `Wallet ${pad(i)}`, description: `Day to day, part ${pad(i)}`, keyScheme: "solana_ed25519" },
    })),
    ...mints.map((address, i) => ({ cmd: "mint_create", args: { symbol: `TK${pad(i)}`, address, decimals: 6 } })),
  ]).slice(1, 1 + count);
  const accounts = fillAccounts(dbPath, wallets[0].id, mints);
  const wq = `title=${encodeURIComponent(host.title)}`;
  const pages = [
    { name: "boxes", path: "/boxes", testid: "box-card" },
    { name: "wallets", path: `/boxes/${encodeURIComponent(host.id)}/wallets?${wq}`, testid: "wallet-card" },
    { name: "mints", path: "/mints", testid: "mint-card" },
  ];
  if (accounts && !process.env.LISTS_SKIP_ACCOUNTS)
    pages.push({
      name: "token accounts",
      path: `/boxes/${encodeURIComponent(host.id)}/wallets/${encodeURIComponent(wallets[0].id)}/accounts?title=${encodeURIComponent(wallets[0].title)}`,
      testid: "account-card",
    });
  return { home, pages };
}

// From the home page to the list: the times in the page's own clock, from the navigation.
async function open(session, page, want) {
  await session.go("/");
  const gone = await session.asyncScript(
    (id) =>
      new Promise((done) => {
        const check = () => (document.querySelector(`[data-testid="${id}"]`) ? requestAnimationFrame(check) : done(true));
        check();
      }),
    page.testid,
  );
  if (gone?.ok !== true) throw new Error(`leaving ${page.name}: ${JSON.stringify(gone)}`);
  // The home page settles (its own loads and frames) before the clock starts.
  await session.asyncScript(() => new Promise((done) => setTimeout(() => requestAnimationFrame(() => setTimeout(done, 200)), 0)));
  // Started by a plain script: the engine drops the answer of an asynchronous one across a
  // history change.
  await session.script(
    (p, id, count) => {
      window.__listResult = null;
      const done = (r) => (window.__listResult = r);
      const sel = `[data-testid="${id}"]`;
      const t0 = performance.now();
      const result = { stall: 0 };
      const after = (fn) => requestAnimationFrame(() => setTimeout(fn, 0));
      // A task every turn of the queue: the longest gap is the longest an input event waited.
      let beat = t0;
      let beating = true;
      const heart = () => {
        const now = performance.now();
        result.stall = Math.max(result.stall, now - beat);
        beat = now;
        if (beating) setTimeout(heart, 0);
      };
      setTimeout(heart, 0);
      const whole = () => {
        if (document.querySelectorAll(sel).length < count) return requestAnimationFrame(whole);
        after(() => {
          result.all = performance.now() - t0;
          beating = false;
          done(result);
        });
      };
      const seen = new MutationObserver(() => {
        const card = document.querySelector(sel);
        if (!card) return;
        seen.disconnect();
        after(() => {
          result.painted = performance.now() - t0;
          setTimeout(() => {
            const target = card.isConnected ? card.querySelector("button") : null;
            target?.focus();
            if (!target || document.activeElement !== target) return done({ error: "the first card's button took no focus" });
            target.blur();
            result.interactive = performance.now() - t0;
            whole();
          }, 0);
        });
      });
      seen.observe(document.body, { childList: true, subtree: true });
      window.history.pushState(null, "", p);
      window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
    },
    page.path,
    page.testid,
    want,
  );
  // Asked again and again by short scripts: a loaded engine can drop the answer of a long one.
  for (let failed = 0; ; ) {
    const r = await session.script(() => window.__listResult ?? null).catch((e) => {
      if (++failed > 60) throw new Error(`measuring ${page.name}: the window stopped answering (${e.message})`);
      return null;
    });
    if (r?.error) throw new Error(`measuring ${page.name} failed: ${r.error}`);
    if (r) return r;
    await sleep(250);
  }
}

// The window on a database of `count` records of each kind, signed in; one window per page, so a
// page's visits pay for no other page's leftovers.
async function measure(count) {
  const { home, pages } = fill(count);
  console.error(`${count} records: database filled`);
  const results = {};
  try {
    for (const page of pages) {
      const list = (results[page.name] = []);
      // The program has been seen to fall over after a few answers this large; a window that
      // ends is replaced by a fresh one, and the visits it measured are kept.
      for (let windows = 0; list.length < runs; windows++) {
        if (windows >= runs * 3) {
          console.error(`${count} records, ${page.name}: ${windows} windows ended before ${runs} visits`);
          break;
        }
        const cleanups = [];
        try {
          const win = await startWindow({ after: (fn) => cleanups.push(fn), diagnostic: () => {} }, { extraEnv: { XDG_DATA_HOME: join(home, "data") } });
          const { session } = win;
          await session.cmd("POST", "/timeouts", { script: 600000 });
          await session.find(`//*[@data-testid="login-card"]`, 60000);
          await session.type(`//input[@type="password"]`, KEY + "\uE007");
          await session.find(button("Logout"), 60000);
          await session.waitText("Cluster:", 60000);
          // Once, not counted: the first visit loads the page's code and texts.
          await open(session, page, count);
          if (count === BIG && page.name === "boxes" && windows === 0) await win.shot("bench-lists-boxes-1000");
          while (list.length < runs) list.push(await open(session, page, count));
        } catch (e) {
          console.error(`${count} records, ${page.name}: window ${windows + 1} ended after ${list.length} visits: ${e.message}`);
        } finally {
          for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
        }
      }
      console.error(`${count} records: ${page.name} measured`);
    }
    return { pages, results };
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const small = process.env.LISTS_ONLY_BIG ? null : await measure(SMALL);
const big = await measure(BIG);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const m = (set, name, field) => (set.results[name]?.length ? median(set.results[name].map((r) => r[field])) : NaN);
const ms = (v) => `${v.toFixed(0).padStart(6)} ms`;
console.log(`real window, records filled through halvek-invoke; from the home page to the list; ${runs} runs each, medians`);
console.log(`baseline: the same page with ${SMALL} records; target: ${BIG} cards interactive within 300 ms`);
for (const page of big.pages) {
  const rows = [
    ["first card painted", "painted"],
    ["first card interactive", "interactive"],
    ["all cards mounted", "all"],
    ["longest stall", "stall"],
  ];
  for (const [label, field] of rows) {
    const b = m(big, page.name, field);
    const s = m(small, page.name, field);
    const goal = field === "interactive" ? `   ${b <= 300 ? "met" : "MISSED"}` : "";
    console.log(
      `${`${page.name}: ${label}`.padEnd(38)} ${BIG} ${ms(b)}   ${SMALL} ${ms(s)}   ratio ${(b / s).toFixed(2).padStart(6)}x${goal}`,
    );
  }
}
