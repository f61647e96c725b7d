// Amounts, addresses and counts beside right-to-left labels: read from where the browser drew
// each character, the value stands whole, left to right, on one side of its label.
import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const OWNER = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const ACCOUNT = {
  owner: OWNER,
  address: "AtaGld11111111111111111111111111111111111111",
  mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
  token_symbol: "GLD",
  balance: 227089,
  raw_balance: 22_708_900,
  decimals: 2,
  is_frozen: false,
  program: "classic",
};
const HANDLERS = {
  get_accounts: { value: [ACCOUNT] },
  mints_load_with_supply: { value: [{ id: "m1", symbol: "GLD", address: ACCOUNT.mint, decimals: 2, supply: 262_083_700 }] },
};

/** How the characters of `value` in the element were drawn (see tests/window/bidi.test.mjs). */
const drawn = (page, selector, value) =>
  page.evaluate(
    ([sel, want]) => {
      const el = document.querySelector(sel);
      if (!el) return null;
      const chars = [];
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode())
        for (let i = 0; i < n.textContent.length; i++) chars.push({ node: n, i, c: n.textContent[i] });
      const text = chars.map((x) => x.c).join("");
      const at = text.indexOf(want);
      if (at < 0) return { text, found: false };
      const left = ({ node, i }) => {
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        const box = r.getBoundingClientRect();
        return box.left + box.width / 2;
      };
      const lefts = chars.slice(at, at + want.length).map(left);
      const rtl = chars.filter((x) => /[\u0590-\u08ff]/.test(x.c)).map(left);
      return {
        text,
        found: true,
        inOrder: lefts.every((x, k) => k === 0 || x > lefts[k - 1]),
        apart: rtl.every((x) => x < Math.min(...lefts)),
      };
    },
    [selector, value],
  );

async function readsWhole(page, selector, value) {
  let last = null;
  await eventually(async () => (last = await drawn(page, selector, value))?.found === true, `"${value}" in ${selector}`);
  assert.ok(last.inOrder && last.apart, `${selector}: "${value}" drawn apart from its order: ${JSON.stringify(last)}`);
}

for (const [code, entry] of [
  ["ar", "العربية"],
  ["he", "עברית"],
]) {
  test(`in ${code} the values beside the labels of the account and mint cards read whole`, async (t) => {
    const app = await openApp(t, { store: STORED_DB, path: "/boxes/b1/wallets/w1/accounts?title=Main", handlers: HANDLERS });
    await app.signIn();
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: entry }).click();
    await eventually(async () => (await app.page.getByTestId("language-menu").innerText()).includes(entry), "language chosen");
    const card = '[data-testid="account-card"]';
    await readsWhole(app.page, `${card} [data-testid="account-balance"]`, "227k89");
    await readsWhole(app.page, `${card} [data-testid="account-owner"]`, "9xQe…VFin");
    await readsWhole(app.page, `${card} [data-testid="account-address"]`, "AtaGld…111111");
    await app.shot(`bidi-${code}-accounts`);
    await app.navigate("/mints");
    await readsWhole(app.page, '[data-testid="mint-card"] [data-testid="mint-supply"]', "2M620k837");
    await app.shot(`bidi-${code}-mints`);
  });
}
