// The web process across rounds of the main pages in the real window (the automation build under
// Xvfb, driven through WebKitWebDriver), with the data fixed: boxes, wallets, a wallet's token
// accounts, transfer, mints, the two report grids and topology, HOLD ms on each. After every round
// the web process's resident memory (the smallest over a second) and the page's element count.
// Baseline in the same run: the web process after the warm-up rounds. Targets: the 15 rounds after
// 3 warm-up rounds add at most 30 MB; a 2-hour run (ROUNDS about 600) adds at most 100 MB.
//
// usage: [HALVEK_ROUNDS_PAGES=grid,analytics] node bench/shell/rounds.mjs [BUILD_DIR] [ROUNDS] [HOLD_MS]
// (build, 18, 1500; the window embeds ui/dist, so scripts/build-ui.sh and a rebuild of halvek come first)
import { spawnSync } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const ROUNDS = Number(process.argv[3] ?? 18);
const HOLD = Number(process.argv[4] ?? 1500);
const WARM = 3;
// A comma-separated subset of the pages (boxes,wallets,accounts,transfer,mints,grid,analytics,topology).
const PAGES = process.env.HALVEK_ROUNDS_PAGES;
// With HALVEK_ROUNDS_IN_PAGE=1 a round runs in one script inside the page, with no driver call
// between its pages (whether the driver's own calls hold memory).
const IN_PAGE = process.env.HALVEK_ROUNDS_IN_PAGE === "1";
// With HALVEK_ROUNDS_REST_MS, the lowest figure over that long at rest after the last round.
const REST = Number(process.env.HALVEK_ROUNDS_REST_MS ?? 0);
// HALVEK_ROUNDS_ENV="NAME=value ..." adds variables to the program's environment (the engine's
// own options); HALVEK_ROUNDS_LOG=FILE keeps all the program and its web process wrote there.
const EXTRA_ENV = Object.fromEntries(
  (process.env.HALVEK_ROUNDS_ENV ?? "")
    .split(/\s+/)
    .filter((kv) => kv.includes("="))
    .map((kv) => [kv.slice(0, kv.indexOf("=")), kv.slice(kv.indexOf("=") + 1)]),
);
const LOG = process.env.HALVEK_ROUNDS_LOG;
const KEY = "Str0ng!pass#2026";
process.env.HALVEK_BINARY ??= join(build, "halvek");
const repo = resolve(import.meta.dirname, "../..");
process.chdir(join(repo, "ui"));
const { residentKiB, startWindow, windowProcesses } =
  await import("../../tests/window/support.mjs");
const { button, sleep } = await import("../../tests/window/webdriver.mjs");

const ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const base58 = (bytes) => {
  let n = BigInt("0x" + Buffer.from(bytes).toString("hex"));
  let out = "";
  while (n > 0n) {
    out = ALPHABET[Number(n % 58n)] + out;
    n /= 58n;
  }
  return out;
};

function driver(store, requests) {
  const input = requests.map((r) => JSON.stringify(r)).join("\n") + "\n";
  const r = spawnSync(join(build, "halvek-invoke"), ["--store", store], {
    input,
    encoding: "utf8",
    maxBuffer: 1 << 28,
  });
  if (r.status !== 0)
    throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  return r.stdout
    .trim()
    .split("\n")
    .filter((l) => !l.startsWith('{"event"'))
    .map((line, i) => {
      const a = JSON.parse(line);
      if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
      return a.ok;
    });
}

