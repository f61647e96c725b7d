import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

// Texts from the register and the database that try to pass for others.
const OVERRIDE = "Savings \u202Egnp.exe";
const MINTS = [
  {
    id: "m1",
    symbol: "USDC",
    address: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
    decimals: 6,
    supply: null,
    lookalike: true,
  },
  {
    id: "m2",
    symbol: "USD\u0421",
    address: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
    decimals: 6,
    supply: null,
    lookalike: true,
  },
  {
    id: "m3",
    symbol: "\u202EKNOB",
    address: "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T",
    decimals: 5,
    supply: null,
    lookalike: false,
  },
];
const WALLET = {
  id: "w1",
  box_id: "b1",
  public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
  key_scheme: "solana_ed25519",
  title: "Ma\u200Bin",
  description: "left \u202Ethgir",
};

/** Each drawn character of the element's text with its box's left edge, in reading order. */
const drawn = (locator) =>
  locator.evaluate((root) => {
    const out = [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode())
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const r = range.getBoundingClientRect();
        if (r.width > 0 && node.data[i] !== " ") out.push({ ch: node.data[i], x: r.left });
      }
    return out;
  });

test("mint cards mark look-alike symbols and show what draws nothing", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/mints", handlers: { mints_load_with_supply: { value: MINTS } } });
  await app.signIn();
  const cards = app.page.getByTestId("mint-card");
  await eventually(async () => (await cards.count()) === 3, "mint cards");
  const seen = await cards.evaluateAll((els) =>
    els.map((e) => [e.querySelector("h5").textContent, e.querySelector('[data-testid="mint-lookalike"]')?.textContent ?? null]),
  );
  assert.deepEqual(seen, [
    ["USDC", "Looks like another mint"],
    ["USD\u0421", "Looks like another mint"],
    ["<U+202E>KNOB", null],
  ]);
  assert.equal(await cards.locator("h5 bdi").count(), 3, "every symbol isolated");
  await app.shot("user-texts-mints");
});

test("a title's override stays inside the heading, in every script; invisible characters show", async (t) => {
  const app = await openApp(t, {
    store: STORED_DB,
    path: `/boxes/b1/wallets?title=${encodeURIComponent(OVERRIDE)}`,
    handlers: { wallet_list_for_box: { value: [WALLET] }, get_sol_balance_cmd: { value: 1 } },
  });
  await app.signIn();
  const heading = app.page.locator("[data-page-header] h2");
  await eventually(async () => (await heading.innerText()).includes("("), "heading");
  const chars = await drawn(heading);
  assert.equal(chars.map((c) => c.ch).join(""), "Walletsforbox(Savings<U+202E>gnp.exe)");
  for (let i = 1; i < chars.length; i++)
    assert.ok(chars[i].x > chars[i - 1].x, `"${chars[i].ch}" drawn after "${chars[i - 1].ch}"`);
  const card = app.page.getByTestId("wallet-card");
  assert.equal(await card.locator("h5").innerText(), "Ma<U+200B>in");
  assert.ok((await card.innerText()).includes("left <U+202E>thgir"));
  await app.shot("user-texts-heading-en");

  // In a right-to-left and an Indic translation the title is one isolated run where the translation puts it.
  for (const [label, name] of [
    ["العربية", "ar"],
    ["हिन्दी", "hi"],
  ]) {
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: label }).click();
    await eventually(async () => (await app.page.getByTestId("language-menu").innerText()).includes(label), `${name} chosen`);
    await eventually(async () => !(await heading.innerText()).includes("Wallets for box"), `${name} heading`);
    const bdi = heading.locator("bdi");
    assert.equal(await bdi.count(), 1);
    assert.equal(await bdi.textContent(), "Savings <U+202E>gnp.exe");
    const title = await drawn(bdi);
    for (let i = 1; i < title.length; i++) assert.ok(title[i].x > title[i - 1].x, `${name}: the title reads left to right`);
    await app.shot(`user-texts-heading-${name}`);
  }
});
