// Payments that may still move money: the pending list on every page, the question before another
// transfer from the same wallet, settled rows as notices, and what the transfer tabs show first.
import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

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
const TO = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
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
const SIGNATURE = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

const row = (over = {}) => ({
  tx_id: SIGNATURE,
  watched_address: W1.public_key,
  mint: "SOL",
  symbol: "SOL",
  network: "solana",
  direction: "out",
  status: "pending",
  amount: 400_000_000,
  network_fee: 0,
  provider_fee: 150000,
  native_fee_symbol: "SOL",
  token_decimals: 9,
  from_address: W1.public_key,
  to_address: TO,
  timestamp: 1700000000,
  created_at: 1700000000,
  slot: null,
  confirmations: null,
  block_height: null,
  internal: false,
  raw_data: null,
  note: null,
  cluster: "devnet",
  ...over,
});

async function transferApp(t, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path: options.path ?? "/transfer?senderWalletId=w1",
    handlers: {
      wallet_list_with_box_and_secret: { value: [W1, W2] },
      wallet_list_with_box: { value: [W1, W2] },
      get_sol_balance_cmd: {
        byArg: { key: "pubkey", values: { [W1.public_key]: { value: 1.5 }, [W2.public_key]: { value: 1 } }, fallback: 0 },
      },
      get_sol_to_usdc_quote_cmd: { value: 3 },
      get_accounts: { byArg: { key: "walletId", values: { w1: { value: [USDC] } }, fallback: [] } },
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
const notice = (app, text) => app.page.locator(".mantine-Notification-root").filter({ hasText: text });
const errorOf = (input) =>
  input.evaluate(
    (el) => el.closest(".mantine-InputWrapper-root")?.querySelector(".mantine-InputWrapper-error")?.textContent ?? null,
  );
const payerReady = (app) =>
  eventually(async () => (await sol(app).getByTestId("payer-balance").innerText()) === "Balance: 1.500000 SOL", "payer");

async function fillSol(app, receiver, amount) {
  await sol(app).getByPlaceholder("Enter address").fill(receiver);
  await sol(app).getByLabel("Amount (SOL)").fill(amount);
}

test("a send left running survives leaving the page; its pending row asks before another", async (t) => {
  const app = await transferApp(t);
  await payerReady(app);
  await fillSol(app, W2.public_key, "0.4");
  await app.defer("transfer_sol_to_sol");
  await sol(app).getByRole("button", { name: "Transfer" }).click();
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("transfer_sol_to_sol"))) === 1, "sent");

  // Away and back while the core still works: the form is not idle.
  await app.navigate("/boxes");
  await app.page.getByRole("heading", { name: "Boxes" }).waitFor();
  await app.navigate("/transfer?senderWalletId=w1");
  await payerReady(app);
  const button = sol(app).getByRole("button", { name: "Transfer" });
  assert.ok(await button.isDisabled(), "no second send while the first runs");
  assert.ok(await sol(app).getByLabel("Amount (SOL)").isDisabled());
  await app.shot("payments-running-after-return");

  // The core has written the pending row; the answer is lost.
  await app.set("transaction_settle_pending", { value: { pending: [row({ to_address: W2.public_key })], settled: [] } });
  await app.reject("transfer_sol_to_sol", `transfer_sol_to_sol: transaction ${SIGNATURE} may still land: timed out`);
  const unconfirmed = notice(app, "may still land");
  await unconfirmed.waitFor();
  await app.page.getByTestId("pending-payments").getByText("1 payment pending").waitFor();
  await unconfirmed.locator(".mantine-Notification-closeButton").click();
  await eventually(async () => await button.isEnabled(), "form usable again");

  await fillSol(app, W2.public_key, "0.2");
  await button.click();
  const ask = app.page.getByRole("dialog", { name: "Payment still pending" });
  await ask.getByText("A payment of 0.4 SOL to 4Nd… from this wallet is still pending. Send another?").waitFor();
  await app.shot("payments-ask");
  await ask.getByRole("button", { name: "Cancel" }).click();
  await eventually(async () => (await ask.count()) === 0, "question closed");
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 1, "Cancel sends nothing");
});

