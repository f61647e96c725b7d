import { test } from "node:test";
import { assert, eventually, focusedIn, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const BOXES = [
  { id: "b1", title: "Savings", description: "Cold storage for the long run" },
  { id: "b2", title: "A&B #1?", description: "" },
];

async function boxesPage(t, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path: "/boxes",
    ...options,
    handlers: { wallet_box_list: { value: BOXES }, ...options.handlers },
  });
  await app.signIn();
  await app.page.getByRole("heading", { name: "Boxes" }).waitFor();
  return app;
}

const cards = (app) => app.page.getByTestId("box-card");
const listCalls = async (app) => (await app.calls("wallet_box_list")).length;

test("the list shows a card per box in the order given, and an empty list an empty grid", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  assert.deepEqual(await cards(app).locator("h5").allInnerTexts(), ["Savings", "A&B #1?"]);
  await app.page.mouse.move(200, 200);
  await cards(app).first().hover();
  await new Promise((r) => setTimeout(r, 500));
  await app.shot("boxes");

  const empty = await openApp(t, { store: STORED_DB, path: "/boxes", handlers: { wallet_box_list: { value: [] } } });
  await empty.signIn();
  await empty.page.getByRole("button", { name: "Create new box" }).waitFor();
  assert.equal(await cards(empty).count(), 0);
  assert.equal((await empty.page.getByTestId("record-grid").innerText()).trim(), "");
});

test("a card under the pointer rises on its spring above its neighbours, and settles back when left", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  const lift = () =>
    cards(app)
      .first()
      .evaluate((card) => {
        const s = getComputedStyle(card.parentElement);
        return { transform: s.transform, zIndex: s.zIndex, shadow: s.boxShadow };
      });
  await app.page.mouse.move(5, 5);
  await cards(app).first().hover();
  await eventually(async () => {
    const s = await lift();
    return s.transform === "matrix(1.04, 0, 0, 1.04, 0, -4)" && s.zIndex === "1" && s.shadow.includes("0px 12px 32px");
  }, "card lifted");
  await app.page.mouse.move(5, 5);
  await eventually(async () => {
    const s = await lift();
    const flat = s.shadow === "none" || s.shadow.includes("0px 0px 0px");
    return ["none", "matrix(1, 0, 0, 1, 0, 0)"].includes(s.transform) && ["0", "auto"].includes(s.zIndex) && flat;
  }, "card back in place");
});

test("a failed load empties the list with a red notification", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  await app.set("wallet_box_list", { error: "This App hasn't been unsealed yet. ??????" });
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await app.waitToast("Error loading boxes");
  await eventually(async () => (await cards(app).count()) === 0, "list emptied");
  assert.ok((await app.toasts()).some((x) => x.includes("This App hasn't been unsealed yet. ??????")));
});

test("create: the panel closes at once, the list reloads on success and stays on failure", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  // Ctrl+N opens the empty panel, and does nothing while typing in it.
  await app.page.locator("main").click({ position: { x: 600, y: 500 } });
  await app.page.keyboard.press("Control+n");
  const dialog = app.page.getByRole("dialog", { name: "Create new box" });
  await dialog.waitFor();
  const title = dialog.getByLabel("Title");
  await eventually(async () => (await app.page.evaluate(() => document.activeElement?.tagName)) === "INPUT", "title focused");
  assert.equal(await title.inputValue(), "");
  await title.press("Control+n");
  await app.shot("box-dialog");

  await app.defer("wallet_box_create");
  await title.fill("Trading");
  await dialog.getByLabel("Description").fill("Hot wallets\nfor daily use");
  const before = await listCalls(app);
  await title.press("Enter");
  await eventually(async () => (await dialog.count()) === 0 || !(await dialog.isVisible()), "panel closed before the answer");
  assert.deepEqual(
    (await app.calls("wallet_box_create")).map((c) => c.args),
    [{ title: "Trading", description: "Hot wallets\nfor daily use" }],
  );
  await app.resolve("wallet_box_create", { id: "b3", title: "Trading", description: "" });
  await app.waitToast("New box has been created.");
  await eventually(async () => (await listCalls(app)) === before + 1, "reload after create");

  // A uniqueness failure: red notification with the core's text, no reload.
  const unique = "UNIQUE constraint failed: boxes.title";
  await app.set("wallet_box_create", { error: unique });
  await app.page.getByRole("button", { name: "Create new box" }).click();
  await focusedIn(dialog);
  await dialog.getByLabel("Title").fill("Savings");
  await dialog.getByRole("button", { name: "Create" }).click();
  await app.waitToast("Error saving");
  assert.ok((await app.toasts()).some((x) => x.includes(unique)));
  assert.equal(await listCalls(app), before + 1);
});

