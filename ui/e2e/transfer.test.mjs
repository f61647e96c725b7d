import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

/** Waits for one notification holding every part (they close after 4 s, so check them together). */
const toastWith = (app, ...parts) =>
  eventually(
    async () => (await app.toasts()).some((x) => parts.every((p) => x.includes(p))),
    `notification ${parts.join(" / ")}`,
  );

const W1 = {
  id: "w1",
  box_id: "b1",
  box_title: "Savings",
  title: "Main",
  public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
  key_scheme: "solana_ed25519",
};
const W2 = {
  id: "w2",
  box_id: "b2",
  box_title: "Trading",
  title: "Bot",
  public_key: "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T",
  key_scheme: "solana_ed25519",
};
const W3 = {
  id: "w3",
  box_id: "b1",
  box_title: "Savings",
  title: "Spare",
  public_key: "7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV",
  key_scheme: "solana_ed25519",
};
const WATCH = {
  id: "w9",
  box_id: "b2",
  box_title: "Trading",
  title: "Watched",
  public_key: "GfvCtWDgiLgNe9mZVSYrTuBKjsdSGCNmw3oxqSo5bpvz",
  key_scheme: "solana_ed25519",
};
const EVM = {
  id: "w8",
  box_id: "b2",
  box_title: "Trading",
  title: "Bridge",
  public_key: "0x52908400098527886e0f7030069857d2e4169ee7",
  key_scheme: "evm_secp256k1",
};
const OUTSIDE = "HN7cABqLq46Es1jh92dQQisAq662SmxELLLsHHe4YWrH";
const USDC = {
  owner: W1.public_key,
  address: "AtaUsdc111111111111111111111111111111111111",
  mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
  token_symbol: "USDC",
  balance: 2.5,
  raw_balance: 2_500_000,
  decimals: 6,
  is_frozen: false,
  program: "2022",
};
const NOSYM = {
  ...USDC,
  address: "AtaNoSym11111111111111111111111111111111111",
  mint: "Zb3yXkLy7Mb1EjqzYy5nD4aUhcmZ1QH2Gd7zRwVTD8e",
  token_symbol: "",
  program: "classic",
};

async function transferPage(t, path, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path,
    clock: options.clock,
    handlers: {
      wallet_list_with_box_and_secret: { value: [W1, W3, W2, EVM] },
      wallet_list_with_box: { value: [W1, W3, W2, WATCH] },
      get_sol_balance_cmd: {
        byArg: { key: "pubkey", values: { [W1.public_key]: { value: 1.5 }, [W2.public_key]: { value: 0.25 } }, fallback: 0 },
      },
      get_sol_to_usdc_quote_cmd: { byArg: { key: "amountLamports", values: { 100000000: { value: 10 } }, fallback: 3 } },
      get_accounts: { byArg: { key: "walletId", values: { w1: { value: [USDC, NOSYM] } }, fallback: [] } },
      transfer_sol_to_sol: { value: { signature: "SIG1" } },
      account_transfer_tokens: { value: { signature: "SIG2" } },
      ...options.handlers,
    },
  });
  await app.signIn();
  return app;
}

const sol = (app) => app.page.getByTestId("sol-tab");
const token = (app) => app.page.getByTestId("token-tab");
const quoteCalls = async (app) => (await app.calls("get_sol_to_usdc_quote_cmd")).map((c) => c.args.amountLamports);
const estimate = (app) => sol(app).getByTestId("estimate").innerText();
const errorOf = (input) =>
  input.evaluate(
    (el) => el.closest(".mantine-InputWrapper-root")?.querySelector(".mantine-InputWrapper-error")?.textContent ?? null,
  );

async function pick(app, panel, label, option, index = 0) {
  await panel.getByRole("combobox", { name: label, exact: true }).nth(index).click();
  await app.page.getByRole("option", { name: option, exact: true }).click();
}