test("a pending row from the database shows on every page, with its signature to copy, and asks before SOL and token transfers", async (t) => {
  const app = await transferApp(t, {
    path: "/boxes",
    handlers: { transaction_settle_pending: { value: { pending: [row()], settled: [] } } },
  });
  const indicator = app.page.getByTestId("pending-payments");
  await indicator.getByText("1 payment pending").waitFor();
  await indicator.click();
  const list = app.page.getByTestId("pending-list");
  await list.getByText("Pending payments").waitFor();
  assert.ok((await list.innerText()).includes(SIGNATURE));
  assert.ok((await list.innerText()).includes("0.4 SOL → 7xK…"));
  await app.shot("payments-pending-list");
  await list.getByRole("button", { name: "Copy signature" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === SIGNATURE, "signature copied");
  await app.page.keyboard.press("Escape");

  await app.navigate("/transfer?senderWalletId=w1");
  await payerReady(app);
  await indicator.getByText("1 payment pending").waitFor();
  await fillSol(app, W2.public_key, "0.1");
  await sol(app).getByRole("button", { name: "Transfer" }).click();
  const ask = app.page.getByRole("dialog", { name: "Payment still pending" });
  await ask.getByText("A payment of 0.4 SOL to 7xK… from this wallet is still pending. Send another?").waitFor();
  await ask.getByRole("button", { name: "Cancel" }).click();
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 0);

  // The token tab from the same wallet asks too; "Send another" sends.
  await app.page.getByRole("tab", { name: "Token (SPL)" }).click();
  await token(app).getByRole("combobox", { name: "Token account" }).click();
  await app.page.getByRole("option", { name: /^USDC\b/ }).click();
  await token(app).getByPlaceholder("Paste receiver wallet address").fill(W2.public_key);
  await token(app).getByLabel("Token amount").fill("1");
  await token(app).getByRole("button", { name: "Transfer" }).click();
  await ask.getByText("A payment of 0.4 SOL to 7xK… from this wallet is still pending. Send another?").waitFor();
  await ask.getByRole("button", { name: "Send another" }).click();
  await eventually(async () => (await app.calls("account_transfer_tokens")).length === 1, "token transfer sent");

  // Another wallet has nothing pending: no question.
  await app.page.getByRole("tab", { name: "SOL" }).click();
  await sol(app).getByRole("combobox", { name: "Select wallet" }).first().click();
  await app.page.getByRole("option", { name: "Bot", exact: true }).click();
  await fillSol(app, TO, "0.1");
  await sol(app).getByRole("button", { name: "Transfer" }).click();
  await eventually(async () => (await app.calls("transfer_sol_to_sol")).length === 1, "sent without asking");
  assert.equal(await ask.count(), 0);
});

test("settled rows become notices of their outcome and leave the pending list", async (t) => {
  const failed = row({ tx_id: "3".repeat(64), status: "failed", raw_data: '{"error":"insufficient funds for rent"}' });
  const app = await transferApp(t, {
    path: "/boxes",
    handlers: {
      transaction_settle_pending: {
        sequence: [
          { value: { pending: [row(), row({ tx_id: "3".repeat(64) })], settled: [] } },
          { value: { pending: [], settled: [row({ status: "success" }), failed] } },
          { value: { pending: [], settled: [] } },
        ],
      },
    },
  });
  await app.page.getByTestId("pending-payments").getByText("2 payments pending").waitFor();
  // The next poll comes by itself a few seconds later.
  const landed = notice(app, "Payment confirmed");
  await landed.waitFor();
  assert.ok((await landed.innerText()).includes(`0.4 SOL to 7xK… has landed. Signature: ${SIGNATURE}`));
  const refused = notice(app, "Payment failed");
  await refused.waitFor();
  assert.ok((await refused.innerText()).includes("landed with an error: insufficient funds for rent"));
  await eventually(async () => (await app.page.getByTestId("pending-payments").count()) === 0, "nothing pending");
  await app.shot("payments-settled");
});

