import { test } from "node:test";
import { assert, eventually, focusedIn, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const SOL = {
  id: "w1",
  box_id: "b1",
  public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
  key_scheme: "solana_ed25519",
  title: "Main & #1",
  description: "Daily spending",
};
const EVM = {
  id: "w2",
  box_id: "b1",
  public_key: "0x52908400098527886e0f7030069857d2e4169ee7",
  key_scheme: "evm_secp256k1",
  title: "Bridge",
  description: "",
};
const WATCH = {
  id: "w3",
  box_id: "b1",
  public_key: "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T",
  key_scheme: "solana_ed25519",
  title: "Watched",
  description: "Exchange deposit address",
};
const SECRET_B58 = "4".repeat(44) + "5".repeat(44);
const NOT_FOUND = "Wallet not found: w3";

async function walletsPage(t, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path: options.path ?? "/boxes/b1/wallets?title=Savings",
    defer: options.defer,
    handlers: {
      wallet_list_for_box: { value: [SOL, EVM, WATCH] },
      get_sol_balance_cmd: { byArg: { key: "pubkey", values: { [SOL.public_key]: { value: 1.5 } }, fallback: 0 } },
      wallet_get_vault: {
        byArg: {
          key: "id",
          values: {
            w1: { value: { wallet_id: "w1", derivation_path: "imported", public_key: SOL.public_key, secret_key: SECRET_B58 } },
            w3: { error: NOT_FOUND },
          },
        },
      },
      ...options.handlers,
    },
  });
  await app.signIn();
  return app;
}

const cards = (app) => app.page.getByTestId("wallet-card");
const card = (app, title) => cards(app).filter({ hasText: title });

test("cards: balances for Solana wallets only, tiles by scheme, reload keeps balances", async (t) => {
  const app = await walletsPage(t);
  await app.page.getByRole("heading", { name: "Wallets for box (Savings)" }).waitFor();
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await eventually(
    async () => (await card(app, "Main").getByTestId("wallet-balance").innerText()).includes("1.500000000"),
    "balance",
  );
  assert.match(await card(app, "Main").getByTestId("wallet-balance").innerText(), /1\.500000000\s*SOL/);
  const balanceCalls = await app.calls("get_sol_balance_cmd");
  assert.deepEqual(balanceCalls.map((c) => c.args.pubkey).sort(), [SOL.public_key, WATCH.public_key].sort());

  const evm = card(app, "Bridge");
  assert.match(await evm.innerText(), /Ethereum \/ Arbitrum/);
  assert.equal((await evm.getByTestId("wallet-balance").innerText()).trim(), "–");
  assert.deepEqual(await evm.getByRole("button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), [
    "Copy public key",
    "Edit",
    "Secret key",
  ]);
  assert.match(await card(app, "Main").innerText(), /Solana/);
  for (const tile of ["Edit", "Secret key", "Accounts", "Send SOL", "Swap"]) {
    assert.equal(await card(app, "Main").getByRole("button", { name: tile, exact: true }).count(), 1, tile);
  }
  await card(app, "Main").getByRole("button", { name: "Copy public key" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === SOL.public_key, "public key copied");
  await app.page.mouse.move(10, 700);
  await new Promise((r) => setTimeout(r, 400));
  await app.shot("wallets");

  const loads = (await app.calls("wallet_list_for_box")).length;
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await eventually(async () => (await app.calls("wallet_list_for_box")).length === loads + 1, "reload");
  assert.deepEqual(await app.emitted(), [{ event: "halvek:refresh", payload: { scope: "wallets" } }]);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await app.calls("get_sol_balance_cmd")).length, 2);
  assert.deepEqual(
    (await app.calls("wallet_list_for_box")).map((c) => c.args),
    Array(loads + 1).fill({ boxId: "b1" }),
  );
});