test("SOL tab: payer from the query, balances, the estimate and the typing checks", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1");
  await app.page.getByRole("tab", { name: "SOL", selected: true }).waitFor();
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  assert.equal(await tab.getByRole("combobox", { name: "Select wallet" }).first().inputValue(), "Main");
  assert.equal(await tab.getByLabel("Public key").first().inputValue(), W1.public_key);
  // The estimate is asked at once for the initial 0.1 SOL.
  await eventually(
    async () => (await estimate(app)).includes("≈ 10.00 USDC") && (await estimate(app)).includes("≈ 9.30 €"),
    "estimate",
  );
  assert.deepEqual(await quoteCalls(app), [100000000]);
  assert.equal(await tab.getByTestId("receiver-balance").innerText(), "Balance: –");
  // The token tab is built too and has fetched its lists.
  await eventually(async () => (await app.calls("wallet_list_with_box_and_secret")).length === 2, "both tabs' lists");
  // Payers: Solana wallets with a secret; the EVM wallet's vault entry cannot sign here.
  await tab.getByRole("combobox", { name: "Select wallet" }).first().click();
  assert.deepEqual((await app.page.getByRole("listbox").innerText()).split("\n").filter(Boolean), [
    "Savings",
    "Main",
    "Spare",
    "Trading",
    "Bot",
  ]);
  await app.page.keyboard.press("Escape");
  await app.shot("transfer-sol");

  const amount = tab.getByLabel("Amount (SOL)");
  for (const [text, lamports, error] of [
    ["8.2", 8200000000, "Amount exceeds current balance."],
    ["1.005", 1005000000, null],
    ["", null, "Amount is required."],
    ["0", null, "Amount must be greater than zero."],
    ["1,5", null, "This is not a number as written in this language."],
    ["0x10", null, "This is not a number as written in this language."],
    ["1abc", null, "This is not a number as written in this language."],
    ["0.0000000001", null, "Too many decimals: at most 9."],
    ["1,000", 1000000000000, "Amount exceeds current balance."],
    ["1.5", 1500000000, null],
  ]) {
    const asked = (await quoteCalls(app)).length;
    await amount.fill(text);
    assert.equal(await amount.inputValue(), text, "the text stays as typed");
    assert.equal(await errorOf(amount), error, `error for ${JSON.stringify(text)}`);
    if (lamports === null) {
      await eventually(
        async () => (await estimate(app)) === "≈ –\n≈ –" || (await estimate(app)).replace(/\s+/g, " ") === "≈ – ≈ –",
        "no estimate",
      );
      assert.equal((await quoteCalls(app)).length, asked, `nothing asked for ${JSON.stringify(text)}`);
    } else {
      await eventually(async () => (await quoteCalls(app)).at(-1) === lamports, `quote for ${text}`);
      assert.equal((await quoteCalls(app)).length, asked + 1);
      await eventually(async () => (await estimate(app)).includes("≈ 3.00 USDC"), "answer shown");
    }
  }
  // The spinner steps in tenths and never below 0.1; the typed text is never clamped.
  await amount.fill("0.05");
  assert.equal(await amount.inputValue(), "0.05");
  await amount.press("ArrowDown");
  assert.equal(await amount.inputValue(), "0.1");
  await amount.press("ArrowUp");
  await amount.press("ArrowUp");
  assert.equal(await amount.inputValue(), "0.3");

  const receiver = tab.getByPlaceholder("Enter address");
  await receiver.fill("abc");
  assert.equal(await errorOf(receiver), "Invalid Solana address format.");
  await receiver.fill(` ${W1.public_key} `);
  assert.equal(await errorOf(receiver), "Sender and receiver must not be the same address.");
  await receiver.fill(OUTSIDE);
  assert.equal(await errorOf(receiver), null);
  await eventually(
    async () => (await tab.getByTestId("receiver-balance").innerText()) === "Balance: 0.000000 SOL",
    "any address's balance",
  );
  // Choosing a wallet writes its key and clears the error; clearing the choice keeps the field.
  await receiver.fill("abc");
  await pick(app, tab, "Select wallet", "Bot", 1);
  assert.equal(await receiver.inputValue(), W2.public_key);
  assert.equal(await errorOf(receiver), null);
  await eventually(
    async () => (await tab.getByTestId("receiver-balance").innerText()) === "Balance: 0.250000 SOL",
    "receiver balance",
  );
  await pick(app, tab, "Select wallet", "Bot", 1);
  assert.equal(await tab.getByRole("combobox", { name: "Select wallet" }).nth(1).inputValue(), "");
  assert.equal(await receiver.inputValue(), W2.public_key);
  // Deselecting the payer: no payer, no balance.
  await pick(app, tab, "Select wallet", "Main", 0);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: –", "payer cleared");
});