test("six transfers in a row: every outcome is on screen", async (t) => {
  const app = await transferApp(t, {
    handlers: {
      transfer_sol_to_sol: {
        sequence: [
          { value: { signature: "SIGA" } },
          { value: { signature: "SIGB" } },
          { value: { signature: "SIGC" } },
          { value: { signature: "SIGD" } },
          { value: { signature: "SIGE" } },
          { error: "insufficient lamports 10, need 400150000" },
        ],
      },
    },
  });
  await payerReady(app);
  await sol(app).getByPlaceholder("Enter address").fill(W2.public_key);
  const amount = sol(app).getByLabel("Amount (SOL)");
  const button = sol(app).getByRole("button", { name: "Transfer" });
  for (let i = 1; i <= 6; i++) {
    await eventually(async () => await button.isEnabled(), `form ready ${i}`);
    await amount.fill("0.01");
    await button.click();
    await eventually(async () => (await app.calls("transfer_sol_to_sol")).length === i, `transfer ${i}`);
    await eventually(async () => (await amount.inputValue()) === "" || i === 6, `amount cleared ${i}`);
  }
  await notice(app, "insufficient lamports").waitFor();
  await notice(app, "SIGE").waitFor();
  // A notice making room leaves through an animation; wait until it has gone.
  await eventually(async () => (await app.toasts()).length <= 5, "at most five notices");
  assert.equal(await app.page.locator(".mantine-Notifications-root").getByText("SIGA").count(), 0, "the oldest made room");
  await app.shot("payments-six-outcomes");
});

test("SOL tab: what the recipient receives, the fees, and an amount of which nothing arrives", async (t) => {
  const app = await transferApp(t);
  await payerReady(app);
  await fillSol(app, W2.public_key, "0.4");
  const breakdown = sol(app).getByTestId("sol-breakdown");
  await breakdown.waitFor();
  assert.equal(
    (await breakdown.innerText()).replace(/\s+/g, " "),
    "Recipient receives 0.39985 SOL Provider fee 0.00015 SOL Network fee 0.000005 SOL",
  );
  assert.equal(await sol(app).getByTestId("amount-understood").innerText(), "Read as 0.4 SOL");
  await app.shot("payments-sol-breakdown");
  const amount = sol(app).getByLabel("Amount (SOL)");
  for (const [text, error] of [
    ["0.00015", "The recipient would receive nothing: the amount must be above the provider fee."],
    ["0.0001500001", "Too many decimals: at most 9."],
  ]) {
    await amount.fill(text);
    assert.equal(await errorOf(amount), error, text);
    assert.equal(await breakdown.count(), 0);
    await sol(app).getByRole("button", { name: "Transfer" }).click();
    assert.equal(await errorOf(amount), error, text);
  }
  await amount.fill("0.000150001");
  assert.equal(await errorOf(amount), null);
  assert.ok((await breakdown.innerText()).includes("0.000000001 SOL"));
  assert.equal((await app.calls("transfer_sol_to_sol")).length, 0);
});

