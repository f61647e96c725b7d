// What a new user ran into on the existing screens: a stale key message, the seed panel's copy
// button under its close button, and notifications that took the clicks of a page's header row.
import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const box = (el) => el.evaluate((e) => JSON.parse(JSON.stringify(e.getBoundingClientRect())));
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
/** The element a click at the centre of `locator` would reach is the locator's own element (or inside it). */
const clickable = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit !== null && (hit === el || el.contains(hit));
  });

test("a generated key clears the old message under the field", async (t) => {
  const app = await openApp(t);
  await app.page.getByRole("button", { name: "Create new DB" }).click();
  const field = app.page.getByLabel("Encryption key or password");
  await field.fill("Abc def1!");
  await app.page.getByRole("button", { name: "Create", exact: true }).click();
  await app.page.getByText("Password must not contain spaces").waitFor();
  await app.page.getByRole("button", { name: "Generate new key" }).click();
  await app.page.getByText("Key (64 hex chars)").waitFor();
  assert.equal(await app.page.getByText("Password must not contain spaces").count(), 0);
  assert.match(await field.inputValue(), /^[0-9a-f]{64}$/);
});

test("the seed panel's copy button sits at the table's corner, clear of the labelled close button", async (t) => {
  const app = await openApp(t, {
    store: STORED_DB,
    path: "/boxes",
    handlers: {
      wallet_box_list: { value: [{ id: "b1", title: "Savings", description: "" }] },
      wallet_box_seed_phrase: {
        value: {
          id: "v1",
          box_id: "b1",
          seed_phrase: "legal winner thank year wave sausage worth useful legal winner thank yellow",
        },
      },
    },
  });
  await app.signIn();
  await app.page.getByTestId("box-card").getByRole("button", { name: "Recovery" }).click();
  const panel = app.page.getByRole("dialog", { name: "Show seed phrase" });
  const table = panel.getByTestId("seed-words");
  await table.waitFor();
  const copy = panel.getByRole("button", { name: "Copy seed phrase" });
  const close = panel.getByRole("button", { name: "Close" });
  const [t0, c0, x0] = [await box(table), await box(copy), await box(close)];
  assert.ok(c0.left >= t0.left && c0.right <= t0.right && c0.top >= t0.top && c0.bottom <= t0.bottom, "inside the table's box");
  assert.ok(t0.right - c0.right < 12 && c0.top - t0.top < 12, "at its top right corner");
  await copy.click();
  await eventually(async () => (await app.clipboard()).length === 1, "copied");
  const tip = app.page.getByRole("tooltip", { name: "Copied!" });
  await tip.waitFor();
  assert.ok(!overlaps(await box(tip), x0), "the tooltip leaves the close button free");
  await app.shot("seed-phrase-corner");
  await close.click();
  await eventually(async () => (await app.page.getByTestId("seed-phrase-dialog").count()) === 0, "closed");
});

test("notifications keep clear of a page's header row and let clicks through their empty part", async (t) => {
  const app = await openApp(t, {
    store: STORED_DB,
    path: "/boxes",
    handlers: { wallet_box_list: { value: [{ id: "b1", title: "Savings", description: "" }] } },
  });
  await app.signIn();
  // Sign-in leaves two notices up ("Logged in" and the sync's).
  await eventually(async () => (await app.toasts()).length >= 2, "two notifications");
  const header = app.page.getByRole("button", { name: "Create new box" });
  const stack = app.page.locator(".mantine-Notifications-root[data-position='top-right']");
  const first = app.page.locator(".mantine-Notification-root").first();
  assert.ok((await box(first)).top >= (await box(header)).bottom, "below the header row");
  assert.equal(Math.round((await box(stack)).width), 440);
  assert.ok(await clickable(header));

  // The gap between two notices belongs to the page beneath.
  const gap = await app.page.evaluate(() => {
    const [a, b] = [...document.querySelectorAll(".mantine-Notification-root")].map((n) => n.getBoundingClientRect());
    const x = a.left + 40;
    const y = (a.bottom + b.top) / 2;
    const hit = document.elementFromPoint(x, y);
    return { between: b.top - a.bottom, inStack: !!hit?.closest(".mantine-Notifications-root") };
  });
  assert.ok(gap.between > 0, "a gap between the notices");
  assert.equal(gap.inStack, false);
  await header.click();
  await app.page.getByRole("dialog", { name: "Create new box" }).waitFor();
});