// 3 boxes of 5 wallets, 40 token accounts on the first wallet, 2,000 history rows.
function fill() {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-rounds-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  const dbPath = join(home, "rounds.db");
  writeFileSync(join(store, "store.json"), JSON.stringify({ db_path: dbPath }));
  const unseal = {
    cmd: "unseal_database_with_encryption_key",
    args: { encryptionKey: KEY },
  };
  const boxes = driver(store, [
    {
      cmd: "db_init_with_encryption_key_cmd",
      args: { encryptionKey: KEY, cluster: "devnet" },
    },
    unseal,
    {
      cmd: "config_set",
      args: { key: "rpc_url", value: "http://127.0.0.1:9" },
    },
    ...[1, 2, 3].map((n) => ({
      cmd: "wallet_box_create",
      args: { title: `Box ${n}`, description: "" },
    })),
  ]).slice(3);
  const wallets = driver(store, [
    unseal,
    ...boxes.flatMap((b, i) =>
      [1, 2, 3, 4, 5].map((n) => ({
        cmd: "wallet_create",
        args: {
          boxId: b.id,
          title: `W${i + 1}.${n}`,
          description: "",
          keyScheme: "solana_ed25519",
        },
      })),
    ),
  ]).slice(1);
  const require = createRequire(join(repo, "tests/sqlite-oracle/package.json"));
  const Database = require("better-sqlite3-multiple-ciphers");
  const db = new Database(dbPath);
  db.pragma("cipher='aes256cbc'");
  db.pragma(`key='${KEY.replaceAll("'", "''")}'`);
  const account = db.prepare(
    "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) VALUES (?, ?, ?, ?, 'classic', ?, 6)",
  );
  const history = db.prepare(
    "INSERT INTO transactions (tx_id, watched_address, mint, symbol, network, direction, status, amount, network_fee, provider_fee, " +
      "native_fee_symbol, token_decimals, from_address, to_address, timestamp, internal, raw_data, note, cluster) " +
      "VALUES (?, ?, 'SOL', 'SOL', 'solana', 'out', 'success', ?, 5000, 0, 'SOL', 9, ?, ?, ?, 0, NULL, 'rent', 'devnet')",
  );
  db.transaction(() => {
    for (let i = 0; i < 40; i++)
      account.run(
        randomUUID(),
        wallets[0].id,
        base58(randomBytes(32)),
        base58(randomBytes(32)),
        (i + 1) * 1000,
      );
    for (let i = 0; i < 2000; i++) {
      const from = wallets[i % wallets.length].public_key;
      history.run(
        base58(randomBytes(64)),
        from,
        1000 + i,
        from,
        base58(randomBytes(32)),
        1_700_000_000 + i,
      );
    }
  })();
  db.close();
  const enc = encodeURIComponent;
  const w = wallets[0];
  const all = {
    boxes: "/boxes",
    wallets: `/boxes/${enc(boxes[0].id)}/wallets?title=${enc(boxes[0].title)}`,
    accounts: `/boxes/${enc(boxes[0].id)}/wallets/${enc(w.id)}/accounts?title=${enc(w.title)}`,
    transfer: `/transfer?senderWalletId=${enc(w.id)}`,
    mints: "/mints",
    grid: "/reports/transactions/ag",
    analytics: "/reports/transactions/perspective",
    topology: "/topology",
  };
  const names = PAGES ? PAGES.split(",") : Object.keys(all);
  for (const n of names)
    if (!(n in all))
      throw new Error(`no page ${n}; pages: ${Object.keys(all).join(",")}`);
  return { home, pages: names.map((n) => all[n]) };
}

// The process's CPU time (user and system) in seconds, from /proc (100 ticks a second).
function cpuSeconds(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const f = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) / 100;
}

async function lowest(pid, ms) {
  let low = Infinity;
  for (const end = Date.now() + ms; Date.now() < end; await sleep(200))
    low = Math.min(low, residentKiB(pid));
  return low;
}

