import { test } from "node:test";
import { eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const UPDATE = { version: "2026.2.0", currentVersion: "2026.1.13", date: "2026-02-01", body: "Faster sync." };
const WALLETS = [1, 2, 3, 4].map((n) => ({
  id: `w${n}`,
  box_id: "b1",
  public_key: `${n}`.repeat(4) + "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9Pu",
  key_scheme: "solana_ed25519",
  title: `Wallet ${n}`,
  description: "",
}));
const MINTS = [1, 2, 3].map((n) => ({
  id: `m${n}`,
  symbol: `TK${n}`,
  address: `${n}`.repeat(6) + "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v".slice(6),
  decimals: 6,
  supply: 1_000_000 * n,
}));

/**
 * The controls of the page (in its scrolling area, as far as that shows them) that a notice that
 * stays covers: none may be.
 */
const coveredControls = (app) =>
  app.page.evaluate(() => {
    const content = document.querySelector('[data-testid="content"]').getBoundingClientRect();
    const notices = [...document.querySelectorAll(".mantine-Notification-root")].map((n) => n.getBoundingClientRect());
    const out = [];
    for (const el of document.querySelectorAll('[data-testid="content"] :is(button, input, a, [role="button"], textarea)')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.bottom <= content.top || r.top >= content.bottom) continue;
      const visible = {
        top: Math.max(r.top, content.top),
        bottom: Math.min(r.bottom, content.bottom),
        left: r.left,
        right: r.right,
      };
      if (
        notices.some((n) => visible.left < n.right && n.left < visible.right && visible.top < n.bottom && n.top < visible.bottom)
      )
        out.push(el.getAttribute("aria-label") || el.textContent.trim() || el.tagName);
    }
    return { notices: notices.length, out };
  });

const scrollToEnd = (app) =>
  app.page.evaluate(() => {
    const main = document.querySelector('[data-testid="content"]');
    main.scrollTop = main.scrollHeight;
  });

for (const viewport of [
  { width: 800, height: 600 },
  { width: 500, height: 700 },
]) {
  test(`a notice that stays covers no control of the page at ${viewport.width}×${viewport.height}`, async (t) => {
    const app = await openApp(t, {
      store: STORED_DB,
      viewport,
      path: "/boxes/b1/wallets?title=Savings",
      handlers: {
        "plugin:updater|check": { value: UPDATE },
        wallet_list_for_box: { value: WALLETS },
        get_sol_balance_cmd: { value: 1.5 },
        mints_load_with_supply: { value: MINTS },
      },
    });
    await app.signIn();
    await app.page.getByText("Update available").waitFor();
    await eventually(async () => (await app.page.getByTestId("wallet-card").count()) === 4, "four cards");
    // The notices of the sign-in close on their own; the update notice stays.
    await eventually(async () => (await app.toasts()).length === 1, "only the staying notice");
    const clear = async (page) => {
      for (const end of [false, true]) {
        if (end) await scrollToEnd(app);
        let last = null;
        await eventually(
          async () => {
            last = await coveredControls(app);
            return last.notices === 1 && last.out.length === 0;
          },
          `${page}${end ? " scrolled to its end" : ""}`,
        ).catch((e) => {
          throw new Error(`${e.message}: ${JSON.stringify(last)}`);
        });
      }
      await app.shot(`notice-staying-${page}-${viewport.width}`);
    };
    await clear("wallets");
    await app.navigate("/mints");
    await eventually(async () => (await app.page.getByTestId("mint-card").count()) === 3, "three mint cards");
    await clear("mints");

    // Closed, it gives the room back.
    await app.page
      .locator(".mantine-Notification-root", { hasText: "Update available" })
      .locator(".mantine-Notification-closeButton")
      .click();
    await eventually(
      async () =>
        (await app.page.evaluate(() => getComputedStyle(document.querySelector('[data-testid="content"]')).marginBottom)) ===
        "0px",
      "room given back",
    );
  });
}