test("SOL tab: a build without a fee receiver says so before the form is filled in", async (t) => {
  const missing = { sol_fee_receiver_status: { value: { configured: false } } };
  const app = await transferPage(t, "/transfer?senderWalletId=w1", { handlers: missing });
  const notice = sol(app).getByTestId("no-fee-receiver");
  await notice.waitFor();
  assert.match(await notice.innerText(), /SOL transfers are off in this build/);
  assert.match(await notice.innerText(), /every SOL transfer will be refused/);
  // It stands above the payer, the first thing on the tab.
  const above = await sol(app).evaluate((tab) => tab.firstElementChild?.getAttribute("data-testid"));
  assert.equal(above, "no-fee-receiver");
  assert.equal(await token(app).getByTestId("no-fee-receiver").count(), 0);
  await app.shot("transfer-sol-no-fee-receiver");

  await app.page.getByTestId("language-menu").click();
  await app.page.getByRole("menuitem", { name: "العربية" }).click();
  await eventually(async () => /تحويلات SOL معطّلة/.test(await notice.innerText()), "the notice in Arabic");
  await app.shot("transfer-sol-no-fee-receiver-ar");
  await app.page.getByTestId("language-menu").click();
  await app.page.getByRole("menuitem", { name: "हिन्दी" }).click();
  await eventually(async () => /SOL ट्रांसफ़र बंद हैं/.test(await notice.innerText()), "the notice in Hindi");
  await app.shot("transfer-sol-no-fee-receiver-hi");

  // A build with one shows nothing.
  const configured = await transferPage(t, "/transfer?senderWalletId=w1");
  await eventually(async () => (await configured.calls("sol_fee_receiver_status")).length > 0, "status asked");
  await eventually(async () => (await sol(configured).getByTestId("payer-balance").count()) === 1, "form shown");
  assert.equal(await sol(configured).getByTestId("no-fee-receiver").count(), 0);
});

test("SOL tab: the checks of Transfer, then the send, the sync and both balances again", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1");
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  const button = tab.getByRole("button", { name: "Transfer" });
  const receiver = tab.getByPlaceholder("Enter address");
  const amount = tab.getByLabel("Amount (SOL)");

  await button.click();
  assert.match(await tab.innerText(), /Receiver address is required\./);
  await receiver.fill("abc");
  await button.click();
  assert.match(await tab.innerText(), /Invalid Solana address \(must be valid Base58 address\)\./);
  await receiver.fill(W1.public_key);
  await button.click();
  assert.match(await tab.innerText(), /Sender and receiver must not be the same address\./);
  await receiver.fill(W2.public_key);
  await amount.fill("");
  assert.match(await tab.innerText(), /Amount is required\./);
  await button.click();
  assert.match(await tab.innerText(), /Amount must be greater than zero\./);
  await amount.fill("1.6");
  await button.click();
  assert.match(await tab.innerText(), /Amount exceeds current balance\./);
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 0);

  // Equal to the balance passes; a note of blanks is sent as typed.
  await amount.fill("1.5");
  await tab.getByLabel("Note (optional)").fill("   ");
  await app.defer("transfer_sol_to_sol");
  await button.click();
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("transfer_sol_to_sol"))) === 1, "sent");
  assert.deepEqual(
    (await app.calls("transfer_sol_to_sol")).map((c) => c.args),
    [{ senderWalletId: "w1", recipientPubkey: W2.public_key, amountSol: 1.5, note: "   " }],
  );
  await app.page.getByTestId("busy-overlay").waitFor();
  assert.ok(await button.isDisabled());
  assert.ok(await amount.isDisabled());
  const before = (await app.names()).length;
  await app.resolve("transfer_sol_to_sol", { signature: "SIG1" });
  await toastWith(app, "Transfer completed", "Transaction submitted successfully. Signature: SIG1");
  await app.waitToast("SOL Wallets synchronized");
  await eventually(
    async () => (await app.names()).slice(before).filter((n) => n === "get_sol_balance_cmd").length === 2,
    "balances again",
  );
  const after = (await app.calls()).slice(before);
  assert.deepEqual(
    after
      .filter((c) => ["wallet_sync_all_sol_balances", "get_sol_balance_cmd", "sync_all_accounts"].includes(c.cmd))
      .map((c) => [c.cmd, c.args.pubkey]),
    [
      ["wallet_sync_all_sol_balances", undefined],
      ["get_sol_balance_cmd", W1.public_key],
      ["get_sol_balance_cmd", W2.public_key],
    ],
  );
  assert.equal(await app.page.getByTestId("busy-overlay").count(), 0);
  assert.ok(await button.isEnabled());
  // The amount is cleared, so a second click sends nothing; the other entries stay.
  assert.equal(await amount.inputValue(), "", "the amount is cleared");
  assert.equal(await receiver.inputValue(), W2.public_key);
  assert.equal(await tab.getByLabel("Note (optional)").inputValue(), "   ");
  await button.click();
  assert.match(await tab.innerText(), /Amount must be greater than zero\./);
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 1);

  // An amount the recipient would get nothing of is refused in the form.
  await amount.fill("0.0001");
  await button.click();
  assert.equal(await errorOf(amount), "The recipient would receive nothing: the amount must be above the provider fee.");
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 1);

  // An empty note is sent without its key; the core's refusal is a red notice outside the error store.
  await tab.getByLabel("Note (optional)").fill("");
  await amount.fill("0.0002");
  await app.set("transfer_sol_to_sol", { error: "amount too small (<= provider fee)" });
  await button.click();
  await toastWith(app, "Transfer failed", "amount too small (<= provider fee)");
  assert.deepEqual((await app.calls("transfer_sol_to_sol")).at(-1).args, {
    senderWalletId: "w1",
    recipientPubkey: W2.public_key,
    amountSol: 0.0002,
  });
  assert.equal(await app.page.getByRole("button", { name: "Show last error" }).count(), 0);

  // No payer: the modal.
  await pick(app, tab, "Select wallet", "Main", 0);
  await button.click();
  const modal = app.page.getByRole("dialog", { name: "Transfer error" });
  await modal.getByText("Sender wallet not found.").waitFor();
});

