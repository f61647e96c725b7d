// The real window with the real core and the local Solana VM: a history of token transfers read
// as a grid and as an analytics pivot (WebAssembly and a module worker in WebKitGTK), the memory
// of the web process over repeated analytics visits, and the topology layout kept over a restart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { BINARY, SHOTS, createAndUnseal, invokeInPage, skipWithoutBinary, startVm, startWindow, vmInstalled, waitFor, windowGone } from "./support.mjs";
import { Session, button, sleep } from "./webdriver.mjs";

const KEY = "Str0ng!pass#2026";

async function call(session, cmd, args = {}) {
  const r = await invokeInPage(session, cmd, args);
  if (!r || "err" in r) throw new Error(`${cmd}: ${r?.err}`);
  return r.ok;
}

/** The web content process that belongs to the program started from this test's HOME. */
function webProcessOf(home) {
  const procs = readdirSync("/proc").filter((d) => /^\d+$/.test(d));
  const read = (pid, file) => {
    try {
      return readFileSync(`/proc/${pid}/${file}`, "utf8");
    } catch {
      return "";
    }
  };
  const parent = (pid) => /^PPid:\s*(\d+)/m.exec(read(pid, "status"))?.[1];
  const app = procs.find(
    (pid) => read(pid, "cmdline").split("\0")[0] === resolve(BINARY) && read(pid, "environ").split("\0").includes(`HOME=${home}`),
  );
  if (!app) return null;
  return procs.find((pid) => parent(pid) === app && read(pid, "cmdline").includes("WebKitWebProcess")) ?? null;
}

const residentKiB = (pid) => Number(/^VmRSS:\s*(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1]);

/** Node positions as drawn, from the view's transforms. */
const drawn = (session) =>
  session.script(() =>
    Object.fromEntries(
      [...document.querySelectorAll(".react-flow__node")].map((el) => {
        const m = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(el.style.transform);
        return [el.dataset.id, { x: Number(m[1]), y: Number(m[2]) }];
      }),
    ),
  );

async function analyticsLoaded(session, shot) {
  const state = await waitFor(async () => {
    const s = await session.script(() => ({
      count: document.querySelector('[data-testid="tx-count"]')?.textContent ?? "",
      error: document.querySelector('[data-testid="tx-error"]')?.textContent ?? null,
    }));
    return s.error || /records?$/.test(s.count) ? s : null;
  }, 60000).catch(async (e) => {
    await shot?.("window-report-analytics-stuck");
    throw e;
  });
  return state;
}

/**
 * Opens the analytics page until the pivot is loaded. On a machine this busy the page's own time
 * limits (15 s, 5 s, 10 s) can pass; the page then shows the time-out and, as it should, the next
 * opening tries again. Any other failure fails the run.
 */
async function openAnalytics(session, shot, t) {
  for (let attempt = 1; ; attempt++) {
    await session.go("/");
    await session.go("/reports/transactions/perspective");
    const state = await analyticsLoaded(session, shot);
    if (state.error === null) return state;
    assert.match(state.error, /^Error: .* timed out after \d+ms$/);
    assert.ok(attempt < 5, `still timing out after ${attempt} openings: ${state.error}`);
    t.diagnostic(`analytics opening ${attempt}: ${state.error}; opening again`);
  }
}

