// The real window program after many sessions: twelve unseals through the page's bridge, each
// reading a box's phrase and the wallets' secrets back, then a logout. Soon after, none of those
// secrets is anywhere in the program's writable memory (its heap, the engine's and the
// toolkit's), in any form. No driver message carries a secret into the program: the key and the
// password are made in the page from a seed (the test makes the same ones), and what the core
// made is read out of the page only after the memory was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash, pbkdf2Sync, randomBytes } from "node:crypto";
import { closeSync, openSync, readFileSync, readSync } from "node:fs";
import { join } from "node:path";
import { patient, sleep } from "./webdriver.mjs";
import { skipWithoutBinary, startWindow, windowProcesses } from "./support.mjs";

const ROUNDS = 12;

const B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
function base58(bytes) {
  let n = 0n;
  for (const b of bytes) n = n * 256n + BigInt(b);
  let out = "";
  while (n > 0n) {
    out = B58[Number(n % 58n)] + out;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    out = "1" + out;
  }
  return out;
}
function unbase58(text) {
  let n = 0n;
  for (const c of text) n = n * 58n + BigInt(B58.indexOf(c));
  const out = [];
  while (n > 0n) {
    out.unshift(Number(n % 256n));
    n /= 256n;
  }
  for (const c of text) {
    if (c !== "1") break;
    out.unshift(0);
  }
  return Buffer.from(out);
}

/** Every form a secret could be held in: its bytes, hex in both cases, base58, base64, and UTF-16 for texts. */
function forms(name, bytes, text = false) {
  const out = [
    [name, bytes],
    [`${name} (hex)`, Buffer.from(bytes.toString("hex"))],
    [`${name} (HEX)`, Buffer.from(bytes.toString("hex").toUpperCase())],
    [`${name} (base58)`, Buffer.from(base58(bytes))],
    [`${name} (base64)`, Buffer.from(bytes.toString("base64"))],
  ];
  if (text) out.push([`${name} (UTF-16)`, Buffer.from(bytes.toString("latin1"), "utf16le")]);
  return out;
}
const keypairForms = (name, text) => [
  ...forms(name, Buffer.from(text), true),
  ...forms(`${name} seed`, unbase58(text).subarray(0, 32)),
];
const phraseForms = (name, phrase) => [
  ...forms(name, Buffer.from(phrase), true),
  ...forms(`${name} seed`, pbkdf2Sync(phrase.normalize("NFKD"), "mnemonic", 2048, 64, "sha512")),
];

/**
 * The writable memory of a stopped process, as [line of maps, bytes] per run of resident pages.
 * The engine reserves tens of gigabytes it never touches: only pages that /proc/PID/pagemap
 * marks present (or swapped) are read.
 */
function writableMemory(pid) {
  const PAGE = 4096;
  const regions = [];
  const mem = openSync(`/proc/${pid}/mem`, "r");
  const pagemap = openSync(`/proc/${pid}/pagemap`, "r");
  const read = (fd, length, position) => {
    const bytes = Buffer.alloc(length);
    let got = 0;
    try {
      while (got < length) {
        const n = readSync(fd, bytes, got, length - got, position + got);
        if (n <= 0) break;
        got += n;
      }
    } catch {
      // A guard or device mapping that cannot be read.
    }
    return bytes.subarray(0, got);
  };
  try {
    let line = "";
    for (const text of readFileSync(`/proc/${pid}/smaps`, "latin1").split("\n")) {
      if (/^[0-9a-f]+-[0-9a-f]+ /.test(text)) {
        line = text;
        continue;
      }
      const rss = /^Rss:\s+(\d+) kB/.exec(text);
      const m = /^([0-9a-f]+)-([0-9a-f]+) rw/.exec(line);
      if (!rss || !m || rss[1] === "0") continue;
      const begin = parseInt(m[1], 16);
      const pages = (parseInt(m[2], 16) - begin) / PAGE;
      // 8 bytes a page; bit 63: present, bit 62: swapped.
      for (let first = 0; first < pages; first += 1 << 16) {
        const count = Math.min(1 << 16, pages - first);
        const entries = read(pagemap, count * 8, ((begin / PAGE) + first) * 8);
        let run = -1;
        for (let i = 0; i <= count; i++) {
          const present = i < count && i * 8 + 8 <= entries.length && (entries[i * 8 + 7] & 0xc0) !== 0;
          if (present && run < 0) run = i;
          if (!present && run >= 0) {
            regions.push([line, read(mem, (i - run) * PAGE, begin + (first + run) * PAGE)]);
            run = -1;
          }
        }
      }
    }
  } finally {
    closeSync(mem);
    closeSync(pagemap);
  }
  return regions;
}