test("SOL tab: a failed sync after the transfer, and balances kept when a fetch fails", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1", {
    handlers: { wallet_sync_all_sol_balances: { error: "rpc: 429 Too Many Requests" } },
  });
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  await tab.getByPlaceholder("Enter address").fill(W2.public_key);
  await eventually(
    async () => (await tab.getByTestId("receiver-balance").innerText()) === "Balance: 0.250000 SOL",
    "receiver balance",
  );
  await app.set("get_sol_balance_cmd", {
    byArg: { key: "pubkey", values: { [W2.public_key]: { error: "rpc down" } }, fallback: 7 },
  });
  await tab.getByRole("button", { name: "Transfer" }).click();
  await app.waitToast("Transfer completed");
  await app.waitToast("Sync failed: rpc: 429 Too Many Requests");
  await eventually(
    async () => (await app.calls("get_sol_balance_cmd")).filter((c) => c.args.pubkey === W2.public_key).length === 2,
    "refetch",
  );
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await tab.getByTestId("payer-balance").innerText(), "Balance: 1.500000 SOL");
  assert.equal(await tab.getByTestId("receiver-balance").innerText(), "Balance: 0.250000 SOL");
});

test("SOL tab: a transfer past 30 seconds lifts the overlay once and keeps the controls disabled; leaving cancels nothing", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1", { clock: true });
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  await tab.getByPlaceholder("Enter address").fill(W2.public_key);
  await app.defer("transfer_sol_to_sol");
  await tab.getByRole("button", { name: "Transfer" }).click();
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("transfer_sol_to_sol"))) === 1, "sent");
  await app.page.clock.fastForward(30_000);
  await toastWith(app, "Transfer still processing", "Check the transaction report to see when it is confirmed.");
  await eventually(async () => (await app.page.getByTestId("busy-overlay").count()) === 0, "overlay lifted");
  assert.ok(await tab.getByRole("button", { name: "Transfer" }).isDisabled());
  assert.ok(await tab.getByPlaceholder("Enter address").isDisabled());
  await app.shot("transfer-processing");
  await app.page.clock.fastForward(60_000);
  await eventually(async () => !(await app.toasts()).some((x) => x.includes("Transfer still processing")), "notice closed");

  // Leave the page; the outcome and the sync still come.
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await app.navigate("/boxes");
  await app.page.getByRole("heading", { name: "Boxes" }).waitFor();
  await app.resolve("transfer_sol_to_sol", { signature: "LATE" });
  await app.waitToast("Transaction submitted successfully. Signature: LATE");
  await app.waitToast("SOL Wallets synchronized");
  assert.ok(!(await app.toasts()).some((x) => x.includes("Transfer still processing")));
});

test("the still-processing notice comes after leaving the page", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1", { clock: true });
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  await tab.getByPlaceholder("Enter address").fill(W2.public_key);
  await app.defer("transfer_sol_to_sol");
  await tab.getByRole("button", { name: "Transfer" }).click();
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("transfer_sol_to_sol"))) === 1, "sent");
  await app.navigate("/boxes");
  await app.page.getByRole("heading", { name: "Boxes" }).waitFor();
  await app.page.clock.fastForward(30_000);
  await app.waitToast("Transfer still processing");
  await app.reject("transfer_sol_to_sol", "send_and_confirm_transaction: unable to confirm transaction");
  await app.waitToast("send_and_confirm_transaction: unable to confirm transaction");
});

