// The real window under load against a slow endpoint: hundreds of invocations pending while
// events arrive, the page reloads and changes route, answers come after the engine's idle
// time-outs, and the window closes with calls in flight. The program must never crash.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync } from "node:crypto";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { RECORD_EXIT, closeWindow, inPage, invoke, newSession, startDriver, startXvfb, waitUntil } from "../window/webdriver.mjs";
import { startRpcPeer, writeStore } from "./peers.mjs";

const binary = process.env.HALVEK_BINARY;
assert.ok(binary, "HALVEK_BINARY must name the automation build");
const KEY = "stress-test-key";
const ROUNDS = 4;

function base58(bytes) {
  const alphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  let n = BigInt("0x" + Buffer.from(bytes).toString("hex"));
  let out = "";
  while (n > 0n) {
    out = alphabet[Number(n % 58n)] + out;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    out = "1" + out;
  }
  return out;
}

// A payer key the mint command accepts, so it reaches the endpoint and reports progress.
function solanaSecret() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const seed = Buffer.from(privateKey.export({ format: "jwk" }).d, "base64url");
  const pub = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  return base58(Buffer.concat([seed, pub]));
}

// Starts `n` invocations of every kind without waiting for them; window.stress counts what the
// page heard since its last load.
const burst = (session, n, secret) =>
  inPage(
    session,
    async (n, secret) => {
      const h = window.__HALVEK__;
      // Counted on this page's own object: a page that is gone may still hear its answers, and
      // `window` in its callbacks would be the page that replaced it.
      if (!window.stress) {
        const counts = (window.stress = { started: 0, settled: 0, events: 0 });
        await h.listen("mint-create-progress", () => counts.events++);
        await h.listen("stress-ping", () => counts.events++);
      }
      const counts = window.stress;
      const calls = [
        () => h.invoke("get_sol_balance_cmd", { pubkey: "11111111111111111111111111111111" }),
        () => h.invoke("get_sol_balance_cmd", { pubkey: "11111111111111111111111111111112" }),
        () => h.invoke("get_sol_balance_cmd", { pubkey: "not a key" }),
        () => h.invoke("rpc_status_cmd", {}),
        () => h.invoke("wallet_box_list", {}),
        () => h.invoke("mint_create_onchain", { input: { base58_secret: secret, decimals: 6 } }),
        () => h.emit("stress-ping", { at: Date.now(), text: "ünïcødé \u2028 </script>" }),
        () => h.invoke("plugin:app|version", {}),
      ];
      for (let i = 0; i < n; i++) {
        counts.started++;
        calls[i % calls.length]().finally(() => counts.settled++);
      }
      return counts.started;
    },
    n,
    secret,
  );

const counts = async (session) => (await inPage(session, async () => window.stress ?? null)).ok;

let xvfb;
before(async () => {
  xvfb = await startXvfb("1280x800x24");
});
after(() => xvfb?.stop());

test("the window survives hundreds of pending calls, reloads, route changes and a close", async (t) => {
  const peer = await startRpcPeer({ delayMs: 1500 });
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  writeStore(join(driver.home, "data"), join(driver.home, "stress.db"));
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  const secret = solanaSecret();
  const alive = async () => assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });
  try {
    assert.ifError(s.error);
    assert.deepEqual(await invoke(s, "db_init_with_encryption_key_cmd", { encryptionKey: KEY, cluster: "devnet" }), { ok: null });
    assert.deepEqual(await invoke(s, "unseal_database_with_encryption_key", { encryptionKey: KEY }), { ok: null });
    assert.deepEqual(await invoke(s, "set_rpc_url_cmd", { url: peer.url }), { ok: null });

    await t.test("reloads and route changes while calls are pending", async () => {
      for (let round = 0; round < ROUNDS; round++) {
        assert.equal((await burst(s, 120, secret)).ok, 120);
        // The answers of this page come after it is gone.
        if (round % 2 === 0) {
          await s.post("/refresh", {});
        } else {
          await inPage(s, async () => history.pushState({}, "", "/boxes"));
          await burst(s, 40, secret);
          await s.post("/url", { url: `halvek://localhost/wallets?round=${round}` });
        }
        await alive();
      }
      // A last page sees every one of its answers and its events.
      await burst(s, 80, secret);
      assert.ok(await waitUntil(async () => (await counts(s))?.settled === 80, 120000), JSON.stringify(await counts(s)));
      assert.ok((await counts(s)).events > 0);
    });

    await t.test("answers that come after a long quiet, while new calls come in", async () => {
      // The engine drops the script context of idle messages after ten seconds: these answers come
      // after twenty, spread over the next nine, while the page sends new messages.
      await s.post("/refresh", {});
      const base = peer.requests();
      peer.setDelay((i) => 21000 + (((i - base) * 97) % 9000));
      await burst(s, 40, secret);
      await sleep(20000);
      const end = Date.now() + 11000;
      while (Date.now() < end) await alive();
      assert.ok(await waitUntil(async () => (await counts(s))?.settled === 40, 120000), JSON.stringify(await counts(s)));
      await alive();
    });

    await t.test("closing the window with calls in flight", async () => {
      peer.setDelay(3000);
      await burst(s, 150, secret);
      await s.post("/refresh", {});
      await burst(s, 150, secret);
      assert.ok(await waitUntil(() => peer.answering() > 50));
      await closeWindow(s);
      assert.equal(await driver.exitStatus(30000), 0);
    });
  } finally {
    peer.stop();
    await s.end?.();
    driver.stop();
  }
});