test("reports and topology in the real window, with the layout kept over a restart", { ...skipWithoutBinary, skip: skipWithoutBinary.skip || (!vmInstalled() && "the local VM peer is not installed") }, async (t) => {
  const win = await startWindow(t);
  const { session, home, work, shot } = win;
  const vm = await startVm();
  t.after(() => vm.stop());
  // A busy machine can take long for the first page; wait for it before the usual steps.
  await session.find(`//*[@data-testid="login-card"]`, 180000);
  await createAndUnseal(win, join(work, "reports.db"), KEY, vm.url);

  // History: a mint of our own, and three token transfers between two wallets, against the local VM.
  const box = await call(session, "wallet_box_create", { title: "Everyday", description: "" });
  const payer = await call(session, "wallet_create", { boxId: box.id, title: "Payer", description: "" });
  const payee = await call(session, "wallet_create", { boxId: box.id, title: "Payee", description: "" });
  await vm.rpc("test_airdrop", [payer.public_key, 5_000_000_000]);
  const vault = await call(session, "wallet_get_vault", { id: payer.id });
  const created = await call(session, "mint_create_onchain", {
    input: { base58_secret: vault.secret_key, decimals: 6, initial_supply: 1_000_000_000_000 },
  });
  await call(session, "mint_create", { symbol: "HLV", address: created.mint, decimals: 6 });
  await call(session, "sync_all_accounts");
  const [ata] = await call(session, "get_accounts", { walletId: payer.id, filter: "all" });
  assert.equal(ata.mint, created.mint);
  for (const amount of [1.5, 2, 3000.25]) {
    await call(session, "account_transfer_tokens", {
      input: {
        sender_wallet_id: payer.id,
        from_token_account: ata.address,
        mint: created.mint,
        symbol: "HLV",
        program: null,
        recipient_pubkey: payee.public_key,
        amount_ui: amount,
        decimals: 6,
      },
    });
  }
  const history = await call(session, "list_transactions", { limit: 200, offset: 0 });
  assert.ok(history.length >= 3, `history rows: ${history.length}`);

  // The grid.
  await session.go("/reports/transactions/ag");
  await session.waitText(`${history.length} ${history.length === 1 ? "record" : "records"}`, 30000);
  const cells = await waitFor(async () => {
    const texts = await session.script(() => [...document.querySelectorAll('.ag-row[row-index] .ag-cell[col-id="amount"]')].map((c) => c.textContent));
    return texts.length === history.length ? texts : null;
  });
  assert.ok(cells.some((c) => c.includes("3,000.25 HLV")), cells.join("|"));
  await sleep(800);
  await shot("window-report-grid");

  // The analytics pivot: both modules compiled, the engine in its worker, the table grouped and summed.
  await openAnalytics(session, shot, t);
  const total = await session.asyncScript(async () => {
    const view = await document.querySelector("perspective-viewer").getView();
    const cols = await view.to_columns();
    return { count: cols.tx_id[0], amount: cols.amount[0], paths: cols.__ROW_PATH__.length };
  });
  assert.equal(total.ok.count, history.length);
  // The pivot sums whole units: lamports as SOL, token base units by their decimals.
  const whole = (r) => r.amount / 10 ** (r.symbol === "SOL" ? 9 : (r.token_decimals ?? 0));
  const expected = history.reduce((s, r) => s + whole(r), 0);
  assert.ok(Math.abs(total.ok.amount - expected) < 1e-6 * Math.max(1, expected), `${total.ok.amount} vs ${expected}`);
  await waitFor(async () =>
    (await session.script(() => document.querySelector("perspective-viewer-datagrid")?.shadowRoot?.textContent ?? document.querySelector("perspective-viewer-datagrid")?.textContent ?? "")).includes("HLV") || null,
  ).catch(() => undefined);
  await sleep(1500);
  await shot("window-report-analytics");

  // Ten visits of the analytics page: the web process's memory settles.
  const web = webProcessOf(home);
  assert.ok(web, "web process found");
  const samples = [];
  for (let visit = 1; visit <= 10; visit++) {
    await openAnalytics(session, shot, t);
    await session.go("/");
    await sleep(1000);
    samples.push(residentKiB(web));
  }
  t.diagnostic(`web process resident KiB after each visit: ${samples.join(", ")}`);
  // The collector makes single samples swing by tens of MiB; a worker or viewer left behind on
  // every visit would add far more than that over seven visits.
  const median = (xs) => [...xs].sort((a, b) => a - b)[1];
  const growth = median(samples.slice(7)) - median(samples.slice(1, 4));
  assert.ok(growth < 100 * 1024, `grew ${growth} KiB from visits 2-4 to visits 8-10`);

  // Topology: laid out, then one wallet dragged; the stored snapshot follows the screen.
  await session.go("/topology");
  await session.find(`//*[contains(@class,"react-flow__node") and @data-id="wallet:${payee.id}"]`, 30000);
  await session.find(`//*[contains(@class,"react-flow__node") and @data-id="ta:${ata.address}"]`, 30000);
  await sleep(800);
  await session.script((id) => document.querySelector(`.react-flow__node[data-id="${id}"]`).scrollIntoView({ block: "center" }), `wallet:${payee.id}`);
  const rect = await session.script((id) => {
    const r = document.querySelector(`.react-flow__node[data-id="${id}"]`).getBoundingClientRect();
    return { x: Math.round(r.left + 12), y: Math.round(r.top + r.height / 2) };
  }, `wallet:${payee.id}`);
  const before = (await drawn(session))[`wallet:${payee.id}`];
  await session.cmd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: rect.x, y: rect.y },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", origin: "pointer", x: 40, y: 30, duration: 200 },
          { type: "pointerMove", origin: "pointer", x: 80, y: 60, duration: 200 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  const after = await waitFor(async () => {
    const p = (await drawn(session))[`wallet:${payee.id}`];
    return p.x !== before.x || p.y !== before.y ? p : null;
  });
  const near = (a, b) => Math.abs(a.x - b.x) < 0.01 && Math.abs(a.y - b.y) < 0.01;
  await waitFor(async () => {
    const stored = await call(session, "load_topology_config");
    const n = stored?.nodes?.find((x) => x.id === `wallet:${payee.id}`);
    return n && near(n.position, after) ? true : null;
  });
  const layout = await drawn(session);
  await sleep(500);
  await shot("window-topology");

  // Restart: a new run of the program on the same database finds the layout as it was left.
  await session.close();
  await windowGone(win.env);
  const again = await Session.create(session.base, {
    alwaysMatch: { "webkitgtk:browserOptions": { binary: resolve(BINARY), args: ["--automation"] } },
  });
  t.after(() => again.close());
  await again.find(button("Login"), 30000);
  await again.type(`//input[@type="password"]`, KEY + "\uE007");
  await again.find(button("Logout"), 30000);
  await again.go("/topology");
  await again.find(`//*[contains(@class,"react-flow__node") and @data-id="ta:${ata.address}"]`, 30000);
  const restored = await waitFor(async () => {
    const p = await drawn(again);
    return Object.keys(p).length === Object.keys(layout).length ? p : null;
  });
  for (const [id, p] of Object.entries(layout)) assert.ok(near(restored[id], p), `${id}: ${JSON.stringify(restored[id])} vs ${JSON.stringify(p)}`);
  await sleep(800);
  writeFileSync(join(SHOTS, "window-topology-restarted.png"), Buffer.from(await again.screenshot(), "base64"));
});