test("token tab: a card's link chooses wallet and account; checks; the exact input; the sender's balances read again after", async (t) => {
  const app = await transferPage(t, `/transfer?senderWalletId=w1&accountAddress=${USDC.address}`);
  await app.page.getByRole("tab", { name: "Token (SPL)", selected: true }).waitFor();
  const tab = token(app);
  await eventually(
    async () => (await tab.getByRole("combobox", { name: "Token account" }).inputValue()) === "USDC",
    "account chosen",
  );
  assert.equal(await tab.getByRole("combobox", { name: "Wallet", exact: true }).inputValue(), "Main");
  assert.equal(await tab.getByTestId("token-balance").innerText(), "Balance: 2.500000");
  assert.deepEqual(
    (await app.calls("get_accounts")).map((c) => c.args),
    [{ walletId: "w1", filter: "all" }],
  );
  await tab.getByRole("combobox", { name: "Token account" }).click();
  // Each option shows its account's balance.
  assert.deepEqual(
    (await app.page.getByRole("option").allInnerTexts()).map((x) => x.replace(/\s+/g, " ").trim()),
    ["USDC 2.500000", "Zb3yXk 2.500000"],
  );
  await app.page.keyboard.press("Escape");
  await app.shot("transfer-token");
  // The SOL tab of the same page shows the wallet as payer.
  await app.page.getByRole("tab", { name: "SOL" }).click();
  assert.equal(await sol(app).getByRole("combobox", { name: "Select wallet" }).first().inputValue(), "Main");
  await app.page.getByRole("tab", { name: "Token (SPL)" }).click();

  const button = tab.getByRole("button", { name: "Transfer" });
  const receiver = tab.getByPlaceholder("Paste receiver wallet address");
  const amount = tab.getByLabel("Token amount");
  assert.equal(await amount.inputValue(), "1");
  await button.click();
  assert.match(await tab.innerText(), /Receiver address is required\./);
  await receiver.fill("abc");
  assert.match(await tab.innerText(), /Invalid Solana address\./);
  await button.click();
  assert.match(await tab.innerText(), /Invalid Solana address\./);
  // This tab sends to the sender's own address.
  await receiver.fill(` ${W1.public_key} `);
  assert.doesNotMatch(await tab.innerText(), /Invalid Solana address/);
  // While typing only a text that does not read is shown; the other checks wait for Transfer.
  await amount.fill("abc");
  assert.match(await tab.innerText(), /This is not a number as written in this language\./);
  await amount.fill("0");
  assert.doesNotMatch(await tab.innerText(), /Amount must/, "no check while typing");
  await button.click();
  assert.match(await tab.innerText(), /Amount must be greater than zero\./);
  await amount.fill("0.0000015");
  await button.click();
  assert.match(await tab.innerText(), /Too many decimals: at most 6\./);
  await amount.fill("2.6");
  await button.click();
  assert.match(await tab.innerText(), /Amount exceeds token balance\./);
  assert.equal((await app.calls("account_transfer_tokens")).length, 0);

  await amount.fill("2.5");
  await app.defer("account_transfer_tokens");
  await button.click();
  await app.page.getByTestId("busy-overlay").waitFor();
  const [sent] = (await app.calls("account_transfer_tokens")).map((c) => c.args);
  assert.deepEqual(Object.keys(sent.input), [
    "sender_wallet_id",
    "from_token_account",
    "mint",
    "symbol",
    "program",
    "amount_ui",
    "decimals",
    "recipient_pubkey",
  ]);
  assert.deepEqual(sent, {
    input: {
      sender_wallet_id: "w1",
      from_token_account: USDC.address,
      mint: USDC.mint,
      symbol: "USDC",
      program: "2022",
      amount_ui: 2.5,
      decimals: 6,
      recipient_pubkey: W1.public_key,
    },
  });
  // The core has stored the new balance; the tab reads it and checks against it, keeping the choice.
  await app.set("get_accounts", {
    byArg: { key: "walletId", values: { w1: { value: [{ ...USDC, balance: 1, raw_balance: 1_000_000 }, NOSYM] } }, fallback: [] },
  });
  const before = (await app.names()).length;
  await app.resolve("account_transfer_tokens", { signature: "SIG2" });
  await toastWith(app, "Token transfer completed", "Signature: SIG2");
  await eventually(
    async () => (await tab.getByTestId("token-balance").innerText()) === "Balance: 1.000000",
    "balance read again",
  );
  // Besides the pending payments and the footer's status, only the sender's accounts are read again.
  assert.deepEqual(
    (await app.calls())
      .slice(before)
      .filter((c) => !["transaction_settle_pending", "rpc_status_cmd"].includes(c.cmd))
      .map((c) => [c.cmd, c.args]),
    [["get_accounts", { walletId: "w1", filter: "all" }]],
  );
  assert.equal(await tab.getByRole("combobox", { name: "Token account" }).inputValue(), "USDC");
  // The amount was cleared after the success.
  assert.equal(await amount.inputValue(), "");
  await amount.fill("1.5");
  await button.click();
  assert.match(await tab.innerText(), /Amount exceeds token balance\./);
  assert.equal((await app.calls("account_transfer_tokens")).length, 1);
  await amount.fill("0.5");
  await button.click();
  await eventually(async () => (await app.calls("account_transfer_tokens")).length === 2, "second transfer");
  assert.equal((await app.calls("account_transfer_tokens")).at(-1).args.input.amount_ui, 0.5);

  await app.set("account_transfer_tokens", { error: "amount_ui invalid for decimals" });
  await eventually(async () => (await amount.inputValue()) === "", "amount cleared after the success");
  await amount.fill("0.5");
  await button.click();
  await toastWith(app, "Token transfer failed", "amount_ui invalid for decimals");
  assert.equal(await app.page.getByRole("button", { name: "Show last error" }).count(), 0);

  // Another wallet: its accounts, none chosen.
  await pick(app, tab, "Wallet", "Bot");
  await eventually(async () => (await app.calls("get_accounts")).at(-1).args.walletId === "w2", "w2 accounts");
  assert.equal(await tab.getByRole("combobox", { name: "Token account" }).inputValue(), "");
  await button.click();
  await app.page
    .getByRole("dialog", { name: "Transfer error" })
    .getByText("Sender wallet and token account must be selected.")
    .waitFor();
});

