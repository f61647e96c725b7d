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

test("a phrase that is already a box: said by name before any scan, then go there or import it again", async (t) => {
  const SAVINGS = { id: "b3", title: "Savings \u202e", description: "" };
  const app = await recoverPage(t, {
    handlers: {
      wallet_box_find_by_seed: { value: SAVINGS },
      import_box_from_seed_cmd: { value: { box_id: "b9", wallet_count: 1 } },
    },
  });
  const phrase = WORDS.join("\n");
  await app.page.getByLabel("Box title").fill("Old phone");
  await app.page.getByLabel("Seed phrase").fill(phrase);
  await next(app).click();
  const said = app.page.getByTestId("recover-existing");
  await said.waitFor();
  assert.equal(
    await said.locator("p").first().innerText(),
    'This seed phrase is already box "Savings <U+202E>". Importing it again makes a second copy of the same wallets.',
  );
  assert.deepEqual(
    (await app.calls("wallet_box_find_by_seed")).map((c) => c.args),
    [{ seedPhrase: phrase }],
  );
  assert.equal((await app.calls("import_box_from_seed_cmd")).length, 0);
  assert.ok(await next(app).isDisabled(), "no way on but the two answers");
  await app.shot("recover-existing");

  // Changing the phrase takes the question away; asking again brings it back.
  await app.page.getByLabel("Seed phrase").fill(`${phrase} `);
  assert.equal(await said.count(), 0);
  await next(app).click();
  await said.waitFor();

  // Go on: the import runs as asked, without asking again.
  await said.getByRole("button", { name: "Import anyway" }).click();
  await app.page.getByTestId("recover-result").getByText("Box created").waitFor();
  assert.equal((await app.calls("import_box_from_seed_cmd")).length, 1);
  assert.equal((await app.calls("wallet_box_find_by_seed")).length, 2);
});

test("a phrase that is already a box: go to it, in en, ar and hi", async (t) => {
  const cases = [
    { lang: "en", text: 'This seed phrase is already box "Savings & co".' },
    { lang: "ar", language: "العربية", text: 'عبارة الاسترداد هذه هي بالفعل الصندوق "Savings & co".' },
    { lang: "hi", language: "हिन्दी", text: 'यह सीड फ़्रेज़ पहले से बॉक्स "Savings & co" है।' },
  ];
  for (const c of cases) {
    const app = await recoverPage(t, {
      handlers: { wallet_box_find_by_seed: { value: { id: "b3", title: "Savings & co", description: "" } } },
    });
    if (c.language) {
      await app.page.getByTestId("language-menu").click();
      await app.page.getByRole("menuitem", { name: c.language }).click();
      await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === c.lang, `lang ${c.lang}`);
    }
    const page = app.page.getByTestId("recover-page");
    await page.locator("input").first().fill("Old phone");
    await page.locator("textarea").nth(1).fill(WORDS.join("\n"));
    await app.page.getByTestId("recover-page").locator("button").last().click();
    const said = app.page.getByTestId("recover-existing");
    await said.waitFor();
    const text = (await said.locator("p").first().innerText()).replace(/[\u2066-\u2069]/g, "");
    assert.ok(text.startsWith(c.text), `${c.lang}: ${text}`);
    // Brought into view below a phrase of twelve lines, the way to the box focused.
    await eventually(
      () => app.page.evaluate(() => document.activeElement?.getAttribute("data-testid") === "recover-existing-open"),
      "the first answer focused",
    );
    const inView = await said.evaluate((el) => {
      const r = el.getBoundingClientRect();
      return r.top >= 0 && r.bottom <= innerHeight;
    });
    assert.ok(inView, `${c.lang}: the question is in view`);
    await app.shot(`recover-existing-${c.lang}`);
    await app.page.getByTestId("recover-existing-open").click();
    await eventually(async () => (await app.location()) === "/boxes/b3/wallets?title=Savings%20%26%20co", "the box's wallets");
    assert.equal((await app.calls("import_box_from_seed_cmd")).length, 0);
  }
});

test("a phrase in no box, or a look that fails, goes straight to the import", async (t) => {
  for (const answer of [{ value: null }, { error: "This App hasn't been unsealed yet." }]) {
    const app = await recoverPage(t, {
      handlers: { wallet_box_find_by_seed: answer, import_box_from_seed_cmd: { value: { box_id: "b9", wallet_count: 2 } } },
    });
    await app.page.getByLabel("Box title").fill("Old phone");
    await app.page.getByLabel("Seed phrase").fill(WORDS.join(" "));
    await next(app).click();
    await app.page.getByTestId("recover-result").getByText("Box created").waitFor();
    assert.equal(await app.page.getByTestId("recover-existing").count(), 0);
    assert.deepEqual(
      await app.names().then((n) => n.filter((x) => x === "wallet_box_find_by_seed" || x === "import_box_from_seed_cmd")),
      ["wallet_box_find_by_seed", "import_box_from_seed_cmd"],
    );
  }
});