test("card links: accounts with the encoded title, transfer, swap; walletId shows one card", async (t) => {
  const app = await walletsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await card(app, "Main").getByRole("button", { name: "Accounts" }).click();
  await eventually(async () => (await app.location()) === "/boxes/b1/wallets/w1/accounts?title=Main%20%26%20%231", "accounts");
  await app.page.goBack();
  await eventually(async () => (await cards(app).count()) === 3, "back on the list");
  await card(app, "Main").getByRole("button", { name: "Send SOL" }).click();
  await eventually(async () => (await app.location()) === "/transfer?senderWalletId=w1", "transfer");
  await app.page.goBack();
  await eventually(async () => (await cards(app).count()) === 3, "back on the list");
  await card(app, "Main").getByRole("button", { name: "Swap" }).click();
  await app.page.getByText("Coming soon").waitFor();
  assert.equal(await app.location(), "/swap/w1");

  await app.navigate("/boxes/b1/wallets?title=Savings&walletId=w2");
  await app.page.getByRole("heading", { name: "Wallet for box (Savings)" }).waitFor();
  await eventually(async () => (await cards(app).count()) === 1, "one card");
  assert.match(await cards(app).innerText(), /Bridge/);
  await app.navigate("/boxes/b1/wallets?walletId=nope");
  await app.page.getByRole("heading", { name: "Wallet for box ()" }).waitFor();
  await eventually(async () => (await cards(app).count()) === 0, "no card");
});

test("create derived, watch-only and imported wallets with their exact arguments", async (t) => {
  const app = await walletsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  const dialog = app.page.getByRole("dialog", { name: "Create wallet" });

  // Derived EVM wallet via Ctrl+N.
  await app.page.locator("main").click({ position: { x: 700, y: 600 } });
  await app.page.keyboard.press("Control+n");
  await dialog.waitFor();
  // The panel focuses its title a moment after opening: type after that, or the focus moves back.
  await eventually(() => dialog.getByLabel("Title").evaluate((el) => el === document.activeElement), "title focused");
  await dialog.getByLabel("Title").fill(" Trading ");
  await dialog.getByLabel("Description").fill("bots");
  await dialog.getByRole("combobox", { name: "Key scheme" }).click();
  await app.page.getByRole("option", { name: "Ethereum / Arbitrum (secp256k1, Hyperliquid)" }).click();
  await app.shot("wallet-dialog");
  await dialog.getByRole("button", { name: "Create" }).click();
  await app.waitToast("New wallet has been created");
  await eventually(async () => (await dialog.count()) === 0 || !(await dialog.isVisible()), "closed");
  assert.deepEqual(
    (await app.calls("wallet_create")).map((c) => c.args),
    [{ boxId: "b1", title: " Trading ", description: "bots", keyScheme: "evm_secp256k1" }],
  );

  // Watch-only: a 31-character text has no scheme and Create does nothing; an EVM address is detected.
  await app.page.getByRole("button", { name: "Create wallet" }).click();
  await focusedIn(dialog);
  await dialog.getByLabel("Title").fill("Cold");
  assert.equal(await dialog.getByRole("combobox", { name: "Key scheme" }).inputValue(), "Solana (ed25519)");
  await dialog.getByLabel("Watch-only (public key)").check();
  const key = dialog.getByRole("textbox", { name: "Public key" });
  await key.fill("1".repeat(31));
  await dialog.getByRole("button", { name: "Create" }).click();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await app.calls("wallet_create_watch_only")).length, 0);
  await key.fill(`  0x${"ab".repeat(20)} `);
  await dialog.getByText("(evm_secp256k1)").waitFor();
  await app.set("wallet_create_watch_only", { error: "Internal error: invalid public key: Invalid Base58 string" });
  await dialog.getByRole("button", { name: "Create" }).click();
  await app.waitToast("Error creating wallet");
  assert.ok(await dialog.isVisible(), "the panel stays open");
  assert.deepEqual(
    (await app.calls("wallet_create_watch_only")).map((c) => c.args),
    [{ boxId: "b1", title: "Cold", description: "", publicKey: `0x${"ab".repeat(20)}` }],
  );
  // The detected scheme stays selected for the derived kind.
  await dialog.getByLabel("Derived from box seed").check();
  assert.equal(
    await dialog.getByRole("combobox", { name: "Key scheme" }).inputValue(),
    "Ethereum / Arbitrum (secp256k1, Hyperliquid)",
  );
  await app.page.keyboard.press("Escape");

  // Import: trimmed secret; the sync runs after success and after failure alike.
  const syncs = async () => (await app.calls("sync_all_accounts")).length;
  await app.page.getByRole("button", { name: "Create wallet" }).click();
  await focusedIn(dialog);
  await dialog.getByLabel("Title").fill("Imported");
  await dialog.getByLabel("Import with secret key").check();
  await dialog.getByLabel("Secret key (base58)").fill(`\n ${SECRET_B58} \n`);
  await dialog.getByText("(solana_ed25519)").waitFor();
  const before = await syncs();
  await app.set("wallet_import_with_secret", {
    error: "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got 66",
  });
  await dialog.getByRole("button", { name: "Create" }).click();
  await app.waitToast("Error creating wallet");
  await eventually(async () => (await syncs()) === before + 1, "sync after failed import");
  assert.ok(await dialog.isVisible());
  await app.set("wallet_import_with_secret", { value: { ...SOL, id: "w9", title: "Imported" } });
  const loads = (await app.calls("wallet_list_for_box")).length;
  await dialog.getByRole("button", { name: "Create" }).click();
  await app.waitToast("New wallet has been created");
  await eventually(async () => (await syncs()) === before + 2, "sync after import");
  await eventually(async () => (await app.calls("wallet_list_for_box")).length === loads + 1, "reload");
  assert.deepEqual(
    (await app.calls("wallet_import_with_secret")).map((c) => c.args.base58Secret),
    [SECRET_B58, SECRET_B58],
  );

  // The secret does not survive its panel: the next opening starts empty.
  await app.page.getByRole("button", { name: "Create wallet" }).click();
  await dialog.getByLabel("Import with secret key").check();
  assert.equal(await dialog.getByLabel("Secret key (base58)").inputValue(), "");
  const held = await app.page.evaluate((s) => document.body.innerHTML.includes(s), SECRET_B58);
  assert.equal(held, false);
});

