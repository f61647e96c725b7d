import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const WORDS = "abandon ability able about above absent absorb abstract absurd abuse access accident".split(" ");

async function recoverPage(t, options = {}) {
  const app = await openApp(t, { store: STORED_DB, path: "/transfer", ...options });
  await app.signIn();
  await app.page.keyboard.press("Control+r");
  await app.page.getByRole("heading", { name: "Recover from seed phrase" }).waitFor();
  return app;
}

const next = (app) => app.page.getByRole("button", { name: "Next step" });

test("the next step waits for a title and twelve words", async (t) => {
  const app = await recoverPage(t);
  const title = app.page.getByLabel("Box title");
  const phrase = app.page.getByLabel("Seed phrase");
  await eventually(async () => (await app.page.evaluate(() => document.activeElement?.tagName)) === "INPUT", "title focused");
  await title.fill("   ");
  await phrase.fill(WORDS.join(" "));
  assert.ok(await next(app).isDisabled(), "blank title");
  await title.fill("Old phone");
  await phrase.fill(WORDS.slice(0, 11).join(" "));
  assert.ok(await next(app).isDisabled(), "eleven words");
  await phrase.fill(`${WORDS.slice(0, 6).join("\n")}  ${WORDS.slice(6).join("  ")}`);
  assert.ok(await next(app).isEnabled(), "twelve words across lines and double blanks");
  await app.shot("recover-enter");

  // Before any import, the result step shows empty values and no way on.
  await app.page.getByRole("button", { name: /Check result/ }).click();
  await app.page.getByText("Box created").waitFor();
  assert.match(await app.page.getByTestId("recover-result").innerText(), /Name: Old phone/);
  assert.ok(await next(app).isDisabled());
  assert.equal((await app.calls("import_box_from_seed_cmd")).length, 0);
});

test("an import: progress in the overlay, then clear the snapshot, sync, show the result, open the box", async (t) => {
  const app = await recoverPage(t, { defer: { import_box_from_seed_cmd: 1 }, handlers: { wallet_list_for_box: { value: [] } } });
  const title = "  Old phone";
  const phrase = ` ${WORDS.join(" ")} `;
  await app.page.getByLabel("Box title").fill(title);
  await app.page.getByLabel("Box description").fill("from 2021");
  await app.page.getByLabel("Seed phrase").fill(phrase);
  await next(app).click();
  const overlay = app.page.getByTestId("busy-overlay");
  await overlay.waitFor();
  await eventually(async () => (await app.calls("import_box_from_seed_cmd")).length === 1, "import sent");
  assert.deepEqual((await app.calls("import_box_from_seed_cmd"))[0].args, {
    payload: { title, description: "from 2021", seedPhrase: phrase },
  });
  for (let i = 0; i < 7; i++)
    await app.emitEvent("seed-import-progress", { current_acct: i, max_accounts: 60, found_wallets: 1 });
  await overlay.getByText("7 / 60").waitFor();
  await app.shot("recover-progress");
  // The overlay keeps the keyboard from leaving the page.
  await app.page.keyboard.press("Control+h");
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await app.location(), "/recover-seed");

  const mark = (await app.calls()).length;
  await app.resolve("import_box_from_seed_cmd", { box_id: "b7", wallet_count: 2 });
  await eventually(async () => (await overlay.count()) === 0, "overlay gone");
  const after = (await app.calls()).slice(mark).map((c) => c.cmd);
  assert.deepEqual(after.slice(0, 1), ["save_topology_config"]);
  assert.deepEqual(after.slice(1, 3).sort(), ["sync_all_accounts", "wallet_sync_all_sol_balances"]);
  assert.deepEqual((await app.calls("save_topology_config"))[0].args, { topology: null });
  await app.waitToast("Sync completed");
  const result = await app.page.getByTestId("recover-result").innerText();
  assert.match(result, /Box created/);
  assert.match(result, /Name:\s+Old phone/);
  assert.match(result, /ID: b7/);
  assert.match(result, /Imported wallets: 2/);
  await app.shot("recover-result");

  await next(app).click();
  await app.page.getByText(`Do you want to open the new box "${title}" now?`).waitFor();
  await app.page.getByRole("button", { name: "Yes, open box" }).click();
  await app.page.getByRole("heading", { name: /Wallets for box \(\s*Old phone\)/ }).waitFor();
  assert.equal(await app.location(), "/boxes/b7/wallets?title=%20%20Old%20phone");
  // The recovery page was replaced in the history: Back lands on the page before it.
  await app.page.goBack();
  await eventually(async () => (await app.location()) === "/transfer", "back skips the recovery page");
});

test("a failed import shows the core's text, keeps the fields, and can be run again", async (t) => {
  const app = await recoverPage(t, {
    handlers: {
      import_box_from_seed_cmd: {
        sequence: [{ error: "no wallets found" }, { error: "" }, { value: { box_id: "b8", wallet_count: 1 } }],
      },
    },
  });
  await app.page.getByLabel("Box title").fill("Empty");
  await app.page.getByLabel("Seed phrase").fill(WORDS.join(" "));
  await next(app).click();
  await app.page.getByTestId("recover-error").waitFor();
  assert.equal(await app.page.getByTestId("recover-error").innerText(), "no wallets found");
  assert.ok(await next(app).isDisabled());
  assert.equal((await app.calls("save_topology_config")).length, 0);
  assert.equal((await app.calls("wallet_sync_all_sol_balances")).length, 1, "only the sign-in sync");

  await app.page.getByRole("button", { name: /Enter seed phrase/ }).click();
  assert.equal(await app.page.getByLabel("Box title").inputValue(), "Empty");
  await next(app).click();
  await app.page.getByText("Unknown error").waitFor();

  await app.page.getByRole("button", { name: /Enter seed phrase/ }).click();
  await next(app).click();
  await app.page.getByText("ID: b8").waitFor();
  await next(app).click();
  await app.page.getByRole("button", { name: "No, go Home" }).click();
  await eventually(async () => (await app.location()) === "/", "home");
});

test("a failing snapshot clear or sync does not turn the import into a failure", async (t) => {
  const app = await recoverPage(t, {
    handlers: {
      import_box_from_seed_cmd: { value: { box_id: "b9", wallet_count: 3 } },
      save_topology_config: { error: "database is locked" },
    },
  });
  await app.page.getByLabel("Box title").fill("Again");
  await app.page.getByLabel("Seed phrase").fill(WORDS.join(" "));
  await app.set("sync_all_accounts", { error: "rpc down" });
  await next(app).click();
  await app.page.getByText("ID: b9").waitFor();
  await app.waitToast("Sync failed: rpc down");
});
