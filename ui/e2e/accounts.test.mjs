import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

/** Waits for one notification holding every part (they close after 4 s, so check them together). */
const toastWith = (app, ...parts) =>
  eventually(
    async () => (await app.toasts()).some((x) => parts.every((p) => x.includes(p))),
    `notification ${parts.join(" / ")}`,
  );

const OWNER = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const USDC = {
  owner: OWNER,
  address: "AtaUsdc111111111111111111111111111111111111",
  mint: "MintUsdc11111111111111111111111111111111111",
  token_symbol: "USDC",
  balance: 2.5,
  raw_balance: 2_500_000,
  decimals: 6,
  is_frozen: false,
  program: "classic",
};
const LONG = {
  owner: OWNER,
  address: "AtaLong1111111111111111111111111111111111111",
  mint: "MintLong111111111111111111111111111111111111",
  token_symbol: "ABCDEFGHIJKLMNOPQRSTU",
  balance: 1234,
  raw_balance: 1234,
  decimals: 0,
  is_frozen: true,
  program: "2022",
};
const BARE = {
  owner: OWNER,
  address: "AtaBare1111111111111111111111111111111111111",
  mint: "MintBare111111111111111111111111111111111111",
  token_symbol: "",
  balance: 0,
  raw_balance: 0,
  decimals: 9,
  is_frozen: false,
  program: "classic",
};
const BY_FILTER = { all: { value: [USDC, LONG, BARE] }, mint: { value: [USDC] }, ata: { value: [LONG, BARE] } };
const MINTS = [
  { id: "m1", symbol: "USDC", address: USDC.mint, decimals: 6, supply: 1000 },
  { id: "m2", symbol: "Nothing", address: "", decimals: 0, supply: null },
  { id: "m3", symbol: "Bonk", address: "MintBonk111111111111111111111111111111111111", decimals: 5, supply: null },
];
const PATH = "/boxes/b1/wallets/w1/accounts?title=Main%20%26%20%231";

async function accountsPage(t, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path: options.path ?? PATH,
    clock: options.clock,
    clipboardFails: options.clipboardFails,
    handlers: {
      get_accounts: { byArg: { key: "filter", values: options.byFilter ?? BY_FILTER, fallback: [] } },
      mints_load_with_supply: { value: MINTS },
      create_account: {
        value: {
          signature: "SIG",
          ata: "NewAta11111111111111111111111111111111111111",
          owner: OWNER,
          mint: MINTS[2].address,
          program: "classic",
        },
      },
      freeze_account: { value: "SIGF" },
      thaw_account: { value: "SIGT" },
      ...options.handlers,
    },
  });
  await app.signIn();
  return app;
}

const cards = (app) => app.page.getByTestId("account-card");
const card = (app, address) => cards(app).filter({ has: app.page.getByText(address.slice(0, 6) + "…" + address.slice(-6)) });
/** The open select's options as read, blanks folded. */
const optionTexts = async (app) => (await app.page.getByRole("option").allInnerTexts()).map((x) => x.replace(/\s+/g, " ").trim());
const accountCalls = async (app) => (await app.calls("get_accounts")).map((c) => c.args);
const heading = (app) => app.page.getByRole("heading", { level: 2 });
const kindButton = (app, name) => app.page.getByTestId("kind-buttons").getByRole("button", { name, exact: true });

