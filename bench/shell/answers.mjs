// Large answers through the real window (the automation build under Xvfb, driven through
// WebKitWebDriver): get_accounts of one wallet with ROWS token accounts and list_transactions of
// ROWS history rows, called from the page. The database is filled first (the driver, then the rows
// straight into the file); the window opens it afterwards. For each answer: the call's time in the
// page's clock, and the resident memory of the window program and of its web process after it, the
// smallest seen while they settle. Baselines in the same run: the same commands answering 10 rows
// (time), both processes after those (idle), and the answer's own size (its text, as the driver
// writes it). Target: the program's resident memory after a large answer <= idle + 2x the answer.
//
// usage: node bench/shell/answers.mjs [BUILD_DIR] [RUNS] [ROWS]   (build, 3, 100000; the window
// embeds ui/dist, so scripts/build-ui.sh and a rebuild of halvek come first)
import { spawnSync } from "node:child_process";
import { randomBytes, randomUUID } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 3);
const ROWS = Number(process.argv[4] ?? 100000);
const SMALL = 10;
const KEY = "Str0ng!pass#2026";
process.env.HALVEK_BINARY ??= join(build, "halvek");
const repo = resolve(import.meta.dirname, "../..");
process.chdir(join(repo, "ui"));
const { residentKiB, startWindow, windowProcesses } = await import("../../tests/window/support.mjs");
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

// Request lines through halvek-invoke; every answer must be ok. The answers' line sizes too.
function driver(store, requests) {
  const input = requests.map((r) => JSON.stringify(r)).join("\n") + "\n";
  const r = spawnSync(join(build, "halvek-invoke"), ["--store", store], { input, encoding: "utf8", maxBuffer: 1 << 30 });
  if (r.status !== 0) throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  const lines = r.stdout.trim().split("\n").filter((l) => !l.startsWith('{"event"'));
  return lines.map((line, i) => {
    const a = JSON.parse(line);
    if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
    return { ok: a.ok, bytes: Buffer.byteLength(line) };
  });
}

function fill() {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-answers-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  const dbPath = join(home, "answers.db");
  writeFileSync(join(store, "store.json"), JSON.stringify({ db_path: dbPath }));
  const unseal = { cmd: "unseal_database_with_encryption_key", args: { encryptionKey: KEY } };
  const [box] = driver(store, [
    { cmd: "db_init_with_encryption_key_cmd", args: { encryptionKey: KEY, cluster: "devnet" } },
    unseal,
    { cmd: "config_set", args: { key: "rpc_url", value: "http://127.0.0.1:9" } },
    { cmd: "wallet_box_create", args: { title: "Main", description: "" } },
  ]).slice(3);
  const wallet = (title) => ({ cmd: "wallet_create", args: { boxId: box.ok.id, title, description: "", keyScheme: "solana_ed25519" } });
  const [big, small] = driver(store, [unseal, wallet("big"), wallet("small")]).slice(1).map((a) => a.ok.id);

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
  const senders = Array.from({ length: 50 }, () => base58(randomBytes(32)));
  db.transaction(() => {
    for (let i = 0; i < ROWS + SMALL; i++)
      account.run(randomUUID(), i < ROWS ? big : small, base58(randomBytes(32)), base58(randomBytes(32)), (i + 1) * 1000);
    for (let i = 0; i < ROWS; i++)
      history.run(base58(randomBytes(64)), senders[i % 50], 1000 + i, senders[i % 50], base58(randomBytes(32)), 1_700_000_000 + i);
  })();
  db.close();

  // The answers' sizes, as the driver writes them.
  const sizes = driver(store, [
    unseal,
    { cmd: "get_accounts", args: { walletId: big } },
    { cmd: "list_transactions", args: { limit: ROWS } },
  ]).slice(1);
  const calls = [
    { name: "get_accounts", big: ["get_accounts", { walletId: big }], small: ["get_accounts", { walletId: small }], bytes: sizes[0].bytes },
    { name: "list_transactions", big: ["list_transactions", { limit: ROWS }], small: ["list_transactions", { limit: SMALL }], bytes: sizes[1].bytes },
  ];
  return { home, calls };
}