const { home, pages } = fill();
console.error("database filled");
const cleanups = [];
const rows = [];
let load = 0;
let rest = NaN;
let win;
try {
  win = await startWindow(
    { after: (fn) => cleanups.push(fn), diagnostic: () => {} },
    {
      extraEnv: { XDG_DATA_HOME: join(home, "data"), ...EXTRA_ENV },
      keepOutput: LOG !== undefined,
    },
  );
  const { session } = win;
  await session.find(`//*[@data-testid="login-card"]`, 60000);
  await session.type(`//input[@type="password"]`, KEY + "\uE007");
  await session.find(button("Logout"), 60000);
  await session.waitText("Cluster:", 60000);
  const { web } = await windowProcesses(win.driver.pid);
  await sleep(3000);
  const login = await lowest(web, 1000);
  console.error(`after login: web ${(login / 1024).toFixed(0)} MB`);
  for (let r = 1; r <= ROUNDS; r++) {
    const cpuBefore = cpuSeconds(web);
    if (IN_PAGE)
      await session.asyncScript(
        async (ps, hold) => {
          for (const p of [...ps, "/"]) {
            window.history.pushState(null, "", p);
            window.dispatchEvent(
              new PopStateEvent("popstate", { state: null }),
            );
            await new Promise((ok) => setTimeout(ok, hold));
          }
        },
        pages,
        HOLD,
      );
    else {
      for (const p of pages) {
        await session.go(p);
        await sleep(HOLD);
      }
      await session.go("/");
    }
    const cpu = cpuSeconds(web) - cpuBefore;
    const kib = await lowest(web, 1000);
    const elements = await session.script(
      () => document.getElementsByTagName("*").length,
    );
    rows.push({ round: r, kib, elements, cpu });
    load = Math.max(load, loadavg()[0]);
    console.error(
      `round ${r}: web ${(kib / 1024).toFixed(0)} MB, ${elements} elements, ${cpu.toFixed(1)} s CPU`,
    );
  }
  rows.unshift({ round: 0, kib: login, elements: NaN, cpu: NaN });
  if (REST > 0) {
    rest = await lowest(web, REST);
    console.error(
      `after ${REST} ms at rest: web ${(rest / 1024).toFixed(0)} MB`,
    );
  }
} finally {
  for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
  if (LOG !== undefined && win) writeFileSync(LOG, win.output());
  rmSync(home, { recursive: true, force: true });
}

const mb = (kib) => kib / 1024;
console.log(
  `real window, ${pages.length} pages a round, ${HOLD} ms on each, ${ROUNDS} rounds; highest load average ${load.toFixed(1)}`,
);
console.log("round  web process MB  elements  web CPU s (round)");
for (const r of rows)
  console.log(
    `${String(r.round).padStart(5)}  ${mb(r.kib).toFixed(0).padStart(14)}  ${Number.isNaN(r.elements) ? "(after login)" : String(r.elements).padStart(8)}${Number.isNaN(r.cpu) ? "" : r.cpu.toFixed(1).padStart(19)}`,
  );
if (!Number.isNaN(rest))
  console.log(
    `at rest ${REST} ms after round ${ROUNDS}: ${mb(rest).toFixed(0)} MB (lowest)`,
  );
const base = rows.find((r) => r.round === WARM);
const last = rows.at(-1);
if (base && last.round > WARM) {
  const added = mb(last.kib - base.kib);
  const later = last.round - WARM;
  const goal =
    later >= 15
      ? `  (target <= 30 MB over 15 rounds: ${added * (15 / later) <= 30 ? "met" : "MISSED"})`
      : "";
  console.log(
    `baseline round ${WARM}: ${mb(base.kib).toFixed(0)} MB; round ${last.round}: +${added.toFixed(1)} MB over ${later} rounds = ${(added / later).toFixed(2)} MB a round${goal}`,
  );
  const ws = rows
    .filter((r) => r.round >= WARM)
    .map((r) => mb(r.kib))
    .sort((a, b) => a - b);
  console.log(
    `rounds ${WARM}..${last.round}: min ${ws[0].toFixed(0)} / median ${ws[Math.floor(ws.length / 2)].toFixed(0)} / max ${ws.at(-1).toFixed(0)} MB`,
  );
  // The web process's work a round past the warm-up, against the warm-up's last round.
  const cs = rows
    .filter((r) => r.round > WARM)
    .map((r) => r.cpu)
    .sort((a, b) => a - b);
  const c0 = base.cpu;
  console.log(
    `web CPU a round, rounds ${WARM + 1}..${last.round}: min ${cs[0].toFixed(1)} / median ${cs[Math.floor(cs.length / 2)].toFixed(1)} / max ${cs.at(-1).toFixed(1)} s; ` +
      `against round ${WARM} (${c0.toFixed(1)} s): ${(cs[0] / c0).toFixed(2)} / ${(cs[Math.floor(cs.length / 2)] / c0).toFixed(2)} / ${(cs.at(-1) / c0).toFixed(2)}x`,
  );
}