/** Delete in the open panel, then the confirmation that names what is lost. */
async function askDelete(app, edit) {
  await edit.getByRole("button", { name: "Delete" }).click();
  const confirm = app.page.getByRole("dialog", { name: "Delete this box for good?" });
  await confirm.waitFor();
  return confirm;
}

test("edit and delete: save closes at once; delete asks first and closes after the answer", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  await cards(app).first().getByRole("button", { name: "Edit" }).click();
  const dialog = app.page.getByRole("dialog", { name: "Edit box" });
  await focusedIn(dialog);
  assert.equal(await dialog.getByLabel("Title").inputValue(), "Savings");
  assert.equal(await dialog.getByLabel("Description").inputValue(), "Cold storage for the long run");
  await dialog.getByLabel("Title").fill("Savings 2026");
  await dialog.getByRole("button", { name: "Save" }).click();
  await app.waitToast("Box has been saved.");
  assert.deepEqual(
    (await app.calls("wallet_box_save")).map((c) => c.args),
    [{ id: "b1", title: "Savings 2026", description: "Cold storage for the long run" }],
  );

  await cards(app).nth(1).getByRole("button", { name: "Edit" }).click();
  await app.defer("wallet_box_delete");
  const edit = app.page.getByRole("dialog", { name: "Edit box" });
  await focusedIn(edit);
  assert.equal(await edit.getByRole("button", { name: "Close" }).count(), 1, "the panel's close button has a name");
  // Cancel, Escape and the confirmation's own close button delete nothing and leave the panel open.
  let confirm = await askDelete(app, edit);
  assert.equal(
    await confirm
      .getByText(/^The box "A&B #1\?" is deleted together with its seed phrase and the secret keys of all its wallets\./)
      .count(),
    1,
  );
  assert.match(await confirm.innerText(), /This cannot be undone\./);
  await app.shot("box-delete-confirm");
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await eventually(async () => !(await confirm.isVisible()), "cancelled");
  confirm = await askDelete(app, edit);
  await app.page.keyboard.press("Escape");
  await eventually(async () => !(await confirm.isVisible()), "Escape closes the confirmation");
  confirm = await askDelete(app, edit);
  await confirm.getByRole("button", { name: "Close" }).click();
  await eventually(async () => !(await confirm.isVisible()), "closed");
  assert.ok(await edit.isVisible(), "the panel stays under the confirmation");
  assert.equal((await app.calls("wallet_box_delete")).length, 0);
  // Enter on the focused Cancel deletes nothing either.
  confirm = await askDelete(app, edit);
  await app.page.keyboard.press("Enter");
  await eventually(async () => !(await confirm.isVisible()), "Enter cancels");
  assert.equal((await app.calls("wallet_box_delete")).length, 0);

  confirm = await askDelete(app, edit);
  await confirm.getByRole("button", { name: "Delete box" }).click();
  await eventually(async () => (await app.calls("wallet_box_delete")).length === 1, "delete sent");
  assert.ok(await edit.isVisible(), "the panel waits for the answer");
  const loads = await listCalls(app);
  await app.resolve("wallet_box_delete", null);
  await app.waitToast("Box was deleted.");
  await eventually(async () => (await edit.count()) === 0 || !(await edit.isVisible()), "panel closed");
  assert.deepEqual(
    (await app.calls("wallet_box_delete")).map((c) => c.args),
    [{ id: "b2" }],
  );
  await eventually(async () => (await listCalls(app)) === loads + 1, "reload after delete");

  await app.set("wallet_box_delete", { error: "Wallet Box not found: b2" });
  await cards(app).nth(1).getByRole("button", { name: "Edit" }).click();
  confirm = await askDelete(app, app.page.getByRole("dialog", { name: "Edit box" }));
  await confirm.getByRole("button", { name: "Delete box" }).click();
  await app.waitToast("Error deleting");
  assert.ok((await app.toasts()).some((x) => x.includes("Wallet Box not found: b2")));
});