test("list, counts and kind filter with their exact arguments; cards show name, amount, owner and status", async (t) => {
  const app = await accountsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  assert.equal(await heading(app).innerText(), "Token Accounts for Wallet (Main & #1)");
  // One list load and the three counts at once, each with its filter as given.
  await eventually(async () => (await accountCalls(app)).length === 4, "list and counts");
  assert.deepEqual(
    (await accountCalls(app)).map((a) => JSON.stringify(a)).sort(),
    [
      { walletId: "w1", filter: "all" },
      { walletId: "w1", filter: "all" },
      { walletId: "w1", filter: "ata" },
      { walletId: "w1", filter: "mint" },
    ]
      .map((a) => JSON.stringify(a))
      .sort(),
  );
  await kindButton(app, "All").waitFor();
  assert.equal(await kindButton(app, "All").getAttribute("aria-pressed"), "true");

  const names = await cards(app).getByTestId("account-name").allInnerTexts();
  assert.deepEqual(names, ["USDC", "ABCDEF…PQRSTU", "MintBa…111111"]);
  const usdc = await card(app, USDC.address).innerText();
  assert.match(usdc, /Balance: 2\.500000/);
  assert.match(usdc, /Decimals: 6/);
  assert.match(usdc, /Owner: 9xQe…VFin/);
  assert.match(await card(app, USDC.address).getByTestId("account-status").innerText(), /^Active \(CLASSIC\)$/);
  assert.match(await card(app, LONG.address).getByTestId("account-status").innerText(), /^Frozen \(TOKEN-2022\)$/);
  assert.match(await card(app, LONG.address).innerText(), /Balance: 1k234/);
  // The whole name of a shortened one is in its tooltip.
  await card(app, LONG.address).getByTestId("account-name").hover();
  await app.page.getByRole("tooltip", { name: LONG.token_symbol }).waitFor();
  await app.page.mouse.move(5, 700);
  await new Promise((r) => setTimeout(r, 400));
  await app.shot("accounts");

  // A kind button filters with its value, the current one is filled.
  await kindButton(app, "Mint Accounts").click();
  await eventually(async () => (await cards(app).count()) === 1, "mint accounts");
  assert.deepEqual((await accountCalls(app)).at(-1), { walletId: "w1", filter: "mint" });
  assert.equal(await kindButton(app, "Mint Accounts").getAttribute("aria-pressed"), "true");
  await kindButton(app, "ATA Accounts").click();
  await eventually(async () => (await cards(app).count()) === 2, "ata accounts");
  assert.deepEqual((await accountCalls(app)).at(-1), { walletId: "w1", filter: "ata" });

  // The title bar's refresh reloads with the current filter; the counts are not asked again.
  const before = (await accountCalls(app)).length;
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await eventually(async () => (await accountCalls(app)).length === before + 1, "reload on refresh");
  assert.deepEqual((await accountCalls(app)).at(-1), { walletId: "w1", filter: "ata" });
  assert.deepEqual(await app.emitted(), [{ event: "halvek:refresh", payload: { scope: "accounts" } }]);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await accountCalls(app)).length, before + 1);
});

test("an address singles out its card; an unknown one shows all; the kind buttons follow the counts", async (t) => {
  const app = await accountsPage(t, { path: `/boxes/b1/wallets/w1/accounts?title=Main&accountAddress=%20${LONG.address}%20` });
  await eventually(async () => (await cards(app).count()) === 1, "one card");
  assert.equal(await heading(app).innerText(), "Token Accounts for Wallet (Main) – filtered");
  assert.equal(await app.page.getByTestId("kind-buttons").count(), 0);

  await app.navigate("/boxes/b1/wallets/w1/accounts?accountAddress=NotThere");
  await eventually(async () => (await cards(app).count()) === 3, "all cards");
  assert.equal(await heading(app).innerText(), "Token Accounts for Wallet ()");
  assert.equal(await app.page.getByTestId("kind-buttons").count(), 0);
  assert.equal((await accountCalls(app)).at(-1).filter, "all");

  // One account, or none outside the register: no kind buttons once counted; shown while counting.
  const one = await accountsPage(t, {
    path: "/boxes/b1/wallets/w2/accounts",
    byFilter: { all: { value: [USDC] }, mint: { value: [USDC] }, ata: { value: [] } },
  });
  await eventually(async () => (await cards(one).count()) === 1, "one card");
  await eventually(async () => (await accountCalls(one)).length === 4, "counted");
  await eventually(async () => (await one.page.getByTestId("kind-buttons").count()) === 0, "no kind buttons once counted");
  assert.equal(await heading(one).innerText(), "Token Accounts for Wallet ()");

  const failing = await accountsPage(t, {
    path: "/boxes/b1/wallets/w3/accounts",
    byFilter: { all: { value: [USDC] }, mint: { error: "database is locked" }, ata: { value: [] } },
  });
  await failing.waitToast("Failed to load account stats");
  await eventually(async () => (await cards(failing).count()) === 1, "card");
  await failing.page.getByTestId("kind-buttons").waitFor();
  await failing.page.getByRole("button", { name: "Show last error" }).click();
  const drawer = failing.page.getByRole("dialog", { name: "Failed to load account stats" });
  await drawer.getByText("database is locked").waitFor();
  await drawer.getByText("WalletId: w3").waitFor();
});