test(
  `after ${ROUNDS} unseals and a logout no secret stays in the window program's memory`,
  { ...skipWithoutBinary, skip: skipWithoutBinary.skip || (process.getuid() !== 0 && "reading a non-dumpable process's memory needs root") },
  async (t) => {
    const win = await startWindow(t);
    const { session, home } = win;
    const { program, web } = await windowProcesses(win.driver.pid);
    // The page's process keeps the engine's own allocator: the program moves only itself to the C heap.
    assert.doesNotMatch(readFileSync(`/proc/${web}/environ`, "latin1"), /(^|\0)Malloc=/);
    const dbPath = join(home, "work", "secrets.db");
    await session.find(`//*[@data-testid="login-card"]`, 90000);

    // The key and the password, made in the page from a seed as here.
    const seed = randomBytes(16).toString("hex");
    const derived = (what) => `${what}-${createHash("sha256").update(`${what} ${seed}`).digest("hex").slice(0, 32)}`;
    const key = derived("Key");
    const password = derived("Pw");
    const made = await session.asyncScript(
      async (path, seed) => {
        const h = window.__HALVEK__;
        const derive = async (what) => {
          const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(`${what} ${seed}`));
          return `${what}-${Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("").slice(0, 32)}`;
        };
        window.__kept = { key: await derive("Key"), password: await derive("Pw"), phrases: [], secrets: [] };
        await h.invoke("plugin:store|load", { path: "store.json" });
        await h.invoke("plugin:store|set", { path: "store.json", key: "db_path", value: path });
        await h.invoke("plugin:store|save", { path: "store.json" });
        await h.invoke("db_init_with_encryption_key_cmd", { encryptionKey: window.__kept.key, cluster: "devnet" });
        await h.invoke("unseal_database_with_encryption_key", { encryptionKey: window.__kept.key });
        // Nothing a command starts may reach the internet.
        await h.invoke("config_set", { key: "rpc_url", value: "http://127.0.0.1:9" });
        await h.invoke("logout", {});
        return true;
      },
      dbPath,
      seed,
    );
    assert.deepEqual(made, { ok: true });
    for (let round = 0; round < ROUNDS; round++) {
      const done = await session.asyncScript(async (round) => {
        const h = window.__HALVEK__;
        const kept = window.__kept;
        await h.invoke("unseal_database_with_encryption_key", { encryptionKey: kept.key });
        await h.invoke("set_rpc_url_cmd", { url: "http://127.0.0.1:9" });
        const box = await h.invoke("wallet_box_create", { title: `Box ${round}`, description: "" });
        const { seed_phrase: phrase } = await h.invoke("wallet_box_seed_phrase", { id: box.id, password: kept.password });
        kept.phrases.push(phrase);
        const wallet = await h.invoke("wallet_create", { boxId: box.id, title: `Wallet ${round}`, description: "" });
        kept.secrets.push((await h.invoke("wallet_get_vault", { id: wallet.id })).secret_key);
        await h.invoke("wallet_list_with_box_and_secret", {});
        // The same phrase recovered: it comes back from the page and is scanned (the endpoint is closed).
        const again = await h
          .invoke("import_box_from_seed_cmd", { payload: { title: `Again ${round}`, description: "", seedPhrase: phrase } })
          .then(() => "stored", (e) => String(e));
        await h.invoke("logout", {});
        return again;
      }, round);
      assert.deepEqual(done, { ok: "rpc get_balance failed" }, `round ${round}`);
    }

    // The engine drops what it made of the page's messages a while after the last one: wait until
    // neither the key nor the password is left, then search that memory for everything.
    const stopped = () => {
      process.kill(program, "SIGSTOP");
      try {
        return writableMemory(program);
      } finally {
        process.kill(program, "SIGCONT");
      }
    };
    const known = [...forms("database key", Buffer.from(key), true), ...forms("box password", Buffer.from(password), true)];
    const found = (regions, secrets) => {
      const hits = [];
      for (const [name, form] of secrets) {
        let count = 0;
        const where = new Set();
        for (const [line, bytes] of regions)
          for (let at = bytes.indexOf(form); at !== -1; at = bytes.indexOf(form, at + 1)) {
            count++;
            where.add(line.split(/\s+/).slice(5).join(" ") || "[anonymous]");
          }
        if (count > 0) hits.push(`${name}: ${count} in ${[...where].join(", ")}`);
      }
      return hits;
    };
    let regions = stopped();
    for (const end = Date.now() + patient(60000); found(regions, known).length > 0 && Date.now() < end; ) {
      await sleep(500);
      regions = stopped();
    }
    // Only now out of the page.
    const kept = await session.script(() => window.__kept);
    assert.equal(kept.key, key);
    assert.equal(kept.phrases.length, ROUNDS);
    const secrets = [
      ...known,
      ...kept.phrases.flatMap((p, i) => phraseForms(`phrase ${i}`, p)),
      ...kept.secrets.flatMap((s, i) => keypairForms(`wallet secret ${i}`, s)),
    ];
    // The search finds what is there: the program holds its database's path.
    assert.ok(regions.some(([, bytes]) => bytes.includes(dbPath)), "memory not read");
    const hits = found(regions, secrets);
    assert.deepEqual(hits, [], "secrets left in the program's memory");
  },
);