test("token tab: a recipient without a token account gets one, at the sender's rent; a refused recipient blocks sending", async (t) => {
  const TOKEN_ACCOUNT = "AtaReceiver22222222222222222222222222222222";
  const app = await transferApp(t, {
    path: `/transfer?senderWalletId=w1&accountAddress=${USDC.address}`,
    handlers: {
      transfer_check_recipient: {
        byArg: {
          key: "recipient",
          values: {
            [W2.public_key]: { value: { exists: true, tokenAccountExists: false, tokenAccountRent: 2039280 } },
            [TOKEN_ACCOUNT]: { error: `this is a token account; its owner is ${W2.public_key}` },
          },
          fallback: { exists: false, tokenAccountExists: true, tokenAccountRent: null },
        },
      },
    },
  });
  const tab = token(app);
  await eventually(async () => (await tab.getByRole("combobox", { name: "Token account" }).inputValue()) === "USDC", "account");
  const receiver = tab.getByPlaceholder("Paste receiver wallet address");
  const button = tab.getByRole("button", { name: "Transfer" });
  await receiver.fill(W2.public_key);
  const note = tab.getByTestId("rent-note");
  await note.waitFor();
  assert.equal(
    await note.innerText(),
    "The recipient has no account for this token yet: one will be created, and you pay its rent of 0.00203928 SOL.",
  );
  const asked = (await app.calls("transfer_check_recipient")).at(-1).args;
  assert.deepEqual(asked, { recipient: W2.public_key, mint: USDC.mint, program: "2022" });
  await app.shot("payments-rent-note");

  await receiver.fill(TOKEN_ACCOUNT);
  await eventually(
    async () => (await errorOf(receiver)) === `this is a token account; its owner is ${W2.public_key}`,
    "refusal at the field",
  );
  assert.equal(await note.count(), 0);
  assert.ok(await button.isDisabled(), "no send to a refused recipient");
  await app.shot("payments-refused-recipient");

  await receiver.fill(TO);
  await eventually(async () => await button.isEnabled(), "a recipient that is fine");
  assert.equal(await errorOf(receiver), null);
  assert.equal(await note.count(), 0);

  // The SOL tab asks too, without a mint, and shows a refusal the same way.
  await app.set("transfer_check_recipient", { error: "no one can sign for this address: it is a mint" });
  await app.page.getByRole("tab", { name: "SOL" }).click();
  await payerReady(app);
  await sol(app).getByPlaceholder("Enter address").fill(USDC.mint);
  const solReceiver = sol(app).getByPlaceholder("Enter address");
  await eventually(async () => (await errorOf(solReceiver)) === "no one can sign for this address: it is a mint", "SOL refusal");
  assert.ok(await sol(app).getByRole("button", { name: "Transfer" }).isDisabled());
  assert.deepEqual((await app.calls("transfer_check_recipient")).at(-1).args, { recipient: USDC.mint });
});

for (const [language, menu, placeholder, typed, understood, amountSol, grouped, groupedError, balance] of [
  [
    "de",
    "Deutsch",
    "Adresse eingeben",
    "0,5",
    "Gelesen als 0,5 SOL",
    0.5,
    "1.500",
    "Der Betrag übersteigt das aktuelle Guthaben.",
    "Guthaben: 1,500000 SOL",
  ],
  [
    "ar",
    "العربية",
    "\u2067أدخل العنوان\u2069",
    "0.5",
    "\u2067القيمة المقروءة: \u20660.5 SOL\u2069\u2069",
    0.5,
    "1,500",
    "\u2067المبلغ يتجاوز الرصيد الحالي.\u2069",
    "الرصيد: 1.500000 SOL",
  ],
  ["hi", "हिन्दी", "पता डालें", "0.5", "पढ़ा गया मान: 0.5 SOL", 0.5, "1,00,000", "राशि मौजूदा बैलेंस से अधिक है।", "बैलेंस: 1.500000 SOL"],
]) {
  test(`amounts in ${language}: the language's own marks, the value understood beside the field`, async (t) => {
    const app = await transferApp(t);
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: menu }).click();
    await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === language, language);
    await eventually(async () => (await sol(app).getByTestId("payer-balance").innerText()) === balance, "payer");
    const amount = sol(app).locator("input[inputmode=decimal]");
    await sol(app).getByPlaceholder(placeholder).fill(W2.public_key);
    await amount.fill(typed);
    const shown = sol(app).getByTestId("amount-understood");
    await shown.waitFor();
    assert.equal(await shown.innerText(), understood);
    await sol(app).getByRole("button").last().scrollIntoViewIfNeeded();
    await app.shot(`payments-amount-${language}`);
    await amount.fill(grouped);
    await eventually(async () => (await errorOf(amount)) !== null, "1500 exceeds the balance");
    if (groupedError) assert.equal(await errorOf(amount), groupedError);
    await amount.fill(typed);
    await sol(app).getByRole("button").last().click();
    await eventually(async () => (await app.calls("transfer_sol_to_sol")).length === 1, "sent");
    assert.equal((await app.calls("transfer_sol_to_sol"))[0].args.amountSol, amountSol);
  });
}
