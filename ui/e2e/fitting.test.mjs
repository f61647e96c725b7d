// Texts and controls kept whole in narrow windows, and notices kept off the open drawers.
import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const OWNER = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const ACCOUNT = {
  owner: OWNER,
  address: "AtaUsdc1111111111111111111111111111111111111",
  mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
  token_symbol: "USDC",
  balance: 2.5,
  raw_balance: 2_500_000,
  decimals: 6,
  is_frozen: false,
  program: "classic",
};
const HANDLERS = {
  wallet_box_list: { value: [{ id: "b1", title: "Everyday", description: "" }] },
  get_accounts: { value: [ACCOUNT] },
  mints_load_with_supply: { value: [{ id: "m1", symbol: "USDC", address: ACCOUNT.mint, decimals: 6, supply: 1000 }] },
  "plugin:updater|check": { value: { version: "2026.2.0", currentVersion: "2026.1.13", body: "" } },
};

/**
 * What is wrong with the controls and headings matching `selector`: a text cut by its box, a part
 * outside the window, or a centre that a click would not reach (another element lies on it).
 */
const faults = (page, selector) =>
  page.evaluate((sel) => {
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      if (!el.getClientRects().length) continue;
      const name = el.getAttribute("aria-label") || el.textContent.trim();
      const r = el.getBoundingClientRect();
      if (el.scrollWidth > el.clientWidth + 1) out.push(`${name}: cut`);
      if (r.left < 0 || r.top < 0 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
        out.push(`${name}: outside the window`);
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) out.push(`${name}: covered`);
    }
    return out;
  }, selector);

const HEADER = "header button, header .mantine-Select-input, [data-page-header] button, [data-page-header] h2";

for (const [width, path, heading] of [
  [500, "/mints", "Mints"],
  [500, "/boxes", "Boxes"],
  [
    700,
    "/boxes/b1/wallets/w1/accounts?title=Everyday%20spending%20wallet",
    "Token Accounts for Wallet (Everyday spending wallet)",
  ],
  [
    500,
    "/boxes/b1/wallets/w1/accounts?title=Everyday%20spending%20wallet",
    "Token Accounts for Wallet (Everyday spending wallet)",
  ],
]) {
  test(`at ${width} px the title bar and the header of ${path.split("?")[0]} keep every text and action whole`, async (t) => {
    const app = await openApp(t, { store: STORED_DB, path, handlers: HANDLERS, viewport: { width, height: 800 } });
    await app.signIn();
    await app.page.getByRole("heading", { name: heading, exact: true }).waitFor();
    // The sign-in notices close by themselves; the update notice stays until closed.
    await eventually(async () => (await app.toasts()).length === 1, "only the update notice left");
    assert.deepEqual(await faults(app.page, HEADER), []);
    await app.shot(`fitting-${width}${path.split("?")[0].replaceAll("/", "-")}`);
  });
}

test("the update notice stays beside the settings drawer, or behind it in a narrow window", async (t) => {
  for (const width of [2048, 700]) {
    const app = await openApp(t, { store: STORED_DB, path: "/boxes", handlers: HANDLERS, viewport: { width, height: 900 } });
    await app.signIn();
    await app.page.getByText("Update available").waitFor();
    await app.page.getByRole("button", { name: "Open settings" }).click();
    const drawer = app.page.getByRole("dialog", { name: "Settings" });
    await drawer.getByRole("button", { name: "Run sync" }).waitFor();
    await eventually(
      async () => (await faults(app.page, '[role="dialog"] button, [role="dialog"] [role="tab"]')).length === 0,
      "drawer controls free",
    );
    if (width === 2048) {
      const [notice, panel] = await Promise.all(
        [app.page.locator(".mantine-Notification-root", { hasText: "Update available" }), drawer].map((l) =>
          l.evaluate((e) => JSON.parse(JSON.stringify(e.getBoundingClientRect()))),
        ),
      );
      assert.ok(notice.right <= panel.left, "the notice stands left of the drawer, in view");
    }
    await drawer.getByRole("tab", { name: "Version" }).click();
    await drawer.getByRole("tab", { name: "Version", selected: true }).waitFor();
    await app.shot(`fitting-settings-${width}`);
  }
});

test("the account panel shows each address whole", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/boxes/b1/wallets/w1/accounts?title=Main", handlers: HANDLERS });
  await app.signIn();
  await app.page.getByTestId("record-grid").locator("button").nth(2).click();
  const panel = app.page.getByTestId("account-dialog");
  for (const [label, value] of [
    ["ATA", ACCOUNT.address],
    ["Mint", ACCOUNT.mint],
    ["Owner", ACCOUNT.owner],
  ]) {
    const field = panel.getByLabel(label, { exact: true });
    assert.equal(await field.inputValue(), value);
    const fits = await field.evaluate((el) => el.scrollWidth <= el.clientWidth && el.scrollHeight <= el.clientHeight + 1);
    assert.ok(fits, `${label} shows the whole address`);
  }
  await app.shot("fitting-account-panel");
});

test("the language menu's entries stay in view and free while the update notice is up", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/boxes", handlers: HANDLERS, viewport: { width: 2048, height: 1080 } });
  await app.signIn();
  await app.page.getByText("Update available").waitFor();
  await app.page.getByTestId("language-menu").click();
  await eventually(async () => (await app.page.getByRole("menuitem").count()) === 15, "15 entries");
  await eventually(async () => (await faults(app.page, '[role="menuitem"]')).length === 0, "every entry in view and free").catch(
    async (e) => {
      console.log(JSON.stringify(await faults(app.page, '[role="menuitem"]')));
      await app.shot("fitting-language-menu-fault");
      throw e;
    },
  );
  await app.page.getByRole("menuitem", { name: "日本語" }).click();
  await eventually(async () => (await app.page.getByTestId("language-menu").innerText()).includes("日本語"), "Japanese chosen");
  await app.shot("fitting-language-menu");
});