test("the seed phrase: one row per word, copied exactly as stored, fetched at every opening", async (t) => {
  const stored = "  alpha  beta\ngamma delta epsilon zeta eta theta iota kappa lambda mu ";
  const app = await boxesPage(t, {
    handlers: { wallet_box_seed_phrase: { value: { id: "v1", box_id: "b1", seed_phrase: stored } } },
  });
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  await cards(app).first().getByRole("button", { name: "Recovery" }).click();
  const panel = app.page.getByRole("dialog", { name: "Show seed phrase" });
  await panel.getByTestId("seed-words").waitFor();
  const rows = await panel.locator("tr").allInnerTexts();
  assert.equal(rows.length, 12);
  assert.deepEqual(
    rows.slice(0, 3).map((r) => r.replace(/\s+/g, " ").trim()),
    ["1. alpha", "2. beta", "3. gamma"],
  );
  assert.deepEqual(
    (await app.calls("wallet_box_seed_phrase")).map((c) => c.args),
    [{ id: "b1", password: "" }],
  );
  await panel.getByRole("button", { name: "Copy seed phrase" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === stored, "phrase copied as stored");
  await app.shot("seed-phrase");
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await app.page.getByTestId("seed-phrase-dialog").count()) === 0, "panel gone");

  // A failure shows the core's text; a late answer after closing is dropped without a trace.
  await app.set("wallet_box_seed_phrase", { error: "Wallet Box not found: b2" });
  await cards(app).nth(1).getByRole("button", { name: "Recovery" }).click();
  await app.page.getByTestId("seed-error").waitFor();
  assert.equal(await app.page.getByTestId("seed-error").innerText(), "Wallet Box not found: b2");
  assert.equal(await app.page.getByTestId("seed-words").count(), 0);
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await app.page.getByTestId("seed-phrase-dialog").count()) === 0, "panel gone");
  await app.set("wallet_box_seed_phrase", { value: { id: "v1", box_id: "b1", seed_phrase: stored } });
  await app.defer("wallet_box_seed_phrase");
  await cards(app).first().getByRole("button", { name: "Recovery" }).click();
  await app.page.getByTestId("seed-phrase-dialog").waitFor();
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await app.page.getByTestId("seed-phrase-dialog").count()) === 0, "panel gone");
  await app.resolve("wallet_box_seed_phrase", { id: "v1", box_id: "b1", seed_phrase: stored });
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await app.page.getByText("alpha").count(), 0);
  assert.equal((await app.calls("wallet_box_seed_phrase")).length, 3);
});

test("refresh: boxes and all reload the list, mints does not; a late older load never wins", async (t) => {
  const app = await boxesPage(t);
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  const base = await listCalls(app);
  await app.emitEvent("halvek:refresh", { scope: "mints" });
  await app.emitEvent("halvek:refresh", {});
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await listCalls(app), base);
  await app.emitEvent("halvek:refresh", { scope: "boxes" });
  await eventually(async () => (await listCalls(app)) === base + 1, "boxes reload");
  await app.emitEvent("halvek:refresh", { scope: "all" });
  await eventually(async () => (await listCalls(app)) === base + 2, "all reload");

  // Two loads in flight: the older answers last and must not overwrite the newer list.
  await app.defer("wallet_box_list", 2);
  await app.page.keyboard.press("Control+Shift+R");
  await app.page.keyboard.press("Control+Shift+R");
  await eventually(async () => (await listCalls(app)) === base + 4, "two loads");
  await app.settleAt("wallet_box_list", 1, true, [{ id: "n", title: "Newest", description: "" }]);
  await app.page.getByText("Newest").waitFor();
  await app.settleAt("wallet_box_list", 0, true, [{ id: "o", title: "Stale", description: "" }]);
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await app.page.getByText("Stale").count(), 0);
  assert.equal(await cards(app).count(), 1);
});

test("Wallets opens the box's wallet page with its title encoded", async (t) => {
  const app = await boxesPage(t, { handlers: { wallet_list_for_box: { value: [] } } });
  await eventually(async () => (await cards(app).count()) === 2, "two cards");
  await cards(app).nth(1).getByRole("button", { name: "Wallets" }).click();
  await app.page.getByRole("heading", { name: "Wallets for box (A&B #1?)" }).waitFor();
  assert.equal(await app.location(), "/boxes/b2/wallets?title=A%26B%20%231%3F");
  assert.deepEqual(
    (await app.calls("wallet_list_for_box")).map((c) => c.args),
    [{ boxId: "b2" }],
  );
});