test("edit, delete once confirmed, and the secret panel", async (t) => {
  const app = await walletsPage(t);
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await card(app, "Main").getByRole("button", { name: "Edit" }).click();
  const dialog = app.page.getByRole("dialog", { name: "Edit wallet" });
  await focusedIn(dialog);
  assert.equal(await dialog.getByLabel("Title").inputValue(), "Main & #1");
  assert.equal(await dialog.getByLabel("Wallet type").count(), 0);
  await dialog.getByLabel("Description").fill("Daily spending, updated");
  await app.set("wallet_save", { error: "UNIQUE constraint failed: wallets.box_id, wallets.title" });
  await dialog.getByRole("button", { name: "Save" }).click();
  await app.waitToast("Error saving wallet");
  assert.ok(await dialog.isVisible());
  await app.set("wallet_save", { value: null });
  await dialog.getByRole("button", { name: "Save" }).click();
  await app.waitToast("Wallet has been saved");
  assert.deepEqual((await app.calls("wallet_save")).at(-1).args, {
    id: "w1",
    title: "Main & #1",
    description: "Daily spending, updated",
  });

  await card(app, "Watched").getByRole("button", { name: "Edit" }).click();
  const edit = app.page.getByRole("dialog", { name: "Edit wallet" });
  const confirm = app.page.getByRole("dialog", { name: "Delete this wallet for good?" });
  await edit.getByRole("button", { name: "Delete" }).click();
  await confirm.waitFor();
  assert.match(
    await confirm.innerText(),
    /The wallet "Watched" is deleted together with its secret key[\s\S]*This cannot be undone\./,
  );
  await app.page.keyboard.press("Escape");
  await eventually(async () => !(await confirm.isVisible()), "Escape closes the confirmation");
  assert.ok(await edit.isVisible(), "Escape leaves the panel under it");
  await edit.getByRole("button", { name: "Delete" }).click();
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await eventually(async () => !(await confirm.isVisible()), "cancelled");
  assert.equal((await app.calls("wallet_delete")).length, 0);
  await edit.getByRole("button", { name: "Delete" }).click();
  await confirm.getByRole("button", { name: "Delete wallet" }).click();
  await app.waitToast("Wallet was deleted");
  assert.deepEqual(
    (await app.calls("wallet_delete")).map((c) => c.args),
    [{ id: "w3" }],
  );

  // Secret panel: an imported wallet's entry; a watch-only wallet has none.
  await card(app, "Main").getByRole("button", { name: "Secret key" }).click();
  const panel = app.page.getByRole("dialog", { name: "Show secret data" });
  await panel.getByLabel("Derivation path").waitFor();
  assert.equal(await panel.getByLabel("Derivation path").inputValue(), "imported");
  assert.equal(await panel.getByLabel("Secret key").inputValue(), SECRET_B58);
  // The 44-character public key is shown whole, wrapped where the panel is too narrow.
  const publicKey = panel.getByLabel("Public key");
  assert.equal(await publicKey.inputValue(), SOL.public_key);
  assert.ok(
    await publicKey.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight + 1),
    "public key not cut",
  );
  await panel.getByRole("button", { name: "Copy secret" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === SECRET_B58, "secret copied");
  await app.shot("wallet-secret");
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await app.page.getByTestId("wallet-secret-dialog").count()) === 0, "panel gone");
  assert.equal(await app.page.evaluate((s) => document.body.innerHTML.includes(s), SECRET_B58), false);

  await card(app, "Watched").getByRole("button", { name: "Secret key" }).click();
  await app.page.getByTestId("secret-error").waitFor();
  assert.equal(await app.page.getByTestId("secret-error").innerText(), NOT_FOUND);
  assert.deepEqual(
    (await app.calls("wallet_get_vault")).map((c) => c.args),
    [{ id: "w1" }, { id: "w3" }],
  );
});

