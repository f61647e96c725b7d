// The real window under large answers: lists of 1,000 wallets, 10,000 and then 100,000 mints,
// and the mint export's text of each, asked for again and again from the page, with the wallets
// page showing all its cards between. Every answer must come whole, and the window must live
// through all.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { join } from "node:path";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startWindow, waitFor } from "./support.mjs";

const KEY = "Str0ng!pass#2026";
const WALLETS = 1000;
const SIZES = [10000, 100000];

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

// Calls run one after another in the page; only what is checked comes back.
function inPage(session, fn, ...args) {
  return session.asyncScript(fn, ...args).catch((e) => ({ failed: String(e) }));
}

test("answers of thousands of rows, again and again, come whole and the window lives on", skipWithoutBinary, async (t) => {
  const win = await startWindow(t, { keepOutput: true });
  const { session, work } = win;
  await session.cmd("POST", "/timeouts", { script: 900000 });
  await createAndUnseal(win, join(work, "wallet.db"), KEY);
  const lastWords = () =>
    win.output().toString("latin1").split("\n").filter((l) => !/dconf-WARNING/.test(l)).join("\n").slice(-3000);
  const check = (r, want, what) => {
    if (JSON.stringify(r) !== JSON.stringify({ ok: want })) t.diagnostic(lastWords());
    assert.deepEqual(r, { ok: want }, what);
  };

  const box = await invokeInPage(session, "wallet_box_create", { title: "Many", description: "" });
  assert.ok(box.ok?.id, JSON.stringify(box));
  const keys = Array.from({ length: WALLETS }, () => base58(randomBytes(32)));
  const made = await inPage(
    session,
    async (boxId, keys) => {
      for (const [i, publicKey] of keys.entries())
        await window.__HALVEK__.invoke("wallet_create_watch_only", { boxId, title: `Wallet ${i}`, description: "", publicKey });
      return keys.length;
    },
    box.ok.id,
    keys,
  );
  check(made, WALLETS, "wallets made");
  const started = Date.now();

  let mints = [];
  for (const size of SIZES) {
    const added = Array.from({ length: size - mints.length }, (_, i) => ({
      symbol: `T${mints.length + i}`,
      address: base58(randomBytes(32)),
      decimals: (mints.length + i) % 10,
    }));
    const imported = await inPage(
      session,
      async (rows) => {
        const h = window.__HALVEK__;
        const doc = JSON.parse(await h.invoke("mint_export_json", {}));
        await h.invoke("mint_import_json", { payload: { version: 1, cluster: doc.cluster, mints: rows } });
        return true;
      },
      added,
    );
    check(imported, true, `import up to ${size} mints`);
    mints = mints.concat(added);
    const first = [...mints].sort((a, b) => (a.address < b.address ? -1 : 1))[0].address;

    // The list, the export's text and the wallets, in turn; each answer checked in the page, where
    // it is dropped before the next call.
    const rounds = size >= 100000 ? 3 : 10;
    const answers = await inPage(
      session,
      async (boxId, rounds, size, wallets, first) => {
        const h = window.__HALVEK__;
        for (let r = 0; r < rounds; r++) {
          const listed = await h.invoke("mints_load_with_supply", {});
          if (listed.length !== size) return `round ${r}: ${listed.length} mints listed`;
          if (!listed.some((m) => m.address === first)) return `round ${r}: a mint is missing from the list`;
          const doc = JSON.parse(await h.invoke("mint_export_json", {}));
          if (doc.mints.length !== size) return `round ${r}: ${doc.mints.length} mints exported`;
          const own = await h.invoke("wallet_list_for_box", { boxId });
          if (own.length !== wallets) return `round ${r}: ${own.length} wallets listed`;
        }
        return rounds;
      },
      box.ok.id,
      rounds,
      size,
      WALLETS,
      first,
    );
    check(answers, rounds, `large answers with ${size} mints`);

    t.diagnostic(`${size} mints: ${rounds} rounds of answers by ${Math.round((Date.now() - started) / 1000)} s`);

    // The wallets page with every card (each card asks for its balance).
    await session.go("/");
    await session.go(`/boxes/${encodeURIComponent(box.ok.id)}/wallets?title=Many`);
    const shown = await waitFor(async () => {
      const n = await session.script(() => document.querySelectorAll('[data-testid="wallet-card"]').length);
      return n === WALLETS ? n : null;
    }, 180000).catch(() => undefined);
    if (shown !== WALLETS) t.diagnostic(lastWords());
    assert.equal(shown, WALLETS, "the wallets page shows every card");
    t.diagnostic(`${size} mints: the wallets page by ${Math.round((Date.now() - started) / 1000)} s`);
  }

  // Still the same window, still answering.
  check(await invokeInPage(session, "wallet_box_list", {}).then((r) => ({ ok: r.ok?.length })), 1, "the window still answers");
});
