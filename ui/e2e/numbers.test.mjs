// One number format per language: cards, balances, fees and estimates write numbers the way the
// amount fields read them, and a language switch rewrites every number with its labels.
import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const W1 = {
  id: "w1",
  box_id: "b1",
  box_title: "Savings",
  title: "Main",
  description: "",
  public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
  key_scheme: "solana_ed25519",
};
const TO = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
const ACCOUNT = {
  owner: W1.public_key,
  address: "AtaGld11111111111111111111111111111111111111",
  mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
  token_symbol: "GLD",
  balance: 227089.5,
  raw_balance: 22_708_950,
  decimals: 2,
  is_frozen: false,
  program: "classic",
};
const HANDLERS = {
  wallet_list_for_box: { value: [W1] },
  wallet_list_with_box: { value: [W1] },
  wallet_list_with_box_and_secret: { value: [W1] },
  get_sol_balance_cmd: { value: 1.5 },
  get_sol_to_usdc_quote_cmd: { value: 1234.5 },
  get_accounts: { value: [ACCOUNT] },
  mints_load_with_supply: { value: [{ id: "m1", symbol: "GLD", address: ACCOUNT.mint, decimals: 2, supply: 262_083_750 }] },
};

const text = (locator) => locator.innerText();

// Per language: token balance, mint supply, wallet balance, payer balance, USDC estimate and what
// the recipient of 0.5 SOL receives.
const FORMS = {
  en: ["227k89.5", "2M620k837.5", "1.500000000", "Balance: 1.500000 SOL", "≈ 1,234.50 USDC", "0.49985 SOL"],
  de: ["227k89,5", "2M620k837,5", "1,500000000", "Guthaben: 1,500000 SOL", "≈ 1.234,50 USDC", "0,49985 SOL"],
  ja: ["227k89.5", "2M620k837.5", "1.500000000", "残高：1.500000 SOL", "≈ 1,234.50 USDC", "0.49985 SOL"],
  fr: ["227k89,5", "2M620k837,5", "1,500000000", "Solde\u00a0: 1,500000 SOL", "≈ 1\u202f234,50 USDC", "0,49985 SOL"],
};
const MENU = { en: "English", de: "Deutsch", ja: "日本語", fr: "Français" };
const TYPED = { en: "0.5", de: "0,5", ja: "0.5", fr: "0,5" };

for (const [lang, [token, supply, wallet, payer, usdc, received]] of Object.entries(FORMS)) {
  test(`in ${lang} every screen writes numbers in one format, the one its amount fields read`, async (t) => {
    const app = await openApp(t, {
      store: STORED_DB,
      path: "/boxes/b1/wallets/w1/accounts?title=Main",
      handlers: HANDLERS,
    });
    await app.signIn();
    const page = app.page;
    await page.getByTestId("language-menu").click();
    await page.getByRole("menuitem", { name: MENU[lang] }).click();
    await eventually(async () => (await text(page.getByTestId("language-menu"))).includes(MENU[lang]), lang);
    await eventually(async () => (await text(page.getByTestId("account-balance"))).includes(token), `token ${token}`);

    await app.navigate("/mints");
    await eventually(async () => (await text(page.getByTestId("mint-supply"))).includes(supply), `supply ${supply}`);

    await app.navigate("/boxes/b1/wallets?title=Savings");
    await eventually(async () => (await text(page.getByTestId("wallet-balance"))).includes(wallet), `wallet ${wallet}`);

    await app.navigate("/transfer?senderWalletId=w1");
    const tab = page.getByTestId("sol-tab");
    await eventually(async () => (await text(tab.getByTestId("payer-balance"))) === payer, `payer ${payer}`);
    await tab.locator("input[inputmode=decimal]").fill(TYPED[lang]);
    await eventually(async () => (await text(tab.getByTestId("estimate"))).includes(usdc), `estimate ${usdc}`);
    await eventually(async () => (await text(tab.getByTestId("sol-breakdown"))).includes(received), `received ${received}`);
    await tab.getByPlaceholder(/./).first().fill(TO);
    await tab.getByRole("button").last().scrollIntoViewIfNeeded();
    await app.shot(`numbers-${lang}-transfer`);
  });
}

test("a language switch writes the payer balance in the new language's marks in the same frame as its label", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/transfer?senderWalletId=w1", handlers: HANDLERS });
  await app.signIn();
  const balance = app.page.getByTestId("payer-balance");
  await eventually(async () => (await text(balance)) === FORMS.en[3], "English balance");
  // Every text the balance takes from here on, as drawn frame by frame.
  await app.page.evaluate(() => {
    const el = document.querySelector('[data-testid="payer-balance"]');
    window.__seen = [];
    const record = () => window.__seen.push(el.textContent);
    new MutationObserver(record).observe(el, { subtree: true, childList: true, characterData: true });
    const frame = () => {
      record();
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  for (const [entry, lang] of [
    ["Deutsch", "de"],
    ["Français", "fr"],
    ["English", "en"],
  ]) {
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: entry }).click();
    await eventually(async () => (await text(balance)) === FORMS[lang][3], `${lang} balance`);
  }
  const seen = [...new Set(await app.page.evaluate(() => window.__seen))];
  const allowed = new Set(Object.values(FORMS).map((f) => f[3]));
  assert.deepEqual(
    seen.filter((s) => !allowed.has(s)),
    [],
    "a label beside another language's number",
  );
});