test("token tab: a watch-only sender and an empty accountAddress", async (t) => {
  const app = await transferPage(t, `/transfer?senderWalletId=w9&accountAddress=${USDC.address}`, {
    handlers: { get_accounts: { value: [{ ...USDC, owner: WATCH.public_key }] } },
  });
  const tab = token(app);
  await app.page.getByRole("tab", { name: "Token (SPL)", selected: true }).waitFor();
  await eventually(
    async () => (await tab.getByRole("combobox", { name: "Token account" }).inputValue()) === "USDC",
    "account chosen",
  );
  assert.deepEqual(
    (await app.calls("get_accounts")).map((c) => c.args),
    [{ walletId: "w9", filter: "all" }],
  );
  assert.equal(await tab.getByRole("combobox", { name: "Wallet", exact: true }).inputValue(), "");
  await app.page.getByRole("tab", { name: "SOL" }).click();
  assert.equal(await sol(app).getByRole("combobox", { name: "Select wallet" }).first().inputValue(), "");
  await app.page.getByRole("tab", { name: "Token (SPL)" }).click();
  await tab.getByPlaceholder("Paste receiver wallet address").fill(W2.public_key);
  await tab.getByRole("button", { name: "Transfer" }).click();
  await app.page
    .getByRole("dialog", { name: "Transfer error" })
    .getByText("Sender wallet and token account must be selected.")
    .waitFor();

  const plain = await transferPage(t, "/transfer?accountAddress=");
  await plain.page.getByRole("tab", { name: "SOL", selected: true }).waitFor();
  assert.ok(await token(plain).locator("input[disabled]").first().isDisabled());
  // Switching tabs keeps each tab's entries.
  await sol(plain).getByLabel("Amount (SOL)").fill("0.7");
  await plain.page.getByRole("tab", { name: "Token (SPL)" }).click();
  await token(plain).getByLabel("Token amount").fill("3");
  await plain.page.getByRole("tab", { name: "SOL" }).click();
  assert.equal(await sol(plain).getByLabel("Amount (SOL)").inputValue(), "0.7");
  assert.equal(await token(plain).getByLabel("Token amount").inputValue(), "3");
  // A refresh from the title bar reloads nothing here.
  const before = (await plain.names()).length;
  await plain.page.getByRole("button", { name: "Refresh current view" }).click();
  await eventually(async () => (await plain.emitted()).length === 1, "refresh sent");
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual((await plain.names()).slice(before), []);
  assert.deepEqual(await plain.emitted(), [{ event: "halvek:refresh", payload: { scope: "all" } }]);
});

const SIGNATURE = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
const notice = (app, text) => app.page.locator(".mantine-Notification-root").filter({ hasText: text });

/** The notice shows the whole signature on screen (wrapped, not cut) and its button copies it. */
async function wholeSignatureCopied(app, box) {
  const message = box.getByTestId("signature-message");
  assert.ok((await message.innerText()).includes(SIGNATURE), "whole signature");
  // Waits for the notice to have slid in.
  await eventually(
    () =>
      message.evaluate((el) => {
        const text = el.querySelector("p") ?? el.firstElementChild;
        const r = el.closest(".mantine-Notification-root").getBoundingClientRect();
        return text.scrollWidth <= text.clientWidth && r.right <= window.innerWidth && r.left >= 0;
      }),
    "nothing cut off",
  );
  await box.getByRole("button", { name: "Copy signature" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === SIGNATURE, "signature copied");
}

test("a completed transfer's notice shows the whole signature with a copy button and stays until closed", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1", {
    clock: true,
    handlers: { transfer_sol_to_sol: { value: { signature: SIGNATURE } } },
  });
  const tab = sol(app);
  await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer balance");
  await tab.getByPlaceholder("Enter address").fill(W2.public_key);
  await tab.getByLabel("Amount (SOL)").fill("0.5");
  await tab.getByRole("button", { name: "Transfer" }).click();
  const done = notice(app, "Transfer completed");
  await done.waitFor();
  assert.equal((await app.calls("transfer_sol_to_sol")).at(-1).args.amountSol, 0.5);
  await wholeSignatureCopied(app, done);
  await app.waitToast("SOL Wallets synchronized");
  await app.shot("transfer-signature");
  // Plain notices close after 4 s (not while the mouse rests on one); the signature's stays.
  await app.page.mouse.move(10, 700);
  await app.page.clock.fastForward(60_000);
  await eventually(async () => !(await app.toasts()).some((x) => x.includes("SOL Wallets synchronized")), "sync notice closed");
  assert.equal(await done.count(), 1);
  await done.locator(".mantine-Notification-closeButton").click();
  await eventually(async () => (await done.count()) === 0, "closed by the user");
});