test("a failed first load keeps the loader; the error names wallet, filter and account", async (t) => {
  const app = await accountsPage(t, {
    path: "/boxes/b1/wallets/w1/accounts?accountAddress=Abc",
    // The list load goes out before the counts.
    handlers: { get_accounts: { sequence: [{ error: "This App hasn't been unsealed yet. ??????" }, { value: [USDC] }] } },
  });
  await toastWith(app, "Failed to load token accounts", "An error occurred. See the error log for details.");
  assert.equal(await cards(app).count(), 0);
  assert.equal(await app.page.locator("main .mantine-Loader-root").count(), 1);
  await app.page.getByRole("button", { name: "Show last error" }).click();
  const drawer = app.page.getByRole("dialog", { name: "Failed to load token accounts" });
  await drawer.getByText("This App hasn't been unsealed yet. ??????").waitFor();
  await drawer.getByText("WalletId: w1, Filter: all, Account: Abc").waitFor();

  // A later good load replaces the loader.
  await app.page.keyboard.press("Escape");
  await eventually(async () => !(await drawer.isVisible().catch(() => false)), "error drawer closed");
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await eventually(async () => (await cards(app).count()) === 1, "loaded after refresh");
});

test("copy, send and the hotkey; a failed copy is reported", async (t) => {
  const app = await accountsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  const usdc = card(app, USDC.address);
  // "Copied!" lasts 1.2 s: record it when it shows rather than poll for it.
  await app.page.evaluate(() => {
    new MutationObserver(() => {
      if ([...document.querySelectorAll('[role="tooltip"]')].some((el) => el.textContent === "Copied!"))
        window.__copiedShown = true;
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  await usdc.getByRole("button", { name: "Copy account" }).hover();
  await usdc.getByRole("button", { name: "Copy account" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === USDC.address, "address copied");
  await eventually(() => app.page.evaluate(() => window.__copiedShown === true), "Copied! in the tooltip");

  // Ctrl+N opens the creation panel, but not while typing in a field.
  await app.page.locator("main").click({ position: { x: 600, y: 700 } });
  await app.page.keyboard.press("Control+n");
  const create = app.page.getByRole("dialog", { name: "Create Token Account" });
  await create.waitFor();
  await create.getByRole("button", { name: "Close" }).click();
  await eventually(async () => !(await create.isVisible().catch(() => false)), "closed");
  await usdc.getByRole("button", { name: "Edit account" }).click();
  const details = app.page.getByRole("dialog", { name: "Token account" });
  await details.getByLabel("ATA").focus();
  await app.page.keyboard.press("Control+n");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await create.isVisible().catch(() => false), false);
  await details.getByRole("button", { name: "Close" }).click();
  await eventually(async () => !(await details.isVisible().catch(() => false)), "details closed");

  await usdc.getByRole("button", { name: "Send tokens" }).click();
  await eventually(
    async () => (await app.location()) === `/transfer?senderWalletId=w1&accountAddress=${USDC.address}`,
    "transfer link",
  );

  const denied = await accountsPage(t, { clipboardFails: true });
  await eventually(async () => (await cards(denied).count()) === 3, "three cards");
  // A notification under the pointer never closes (hovering pauses it): wait until none covers the card.
  await denied.page.mouse.move(0, 0);
  await eventually(async () => (await denied.toasts()).length === 0, "no notification over the cards");
  await card(denied, BARE.address).getByRole("button", { name: "Copy account" }).click();
  await denied.waitToast("Copy account address failed");
  await denied.page.getByRole("button", { name: "Show last error" }).click();
  await denied.page.getByText(`Account address: ${BARE.address}`).waitFor();
});

test("freeze: stage line, the 30-second notice with the button kept disabled, then reload and close", async (t) => {
  const app = await accountsPage(t, { clock: true });
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await card(app, USDC.address).getByRole("button", { name: "Edit account" }).click();
  const details = app.page.getByRole("dialog", { name: "Token account" });
  await details.waitFor();
  assert.equal(await details.getByLabel("ATA").inputValue(), USDC.address);
  assert.equal(await details.getByLabel("Mint").inputValue(), USDC.mint);
  assert.equal(await details.getByLabel("Owner").inputValue(), OWNER);
  assert.equal(await details.getByTestId("account-program").innerText(), "CLASSIC");
  await details.getByText("ACTIVE", { exact: true }).waitFor();
  await details.getByText("Balance 2.500000").waitFor();
  await details.getByText("(Decimals 6)").waitFor();
  // Enter in a read-only field sends nothing.
  await details.getByLabel("Mint").press("Enter");
  await details.locator('button[data-field="mint"]').click();
  await eventually(async () => (await app.clipboard()).at(-1) === USDC.mint, "mint copied");

  await app.defer("freeze_account");
  const loads = (await accountCalls(app)).length;
  await details.getByRole("button", { name: "Freeze account" }).click();
  await eventually(
    async () => (await app.page.evaluate(() => window.__fake.pendingCount("freeze_account"))) === 1,
    "freeze sent",
  );
  assert.deepEqual(
    (await app.calls("freeze_account")).map((c) => c.args),
    [{ walletId: "w1", tokenAccount: USDC.address, mint: USDC.mint }],
  );
  assert.equal((await app.calls("thaw_account")).length, 0);
  await app.page.getByTestId("busy-overlay").waitFor();
  assert.equal(await details.getByTestId("account-stage").innerText(), "Stage: starting");
  await app.emitEvent("account-freeze-progress", "confirming");
  await eventually(async () => (await details.getByTestId("account-stage").innerText()) === "Stage: confirming", "stage");

  // The clock also runs on its own, so the exact moment is left to the unit test of the timer.
  await app.page.clock.fastForward(30_000);
  await toastWith(
    app,
    "Operation still processing",
    "The transaction is taking longer than usual. You can continue using the app and check again later.",
  );
  await eventually(async () => (await app.page.getByTestId("busy-overlay").count()) === 0, "overlay lifted");
  assert.ok(await details.getByRole("button", { name: "Freeze account" }).isDisabled());
  await app.shot("account-freeze-processing");
  await app.page.clock.fastForward(60_000);
  await eventually(async () => !(await app.toasts()).some((x) => x.includes("Operation still processing")), "notice closed");
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(!(await app.toasts()).some((x) => x.includes("Operation still processing")), "the notice comes once");

  await app.resolve("freeze_account", "SIGF");
  await toastWith(app, "Account frozen", "USDC");
  await eventually(async () => (await accountCalls(app)).length === loads + 1, "reload");
  await eventually(async () => !(await details.isVisible().catch(() => false)), "panel closed");

  // A stage that arrives after the answer is not shown at the next opening.
  await app.emitEvent("account-freeze-progress", "done");
  await card(app, USDC.address).getByRole("button", { name: "Edit account" }).click();
  await details.waitFor();
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await details.getByTestId("account-stage").count(), 0);
  assert.ok(await details.getByRole("button", { name: "Freeze account" }).isEnabled());
});

test("a refused thaw is reported and the panel stays open", async (t) => {
  const refusal = "send: Error processing Instruction 0: custom program error: 0x5";
  const app = await accountsPage(t, { handlers: { thaw_account: { error: refusal } } });
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await card(app, LONG.address).getByRole("button", { name: "Edit account" }).click();
  const details = app.page.getByRole("dialog", { name: "Token account" });
  await details.getByText("FROZEN", { exact: true }).waitFor();
  assert.equal(await details.getByTestId("account-program").innerText(), "2022");
  assert.equal(await details.getByTestId("account-symbol").innerText(), "ABCDEF…PQRSTU");
  // A thaw that may still land: the whole signature with a copy button, in a notice that stays.
  const sig = "3kM9vX5b6hZ8QyVt2WnR7pLd4sFg1jHc9aKe5uNo8rYw2xBz6DmTq4PiEv7SfGh1JkLm3NpQr5StUv7WxYz9AbCd";
  const pending = `thaw_account: transaction ${sig} may still land: the endpoint could not be reached to confirm it; check its status before sending again`;
  await app.set("thaw_account", { error: pending });
  await details.getByRole("button", { name: "Unfreeze account" }).click();
  const unconfirmed = app.page.locator(".mantine-Notification-root").filter({ hasText: "may still land" });
  await unconfirmed.waitFor();
  assert.ok((await unconfirmed.innerText()).includes(pending));
  await unconfirmed.getByRole("button", { name: "Copy signature" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === sig, "signature copied");
  await app.set("thaw_account", { error: refusal });
  await details.getByRole("button", { name: "Unfreeze account" }).click();
  // The notice names the reason, then points at the log.
  await toastWith(app, "Unfreeze failed", refusal, "See the error log for details.");
  assert.deepEqual(
    (await app.calls("thaw_account")).map((c) => c.args),
    [
      { walletId: "w1", tokenAccount: LONG.address, mint: LONG.mint },
      { walletId: "w1", tokenAccount: LONG.address, mint: LONG.mint },
    ],
  );
  assert.ok(await details.isVisible());
  assert.ok(await details.getByRole("button", { name: "Unfreeze account" }).isEnabled());
  assert.equal(await details.getByTestId("account-stage").count(), 0);
  await details.getByRole("button", { name: "Close" }).click();
  await app.page.getByRole("button", { name: "Show last error" }).click();
  await app.page.getByRole("dialog", { name: "Unfreeze failed" }).getByText(refusal).waitFor();
});

test("create: overlay before the call, then sync, close and reload in that order", async (t) => {
  const app = await accountsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await app.page.getByRole("button", { name: "Create Account" }).click();
  const panel = app.page.getByRole("dialog", { name: "Create Token Account" });
  const select = panel.getByRole("combobox", { name: "Token mint" });
  await eventually(async () => await select.evaluate((el) => el === document.activeElement), "the select is focused");
  const create = panel.getByRole("button", { name: "Create account" });
  assert.ok(await create.isDisabled());

  // Searchable: a label containing the trimmed, lower-cased text; mints without address are left out.
  await select.click();
  await eventually(async () => (await optionTexts(app)).join() === "USDC already held,Bonk", "options with their marks");
  await select.fill("  BO ");
  assert.deepEqual(await app.page.getByRole("option").allInnerTexts(), ["Bonk"]);
  await select.fill("zz");
  await app.page.getByText("No token found").waitFor();
  await select.fill("bon");
  await app.page.getByRole("option", { name: "Bonk" }).click();
  await app.shot("account-create");

  await app.defer("create_account");
  await app.defer("sync_all_accounts");
  const before = (await app.calls()).length;
  await create.click();
  await eventually(
    async () => (await app.page.evaluate(() => window.__fake.pendingCount("create_account"))) === 1,
    "create sent",
  );
  assert.equal(await app.page.getByTestId("busy-overlay").count(), 1, "the overlay is up when the call goes out");
  assert.deepEqual(
    (await app.calls("create_account")).map((c) => c.args),
    [{ input: { walletId: "w1", mint: MINTS[2].address } }],
  );
  await app.emitEvent("account-create-progress", "sending");
  await app.page.getByTestId("busy-overlay").getByText("sending").waitFor();
  await app.resolve("create_account", {
    signature: "SIG",
    ata: "NewAta11111111111111111111111111111111111111",
    owner: OWNER,
    mint: MINTS[2].address,
    program: "classic",
  });
  await toastWith(app, "Account created", "NewAta11111111111111111111111111111111111111");
  // The overlay stays through the sync, and the panel is still open.
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("sync_all_accounts"))) === 1, "sync");
  assert.equal(await app.page.getByTestId("busy-overlay").count(), 1);
  assert.ok(await panel.isVisible());
  await app.resolve("sync_all_accounts", null);
  await app.waitToast("Sync completed");
  await eventually(async () => !(await panel.isVisible().catch(() => false)), "panel closed");
  await eventually(
    async () => (await app.calls("get_accounts")).length > 0 && (await app.names()).slice(before).includes("get_accounts"),
    "reload",
  );
  const order = (await app.names())
    .slice(before)
    .filter((n) => ["create_account", "sync_all_accounts", "get_accounts"].includes(n));
  assert.deepEqual(order, ["create_account", "sync_all_accounts", "get_accounts"]);
  assert.equal(await app.page.getByTestId("busy-overlay").count(), 0);

  // Reopened: the mint is cleared; the last options stay until the new answer.
  await app.defer("mints_load_with_supply");
  await app.page.getByRole("button", { name: "Create Account" }).click();
  await panel.waitFor();
  assert.equal(await select.inputValue(), "");
  await select.click();
  assert.deepEqual(await optionTexts(app), ["USDC already held", "Bonk"]);
  await app.resolve("mints_load_with_supply", [MINTS[2]]);
  await eventually(async () => JSON.stringify(await optionTexts(app)) === '["Bonk"]', "new options");
  await app.page.getByRole("option", { name: "Bonk" }).click();

  // A failed sync after the creation: its own notice, and the panel still closes.
  await app.set("sync_all_accounts", { error: "rpc down" });
  await create.click();
  await app.waitToast("Sync failed: rpc down");
  await eventually(async () => !(await panel.isVisible().catch(() => false)), "panel closed after a failed sync");

  // A failed creation: reported, and the panel stays open with the mint chosen.
  await app.set("create_account", { error: "mint owner 11111111111111111111111111111111 ist kein SPL Token Programm" });
  await app.page.getByRole("button", { name: "Create Account" }).click();
  await select.click();
  await app.page.getByRole("option", { name: "Bonk" }).click();
  await create.click();
  await toastWith(app, "Failed to create account", "mint owner 11111111111111111111111111111111 ist kein SPL Token Programm");
  assert.ok(await panel.isVisible());
  assert.equal(await select.inputValue(), "Bonk");
  assert.ok(await create.isEnabled());
});

test("a failed mint load is reported", async (t) => {
  const app = await accountsPage(t, { handlers: { mints_load_with_supply: { error: "rpc: timed out" } } });
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await app.page.getByRole("button", { name: "Create Account" }).click();
  await app.waitToast("Failed to load mints");
  await app.page.getByRole("dialog", { name: "Create Token Account" }).getByRole("button", { name: "Close" }).click();
  await app.page.getByRole("button", { name: "Show last error" }).click();
  await app.page.getByRole("dialog", { name: "Failed to load mints" }).getByText("rpc: timed out").waitFor();
});

test("Create Token Account marks the mints the wallet holds and the mints the chain does not have, and offers neither", async (t) => {
  const JUP = { id: "m4", symbol: "Jup", address: "MintJup1111111111111111111111111111111111111", decimals: 6, supply: 5 };
  const GONE = { ...MINTS[2], supply: null, not_on_chain: true };
  const LONG_MINT = { id: "m5", symbol: "Long", address: LONG.mint, decimals: 0, supply: 1234 };
  const cases = [
    { lang: "en", held: "already held", missing: "not on chain" },
    { lang: "ar", language: "العربية", held: "مملوك بالفعل", missing: "غير موجود على السلسلة" },
    { lang: "hi", language: "हिन्दी", held: "पहले से मौजूद", missing: "चेन पर नहीं" },
  ];
  for (const c of cases) {
    const app = await accountsPage(t, { handlers: { mints_load_with_supply: { value: [MINTS[0], GONE, JUP, LONG_MINT] } } });
    await eventually(async () => (await cards(app).count()) === 3, "three cards");
    if (c.language) {
      await app.page.getByTestId("language-menu").click();
      await app.page.getByRole("menuitem", { name: c.language }).click();
      await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === c.lang, `lang ${c.lang}`);
    }
    await app.page.keyboard.press("Control+n");
    const panel = app.page.getByRole("dialog");
    await panel.waitFor();
    const select = panel.getByRole("combobox");
    await eventually(async () => (await optionMarks(app, select)).length === 4, `${c.lang}: options`);
    // The wallet's own accounts are read for the marks, all of them whatever the page's filter.
    assert.ok((await app.calls("get_accounts")).some((x) => x.args.walletId === "w1" && x.args.filter === "all"));
    assert.deepEqual(await optionMarks(app, select), [
      { label: "USDC", mark: c.held, disabled: true },
      { label: "Bonk", mark: c.missing, disabled: true },
      { label: "Jup", mark: null, disabled: false },
      { label: "Long", mark: c.held, disabled: true },
    ]);
    // The panel slides in from the edge: photographed once it stands.
    await eventually(async () => ((await panel.boundingBox())?.x ?? -1) >= 0, "panel in place");
    await app.shot(`account-create-marks-${c.lang}`);
    // A marked mint cannot be chosen; a new one can.
    await app.page.getByRole("option").filter({ hasText: "USDC" }).click({ force: true });
    assert.equal(await select.inputValue(), "");
    await app.page.getByRole("option").filter({ hasText: "Jup" }).click();
    assert.equal(await select.inputValue(), "Jup");
    assert.ok(await panel.getByRole("button").last().isEnabled());
  }

  // Without the wallet's accounts no mint is marked held; the chain's answer still counts.
  const app = await accountsPage(t, { handlers: { mints_load_with_supply: { value: [MINTS[0], GONE] } } });
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await app.set("get_accounts", { error: "locked" });
  await app.page.getByRole("button", { name: "Create Account" }).click();
  const select = app.page.getByRole("dialog", { name: "Create Token Account" }).getByRole("combobox", { name: "Token mint" });
  await eventually(async () => (await optionMarks(app, select)).length === 2, "options");
  assert.deepEqual(await optionMarks(app, select), [
    { label: "USDC", mark: null, disabled: false },
    { label: "Bonk", mark: "not on chain", disabled: true },
  ]);
});

/** Opens the select when closed and reads each option's label, mark and whether it can be chosen. */
async function optionMarks(app, select) {
  if ((await app.page.getByRole("option").count()) === 0) await select.click();
  return app.page.getByRole("option").evaluateAll((options) =>
    options.map((o) => {
      const mark = o.querySelector('[data-testid="mint-mark"]');
      const label = [...o.querySelectorAll("span, p")].find((e) => !e.closest('[data-testid="mint-mark"]') && e !== mark);
      return {
        label: (label?.textContent ?? "").trim(),
        mark: mark ? mark.textContent.replace(/[\u2066-\u2069]/g, "").trim() : null,
        disabled: o.hasAttribute("data-combobox-disabled") || o.getAttribute("aria-disabled") === "true",
      };
    }),
  );
}