test("a failed load empties the list with a red notification", async (t) => {
  const app = await walletsPage(t, { handlers: { wallet_list_for_box: { error: "database is locked" } } });
  await app.waitToast("Failed to load wallets");
  assert.ok((await app.toasts()).some((x) => x.includes("database is locked")));
  await app.page.getByRole("heading", { name: "Wallets for box (Savings)" }).waitFor();
  assert.equal(await cards(app).count(), 0);
});

test("a sync finished from the drawer reads the shown balances again, without leaving the page", async (t) => {
  // The sign-in's own sync is held until the cards have read their balances once.
  const app = await walletsPage(t, {
    defer: { wallet_sync_all_sol_balances: 1 },
    handlers: { get_sol_balance_cmd: { error: "RPC error: error sending request: Couldn't connect to server" } },
  });
  await eventually(async () => (await cards(app).count()) === 3, "three cards");
  await eventually(async () => (await app.calls("get_sol_balance_cmd")).length === 2, "first reads");
  assert.equal((await card(app, "Main").getByTestId("wallet-balance").innerText()).trim(), "–");
  await app.resolve("wallet_sync_all_sol_balances", null);
  await eventually(async () => (await app.calls("get_sol_balance_cmd")).length === 4, "reads after the sign-in's sync");
  assert.equal((await card(app, "Main").getByTestId("wallet-balance").innerText()).trim(), "–");
  const loads = (await app.calls("wallet_list_for_box")).length;
  const path = await app.location();

  await app.set("get_sol_balance_cmd", {
    byArg: { key: "pubkey", values: { [SOL.public_key]: { value: 2.25 }, [WATCH.public_key]: { value: 0.5 } }, fallback: 0 },
  });
  await app.defer("sync_all_accounts");
  await app.page.keyboard.press("Control+,");
  const drawer = app.page.getByRole("dialog", { name: "Settings" });
  await drawer.getByRole("button", { name: "Run sync" }).click();
  await eventually(async () => (await app.calls("wallet_sync_all_sol_balances")).length === 2, "sync started");
  // Nothing is read again before the sync is over.
  await new Promise((r) => setTimeout(r, 200));
  assert.equal((await app.calls("get_sol_balance_cmd")).length, 4);
  await app.resolve("sync_all_accounts", null);
  await drawer.getByTestId("sync-ok").waitFor();
  await eventually(
    async () => /2\.250000000\s*SOL/.test(await card(app, "Main").getByTestId("wallet-balance").innerText()),
    "new balance",
  );
  assert.match(await card(app, "Watched").getByTestId("wallet-balance").innerText(), /0\.500000000\s*SOL/);
  assert.equal((await app.calls("get_sol_balance_cmd")).length, 6);
  assert.equal((await app.calls("wallet_list_for_box")).length, loads);
  assert.equal(await app.location(), path);

  // A later sync whose reads fail keeps the balances shown.
  await app.set("get_sol_balance_cmd", { error: "RPC error: request timed out" });
  await drawer.getByRole("button", { name: "Run sync" }).click();
  await eventually(async () => (await app.calls("get_sol_balance_cmd")).length === 8, "reads after the second sync");
  await new Promise((r) => setTimeout(r, 200));
  assert.match(await card(app, "Main").getByTestId("wallet-balance").innerText(), /2\.250000000\s*SOL/);
});