for (const [name, path, panel, amountLabel, command, title] of [
  ["SOL", "/transfer?senderWalletId=w1", sol, "Amount (SOL)", "transfer_sol_to_sol", "Transfer failed"],
  [
    "token",
    `/transfer?senderWalletId=w1&accountAddress=${USDC.address}`,
    token,
    "Token amount",
    "account_transfer_tokens",
    "Token transfer failed",
  ],
]) {
  test(`${name} tab: a transfer that may still land shows its signature, clears the amount and sends nothing until its notice is closed`, async (t) => {
    const app = await transferPage(t, path, { clock: true });
    const tab = panel(app);
    if (name === "SOL")
      await eventually(async () => (await tab.getByTestId("payer-balance").innerText()) !== "Balance: –", "payer balance");
    else
      await eventually(
        async () => (await tab.getByRole("combobox", { name: "Token account" }).inputValue()) === "USDC",
        "account chosen",
      );
    const receiver = tab.getByRole("textbox", { name: "Public key" }).last();
    await receiver.fill(W2.public_key);
    const amount = tab.getByLabel(amountLabel);
    await amount.fill("1");
    const button = tab.getByRole("button", { name: "Transfer" });

    // Expired: nothing was executed, the same transfer may be sent again.
    await app.set(command, { error: `${command}: transaction ${SIGNATURE} expired before it landed; nothing was executed` });
    await button.click();
    await app.waitToast("expired before it landed");
    await wholeSignatureCopied(app, notice(app, "expired before it landed"));
    assert.equal(await amount.inputValue(), "1");
    await eventually(async () => await button.isEnabled(), "send offered again");

    const core = `${command}: transaction ${SIGNATURE} may still land: the endpoint could not be reached to confirm it; check its status before sending again`;
    await app.set(command, { error: core });
    await button.click();
    const unconfirmed = notice(app, "may still land");
    await unconfirmed.waitFor();
    assert.ok((await unconfirmed.innerText()).includes(title));
    assert.ok((await unconfirmed.innerText()).includes(core), "the core's whole text");
    await wholeSignatureCopied(app, unconfirmed);
    assert.equal(await amount.inputValue(), "", "amount cleared");
    await app.shot(`transfer-unconfirmed-${name}`);
    await app.page.clock.fastForward(60_000);
    assert.equal(await unconfirmed.count(), 1, "the notice stays");
    assert.ok(await button.isDisabled(), "no second send while the notice is open");
    await amount.fill("1");
    assert.ok(await button.isDisabled());

    // Leaving the page and coming back does not offer it again either.
    await app.navigate("/boxes");
    await app.page.getByRole("heading", { name: "Boxes" }).waitFor();
    await app.navigate(path);
    await panel(app).getByRole("button", { name: "Transfer" }).waitFor();
    assert.ok(await panel(app).getByRole("button", { name: "Transfer" }).isDisabled());

    await unconfirmed.locator(".mantine-Notification-closeButton").click();
    await eventually(
      async () => await panel(app).getByRole("button", { name: "Transfer" }).isEnabled(),
      "send offered after the notice was closed",
    );
    assert.equal((await app.calls(command)).length, 2);
  });
}

test("the page is headed Transfer and both tabs call the paying wallet Sender, in en, ar and hi", async (t) => {
  const cases = [
    { lang: "en", heading: "Transfer", sender: "Sender" },
    { lang: "ar", language: "العربية", heading: "التحويل", sender: "المرسل" },
    { lang: "hi", language: "हिन्दी", heading: "ट्रांसफ़र", sender: "प्रेषक" },
  ];
  for (const c of cases) {
    const app = await transferPage(t, "/transfer?senderWalletId=w1");
    if (c.language) {
      await app.page.getByTestId("language-menu").click();
      await app.page.getByRole("menuitem", { name: c.language }).click();
      await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === c.lang, `lang ${c.lang}`);
    }
    const bare = (x) => x.replace(/[\u2066-\u2069]/g, "").trim();
    await eventually(
      async () => bare(await app.page.getByRole("heading", { level: 2 }).innerText()) === c.heading,
      `${c.lang}: page heading`,
    );
    for (const tab of [sol(app), token(app)]) {
      if (!(await tab.isVisible())) await app.page.getByRole("tab", { name: "Token (SPL)" }).click();
      const titles = (await tab.getByRole("heading", { level: 4 }).allInnerTexts()).map(bare);
      assert.equal(titles[0], c.sender, `${c.lang}: ${titles.join(" / ")}`);
    }
    await app.page.getByRole("tab", { name: "SOL" }).click();
    await app.shot(`transfer-heading-${c.lang}`);
  }
});

