// Calls overlap in the real window: while balance queries hang on an endpoint that never answers,
// a database command is still delivered and answered.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { RECORD_EXIT, closeWindow, inPage, invoke, newSession, startDriver, startXvfb, waitUntil } from "../window/webdriver.mjs";
import { startRpcPeer, writeStore } from "./peers.mjs";

const binary = process.env.HALVEK_BINARY;
assert.ok(binary, "HALVEK_BINARY must name the automation build");
const KEY = "calls-test-key";
const HANGING = 6;

let xvfb;
before(async () => {
  xvfb = await startXvfb("1280x800x24");
});
after(() => xvfb?.stop());

test("a box list is answered while balance queries hang", async () => {
  const peer = await startRpcPeer({ delayMs: null });
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  writeStore(join(driver.home, "data"), join(driver.home, "calls.db"));
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  try {
    assert.ifError(s.error);
    assert.deepEqual(await invoke(s, "db_init_with_encryption_key_cmd", { encryptionKey: KEY, cluster: "devnet" }), { ok: null });
    assert.deepEqual(await invoke(s, "unseal_database_with_encryption_key", { encryptionKey: KEY }), { ok: null });
    assert.deepEqual(await invoke(s, "set_rpc_url_cmd", { url: peer.url }), { ok: null });

    const started = await inPage(
      s,
      async (n) => {
        window.balances = { settled: 0 };
        for (let i = 0; i < n; i++)
          window.__HALVEK__
            .invoke("get_sol_balance_cmd", { pubkey: "11111111111111111111111111111111" })
            .finally(() => window.balances.settled++);
        return n;
      },
      HANGING,
    );
    assert.deepEqual(started, { ok: HANGING });
    // Every query is at the endpoint at once: none waits behind another.
    assert.ok(await waitUntil(() => peer.count("getBalance") === HANGING), `the endpoint saw ${peer.count("getBalance")} queries`);

    const r = await inPage(s, async () => {
      const boxes = await window.__HALVEK__.invoke("wallet_box_list", {});
      return { boxes, settledBalances: window.balances.settled };
    });
    assert.deepEqual(r, { ok: { boxes: [], settledBalances: 0 } });
    assert.equal(peer.count("getBalance"), HANGING);

    // The endpoint goes away: each query fails on its own and the page hears of every one.
    peer.stop();
    assert.ok(await waitUntil(async () => (await inPage(s, async () => window.balances.settled)).ok === HANGING));
    await closeWindow(s);
    assert.equal(await driver.exitStatus(), 0);
  } finally {
    peer.stop();
    await s.end?.();
    driver.stop();
  }
});
