// "Run sync" in the real window: with the endpoint refusing connections the drawer names it and
// never says the sync finished; against a loopback endpoint that closes every kept connection
// after a second of quiet, many syncs at once leave the program's descriptors where they were.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { button, sleep } from "./webdriver.mjs";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startWindow, waitFor, windowProcesses } from "./support.mjs";

const KEY = "Str0ng!pass#2026";
// Nothing listens on the discard port: every connection is refused at once.
const REFUSED = "http://127.0.0.1:9";
const WALLETS = 12;
const SYNCS = 16;

const descriptors = (pid) => readdirSync(`/proc/${pid}/fd`).length;

// A JSON-RPC endpoint for the sync's methods: a balance for every address, no token accounts.
// Node closes a kept connection after keepAliveTimeout of quiet.
async function closingEndpoint() {
  let requests = 0;
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      requests++;
      const calls = [JSON.parse(body)].flat();
      const answer = calls.map(({ id, method }) => {
        if (method === "getBalance") return { jsonrpc: "2.0", id, result: { context: { slot: 1 }, value: 1_500_000_000 } };
        if (method === "getTokenAccountsByOwner") return { jsonrpc: "2.0", id, result: { context: { slot: 1 }, value: [] } };
        if (method === "getHealth") return { jsonrpc: "2.0", id, result: "ok" };
        return { jsonrpc: "2.0", id, error: { code: -32601, message: "Method not found" } };
      });
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(Array.isArray(JSON.parse(body)) ? answer : answer[0]));
    });
  });
  server.keepAliveTimeout = 1000;
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests: () => requests,
    close: () => new Promise((ok) => server.close(ok)),
  };
}

test("Run sync: an unreachable endpoint is named, and many syncs leave no connections behind", skipWithoutBinary, async (t) => {
  const win = await startWindow(t);
  const { session, work } = win;
  await createAndUnseal(win, join(work, "wallet.db"), KEY, REFUSED);
  const box = await invokeInPage(session, "wallet_box_create", { title: "Main", description: "" });
  assert.ok(box?.ok?.id, JSON.stringify(box));
  for (let i = 0; i < WALLETS; i++) {
    const w = await invokeInPage(session, "wallet_create", {
      boxId: box.ok.id,
      title: `w${i}`,
      description: "",
      keyScheme: "solana_ed25519",
    });
    assert.ok(w?.ok?.id, JSON.stringify(w));
  }

  // The drawer's own answer: the sign-in's sync may have shown the same notice already.
  const drawerText = () => session.script(() => document.querySelector('[data-testid="settings-sync"]')?.innerText ?? "");
  await session.click(button("Open settings"));
  await session.click(button("Run sync"));
  const drawer = await waitFor(async () => {
    const text = await drawerText();
    return text.includes(`The sync could not reach the RPC endpoint ${REFUSED}.`) ? text : null;
  }, 60000);
  assert.match(drawer, /Sync failed/);
  assert.doesNotMatch(drawer, /Synchronization finished successfully\./);
  const shown = await session.script(() => document.body.innerText);
  assert.doesNotMatch(shown, /Sync completed/);
  await win.shot("window-sync-unreachable");

  const endpoint = await closingEndpoint();
  t.after(() => endpoint.close());
  const moved = await invokeInPage(session, "set_rpc_url_cmd", { url: endpoint.url });
  assert.equal(moved?.ok, null, JSON.stringify(moved));
  await session.click(button("Run sync"));
  await waitFor(async () => ((await drawerText()).includes("Synchronization finished successfully.") ? true : null), 60000);

  const { program } = await windowProcesses(win.driver.pid);
  // At rest: the endpoint has closed what the sync kept, and the program let go of it.
  const rest = await waitFor(async () => {
    const a = descriptors(program);
    await sleep(4000);
    return descriptors(program) === a ? a : null;
  }, 60000);
  const before = endpoint.requests();
  const run = await session.asyncScript(async (n) => {
    const h = window.__HALVEK__;
    const calls = [];
    for (let i = 0; i < n; i++) calls.push(h.invoke("wallet_sync_all_sol_balances", {}), h.invoke("sync_all_accounts", {}));
    const answers = await Promise.allSettled(calls);
    return answers.filter((a) => a.status === "fulfilled").length;
  }, SYNCS);
  assert.equal(run?.ok, 2 * SYNCS, JSON.stringify(run));
  assert.ok(endpoint.requests() - before >= SYNCS * 2, `${endpoint.requests() - before} requests`);
  const busy = descriptors(program);
  const settled = await waitFor(async () => {
    const n = descriptors(program);
    return n <= rest + 4 ? n : null;
  }, 60000).catch(() => descriptors(program));
  assert.ok(settled <= rest + 4, `descriptors: ${rest} at rest, ${busy} right after the syncs, ${settled} a minute later`);
  t.diagnostic(`descriptors: ${rest} at rest, ${busy} right after ${2 * SYNCS} syncs, ${settled} once the endpoint closed`);
});