test("SOL tab: an estimate that cannot be had says why, and the explanation goes with a quote", async (t) => {
  const app = await transferPage(t, "/transfer?senderWalletId=w1", {
    handlers: { get_sol_to_usdc_quote_cmd: { error: "quote: error sending request" } },
  });
  const tab = sol(app);
  const note = tab.getByTestId("estimate-unavailable");
  await note.waitFor();
  assert.equal(await note.innerText(), "No estimate: the SOL to USDC quote is not available right now.");
  assert.match(await estimate(app), /≈ –[\s\S]*≈ –/);
  await note.scrollIntoViewIfNeeded();
  await app.shot("transfer-estimate-unavailable");
  // An amount of which nothing can be asked shows the dash without the explanation.
  await tab.getByLabel("Amount (SOL)").fill("");
  await eventually(async () => (await note.count()) === 0, "no explanation without an amount");
  // A quote again: the figures, no explanation.
  await app.set("get_sol_to_usdc_quote_cmd", { value: 20 });
  await tab.getByLabel("Amount (SOL)").fill("0.2");
  await eventually(async () => (await estimate(app)).includes("≈ 20.00 USDC"), "estimate");
  assert.equal(await note.count(), 0);
  // Failing once more brings it back.
  await app.set("get_sol_to_usdc_quote_cmd", { error: "quote: 429" });
  await tab.getByLabel("Amount (SOL)").fill("0.3");
  await note.waitFor();

  for (const [lang, language, text] of [
    ["ar", "العربية", "لا يوجد تقدير"],
    ["hi", "हिन्दी", "कोई अनुमान नहीं"],
  ]) {
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: language }).click();
    await eventually(async () => (await note.innerText()).includes(text), `${lang}: explanation`);
    await note.scrollIntoViewIfNeeded();
    await app.shot(`transfer-estimate-unavailable-${lang}`);
  }
});

test("token tab: a frozen account shows its balance and mark, cannot be chosen, and when linked sends nothing", async (t) => {
  const FROZEN = {
    ...USDC,
    address: "AtaFrozen111111111111111111111111111111111",
    mint: "FrzMint1111111111111111111111111111111111111",
    token_symbol: "BONK",
    raw_balance: 7_000_000,
    decimals: 6,
    is_frozen: true,
  };
  const handlers = { get_accounts: { value: [USDC, FROZEN] } };
  const app = await transferPage(t, `/transfer?senderWalletId=w1&accountAddress=${USDC.address}`, { handlers });
  const tab = token(app);
  const select = tab.getByRole("combobox", { name: "Token account" });
  await eventually(async () => (await select.inputValue()) === "USDC", "account chosen");
  await select.click();
  const options = await app.page.getByRole("option").evaluateAll((els) =>
    els.map((o) => ({
      text: o.innerText.replace(/\s+/g, " ").trim(),
      disabled: o.hasAttribute("data-combobox-disabled") || o.getAttribute("aria-disabled") === "true",
    })),
  );
  assert.deepEqual(options, [
    { text: "USDC 2.500000", disabled: false },
    { text: "BONK 7.000000 Frozen", disabled: true },
  ]);
  await app.page.getByRole("option").filter({ hasText: "BONK" }).click({ force: true });
  assert.equal(await select.inputValue(), "USDC");
  assert.equal(await tab.getByTestId("token-frozen").count(), 0);
  await app.page.keyboard.press("Escape");

  // Reached through a link to the frozen account: it is shown, said to be frozen, and Transfer stays off.
  const linked = await transferPage(t, `/transfer?senderWalletId=w1&accountAddress=${FROZEN.address}`, { handlers });
  const frozenTab = token(linked);
  await eventually(
    async () => (await frozenTab.getByRole("combobox", { name: "Token account" }).inputValue()) === "BONK",
    "frozen account chosen",
  );
  assert.equal(await frozenTab.getByTestId("token-frozen").innerText(), "This account is frozen: no tokens can be sent from it.");
  await frozenTab.getByPlaceholder("Paste receiver wallet address").fill(W2.public_key);
  assert.ok(await frozenTab.getByRole("button", { name: "Transfer" }).isDisabled());
  await linked.shot("transfer-token-frozen");
  assert.equal((await linked.calls("account_transfer_tokens")).length, 0);
});