// One call from the page: started by a plain script and asked for by short ones (a loaded engine
// can drop the answer of a long asynchronous script). Only the row count comes back.
async function callInPage(session, [cmd, args]) {
  await session.script(
    (c, a) => {
      window.__answerResult = null;
      const t0 = performance.now();
      window.__HALVEK__.invoke(c, a).then(
        (v) => (window.__answerResult = { ms: performance.now() - t0, rows: v.length }),
        (e) => (window.__answerResult = { error: String(e) }),
      );
    },
    cmd,
    args,
  );
  for (let failed = 0; ; ) {
    const r = await session.script(() => window.__answerResult ?? null).catch((e) => {
      if (++failed > 120) throw new Error(`${cmd}: the window stopped answering (${e.message})`);
      return null;
    });
    if (r?.error) throw new Error(`${cmd}: ${r.error}`);
    if (r) return r;
    await sleep(100);
  }
}

// Both processes' resident KiB, the smallest of each over `ms`: collection and the allocators'
// returns run on timers of their own.
async function settled(procs, ms) {
  const low = { program: Infinity, web: Infinity };
  for (const end = Date.now() + ms; Date.now() < end; await sleep(250)) {
    low.program = Math.min(low.program, residentKiB(procs.program));
    low.web = Math.min(low.web, residentKiB(procs.web));
  }
  return low;
}

const { home, calls } = fill();
console.error(`${ROWS} rows: database filled`);
const results = Object.fromEntries(calls.map((c) => [c.name, { small: [], big: [], idle: [], after: [] }]));
const load = [];
try {
  for (let r = 0; r < runs; r++) {
    for (const call of calls) {
      // A fresh window per large answer: nothing of an earlier one is left in either process.
      const cleanups = [];
      try {
        const win = await startWindow({ after: (fn) => cleanups.push(fn), diagnostic: () => {} }, { extraEnv: { XDG_DATA_HOME: join(home, "data") } });
        const { session } = win;
        await session.cmd("POST", "/timeouts", { script: 600000 });
        await session.find(`//*[@data-testid="login-card"]`, 60000);
        await session.type(`//input[@type="password"]`, KEY + "\uE007");
        await session.find(button("Logout"), 60000);
        await session.waitText("Cluster:", 60000);
        const procs = await windowProcesses(win.driver.pid);
        const out = results[call.name];
        for (let i = 0; i < 5; i++) out.small.push((await callInPage(session, call.small)).ms);
        out.idle.push(await settled(procs, 5000));
        load.push(loadavg()[0]);
        const got = await callInPage(session, call.big);
        if (got.rows !== ROWS) throw new Error(`${call.name}: ${got.rows} rows`);
        out.big.push(got.ms);
        out.after.push(await settled(procs, 10000));
      } finally {
        for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
      }
      console.error(`run ${r + 1}: ${call.name} measured`);
    }
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (kib) => kib / 1024;
console.log(`real window, ${ROWS} rows, ${runs} runs (a fresh window each), medians; load average ${median(load).toFixed(1)}`);
console.log(`baselines: the same command answering ${SMALL} rows; both processes after those (idle); the answer's size`);
for (const call of calls) {
  const o = results[call.name];
  const size = call.bytes / (1 << 20);
  const big = median(o.big);
  const small = median(o.small);
  console.log(`${call.name.padEnd(18)} ${big.toFixed(0).padStart(7)} ms (10 rows ${small.toFixed(1)} ms, ratio ${(big / small).toFixed(0)}x)  answer ${size.toFixed(1)} MB`);
  for (const p of ["program", "web"]) {
    const idle = mb(median(o.idle.map((x) => x[p])));
    const after = mb(median(o.after.map((x) => x[p])));
    const over = (after - idle) / size;
    const goal = p === "program" ? `  (target <= 2x: ${over <= 2 ? "met" : "MISSED"})` : "";
    console.log(`  ${p.padEnd(8)} idle ${idle.toFixed(0).padStart(5)} MB  after ${after.toFixed(0).padStart(5)} MB = idle + ${over.toFixed(2)}x the answer${goal}`);
  }
}
