import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const N = 1000;
const pad = (i) => String(i + 1).padStart(4, "0");
const BOXES = Array.from({ length: N }, (_, i) => ({ id: `b${i}`, title: `Box ${pad(i)}`, description: `Part ${pad(i)}` }));
const ADDRESS = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9Pus";
const WALLETS = Array.from({ length: N }, (_, i) => ({
  id: `w${i}`,
  box_id: "b0",
  public_key: ADDRESS + pad(i),
  key_scheme: "solana_ed25519",
  title: `Wallet ${pad(i)}`,
  description: "",
}));

async function page(t, path, handlers) {
  const app = await openApp(t, { store: STORED_DB, path, handlers });
  await app.signIn();
  return app;
}

// Each card's box, and whether its column and row line up with the card that starts its row and
// the card above it, as in one grid of equal cells.
const geometry = (app, testid) =>
  app.page.evaluate((id) => {
    const cells = [...document.querySelectorAll(`[data-testid="${id}"]`)].map((c) => c.getBoundingClientRect());
    const cols = cells.filter((r) => Math.abs(r.top - cells[0].top) < 1).length;
    const bad = [];
    cells.forEach((r, i) => {
      const left = cells[i % cols];
      const above = cells[i - cols];
      if (Math.abs(r.left - left.left) > 1 || Math.abs(r.width - cells[0].width) > 1 || Math.abs(r.height - cells[0].height) > 1)
        bad.push(`card ${i}: column`);
      if (above && Math.abs(r.top - above.bottom - (cells[cols].top - cells[0].bottom)) > 1) bad.push(`card ${i}: row`);
    });
    const grid = document.querySelector('[data-testid="record-grid"]').getBoundingClientRect();
    return { count: cells.length, cols, bad: bad.slice(0, 5), last: cells.at(-1).bottom, bottom: grid.bottom };
  }, testid);

test("a thousand boxes: every card in the given order, one even grid, Tab going card by card", async (t) => {
  const app = await page(t, "/boxes", { wallet_box_list: { value: BOXES } });
  const cards = app.page.getByTestId("box-card");
  await eventually(async () => (await cards.count()) === N, "all cards");
  assert.deepEqual(
    await cards.locator("h5").allTextContents(),
    BOXES.map((b) => b.title),
  );
  const g = await geometry(app, "box-card");
  assert.equal(g.cols, 4);
  assert.deepEqual(g.bad, []);
  assert.ok(g.bottom >= g.last, `the grid holds the last card (${g.bottom} < ${g.last})`);

  // Tab from the last tile of a card reaches the first tile of the next, across any batch.
  for (const i of [0, 19, 20, 47, 48, 998]) {
    await cards.nth(i).getByRole("button", { name: "Recovery" }).focus();
    await app.page.keyboard.press("Tab");
    const focused = await app.page.evaluate(
      () => document.activeElement?.closest('[data-testid="box-card"]')?.querySelector("h5")?.textContent,
    );
    assert.equal(focused, BOXES[i + 1].title, `Tab after card ${i}`);
    assert.equal(await app.page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "Wallets");
  }

  // A card far down opens its own panel.
  const far = cards.nth(N - 3);
  await far.getByRole("button", { name: "Edit" }).click();
  const dialog = app.page.getByRole("dialog", { name: "Edit box" });
  await dialog.waitFor();
  assert.equal(await dialog.getByLabel("Title").inputValue(), BOXES[N - 3].title);
});

test("a thousand wallets: the page asks each balance once and every card shows its own", async (t) => {
  const app = await page(t, "/boxes/b0/wallets?title=Savings", {
    wallet_list_for_box: { value: WALLETS },
    get_sol_balance_cmd: { value: 2 },
  });
  const cards = app.page.getByTestId("wallet-card");
  await eventually(async () => (await cards.count()) === N, "all cards");
  await eventually(async () => (await app.calls("get_sol_balance_cmd")).length === N, "a balance per wallet");
  const asked = (await app.calls("get_sol_balance_cmd")).map((c) => c.args.pubkey);
  assert.deepEqual([...asked].sort(), WALLETS.map((w) => w.public_key).sort());
  await eventually(
    async () => (await cards.last().getByTestId("wallet-balance").textContent()).includes("SOL"),
    "last balance shown",
  );
  assert.deepEqual((await geometry(app, "wallet-card")).bad, []);
});

// The card counts the page's commits left in the document, one entry a commit that added cards, and
// the balances asked by then; recorded from before the list is loaded.
const watchMounting = (app, testid) =>
  app.page.evaluate((id) => {
    window.__steps = [];
    let last = 0;
    new MutationObserver(() => {
      const count = document.querySelectorAll(`[data-testid="${id}"]`).length;
      if (count === last) return;
      last = count;
      const asked = window.__fake.calls.filter((c) => c.cmd === "get_sol_balance_cmd").length;
      window.__steps.push({ count, asked });
    }).observe(document.body, { childList: true, subtree: true });
  }, testid);

for (const [name, path, testid, handlers] of [
  ["boxes", "/boxes", "box-card", { wallet_box_list: { value: BOXES } }],
  [
    "wallets",
    "/boxes/b0/wallets?title=Savings",
    "wallet-card",
    { wallet_list_for_box: { value: WALLETS }, get_sol_balance_cmd: { value: 2 } },
  ],
]) {
  test(`a thousand ${name}: the cards on screen mount first, the rest in a few growing batches`, async (t) => {
    const app = await openApp(t, { store: STORED_DB, path, handlers });
    await watchMounting(app, testid);
    await app.signIn();
    await eventually(async () => (await app.page.getByTestId(testid).count()) === N, "all cards");
    const steps = await app.page.evaluate(() => window.__steps);
    const counts = steps.map((s) => s.count);
    assert.ok(counts[0] >= 4 && counts[0] <= 16, `the first batch is the cards on screen: ${counts[0]}`);
    assert.ok(counts.length <= 16, `${counts.length} batches: ${counts.join(", ")}`);
    assert.deepEqual(
      counts,
      [...counts].sort((a, b) => a - b),
      "cards only added",
    );
    // Each wallet's balance is asked once the list is in, not when its card mounts.
    if (name === "wallets") assert.equal(steps[1].asked, N, `balances asked by the second batch: ${steps[1].asked}`);
  });
}
