import { test } from "node:test";
import { assert, eventually, focusedIn, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const USDC = {
  id: "0a1b2c3d-1111-4222-8333-444455556666",
  symbol: "USDC",
  address: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
  decimals: 6,
  supply: 1234567890000,
};
const HALV = {
  id: "9f8e7d6c-aaaa-4bbb-8ccc-ddddeeeeffff",
  symbol: "<b>HALV</b>",
  address: "HaLv1111111111111111111111111111111111111111",
  decimals: 0,
  supply: null,
};
const MINTS = [HALV, USDC];

const WALLETS = [
  {
    id: "w1",
    box_id: "b1",
    box_title: "Savings",
    title: "Main",
    public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
    key_scheme: "solana_ed25519",
  },
  {
    id: "w2",
    box_id: "b1",
    box_title: "Savings",
    title: "Cold",
    public_key: "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T",
    key_scheme: "solana_ed25519",
  },
  {
    id: "w3",
    box_id: "b2",
    box_title: "Trading",
    title: "Watched",
    public_key: "7EcDhSYGxXyscszYEp35KHN8vvw3svAuLKTzXwCFLtV",
    key_scheme: "solana_ed25519",
  },
  // Another box with the same title: its wallet joins the first group.
  {
    id: "w4",
    box_id: "b3",
    box_title: "Savings",
    title: "Bridge",
    public_key: "0x52908400098527886e0f7030069857d2e4169ee7",
    key_scheme: "evm_secp256k1",
  },
];
// The wallets with a vault entry: the watch-only one has none.
const WITH_SECRET = [WALLETS[0], WALLETS[1], WALLETS[3]];
const SECRET = "5" + "K".repeat(43) + "q".repeat(43);
const VAULT = {
  byArg: {
    key: "id",
    values: {
      w1: {
        value: { wallet_id: "w1", derivation_path: "m/44'/501'/0'/0'", public_key: WALLETS[0].public_key, secret_key: SECRET },
      },
      w3: { error: "Wallet not found: w3" },
    },
  },
};
const NEW_MINT = "MiNt9uJc5Yw7hB3rKx2vQe8dLm4sTa6pZn1oWy5gFkR";

async function mintsPage(t, options = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path: "/mints",
    clock: options.clock,
    handlers: {
      mints_load_with_supply: { value: MINTS },
      wallet_list_with_box: { value: WALLETS },
      wallet_list_with_box_and_secret: { value: WITH_SECRET },
      wallet_get_vault: VAULT,
      ...options.handlers,
    },
  });
  await app.signIn();
  await app.page.getByRole("heading", { name: "Mints" }).waitFor();
  await eventually(async () => (await cards(app).count()) === (options.count ?? MINTS.length), "mint cards");
  return app;
}

const cards = (app) => app.page.getByTestId("mint-card");
const card = (app, symbol) => cards(app).filter({ has: app.page.locator("h5", { hasText: symbol }) });
const count = async (app, cmd) => (await app.calls(cmd)).length;
const closed = (dialog) => async () => (await dialog.count()) === 0 || !(await dialog.isVisible());
const lastErrorButton = (app) => app.page.getByRole("button", { name: "Show last error" });

async function choose(app, scope, label, option) {
  await scope.getByRole("combobox", { name: label }).click();
  await app.page.getByRole("option").filter({ hasText: option }).first().click();
}

/** Every text value held in React's props and hook states, for the secret-hygiene checks. */
function reactValues() {
  const root = document.getElementById("root");
  const key = Object.keys(root).find((k) => k.startsWith("__reactContainer$"));
  const found = [];
  const seen = new Set();
  const visit = (v, depth) => {
    if (typeof v === "string") return void found.push(v);
    if (!v || typeof v !== "object" || depth > 6 || seen.has(v)) return;
    if (v instanceof Node || v === window) return;
    seen.add(v);
    if ("tag" in v && "stateNode" in v && "return" in v) return; // another fiber: walked on its own
    for (const k of Object.keys(v)) {
      if (k === "_owner" || k === "return" || k.startsWith("__react")) continue;
      try {
        visit(v[k], depth + 1);
      } catch {
        // getters that throw
      }
    }
  };
  const fibers = [root[key]];
  while (fibers.length) {
    const f = fibers.pop();
    if (!f || seen.has(f)) continue;
    seen.add(f);
    visit(f.memoizedProps, 0);
    for (let h = f.memoizedState; h && typeof h === "object"; h = h.next) {
      visit(h.memoizedState, 0);
      if (!("next" in h)) break;
    }
    if (f.child) fibers.push(f.child);
    if (f.sibling) fibers.push(f.sibling);
  }
  return found;
}

async function assertSecretNowhere(app, consoleLines) {
  const where = await app.page.evaluate(
    ([secret, walker]) => {
      const values = new Function(`return (${walker})()`)();
      const storage = (s) =>
        Object.keys(s)
          .map((k) => `${k}=${s.getItem(k)}`)
          .join("\n");
      return {
        html: document.documentElement.outerHTML.includes(secret),
        local: storage(localStorage).includes(secret),
        session: storage(sessionStorage).includes(secret),
        react: values.some((v) => v.includes(secret)),
        walked: values.length,
      };
    },
    [SECRET, reactValues.toString()],
  );
  assert.ok(where.walked > 100, "the React tree was walked");
  assert.deepEqual({ ...where, walked: 0 }, { html: false, local: false, session: false, react: false, walked: 0 });
  assert.ok(!consoleLines.some((l) => l.includes(SECRET)), "no console line holds the secret");
  assert.ok(!(await app.toasts()).some((x) => x.includes(SECRET)));
  // The error store holds nothing: the drawers' failures are plain notifications.
  assert.equal(await lastErrorButton(app).count(), 0);
}

const consoleOf = (app) => {
  const lines = [];
  app.page.on("console", (m) => lines.push(m.text()));
  return lines;
};

test("cards show symbol, address, decimals, supply and id; refresh reloads; a failed load keeps the list", async (t) => {
  const app = await mintsPage(t);
  assert.deepEqual(
    await app.page
      .getByTestId("content")
      .getByRole("button")
      .evaluateAll((els) => els.slice(0, 4).map((e) => e.textContent.trim())),
    ["Create mint", "Add mint to database", "Export", "Import"],
  );
  const usdc = card(app, "USDC");
  assert.equal(await usdc.getByTestId("mint-address").innerText(), "EPjFWd…yTDt1v");
  assert.equal(await usdc.getByTestId("mint-decimals").innerText(), "Decimals: 6");
  assert.equal(await usdc.getByTestId("mint-supply").innerText(), "Total supply: 1M234k567.89");
  assert.equal(await usdc.getByTestId("mint-id").innerText(), "ID: 0a1b…6666");
  assert.deepEqual(await usdc.getByRole("button").evaluateAll((els) => els.map((e) => e.getAttribute("aria-label"))), [
    "Mint more",
    "Copy",
    "Change authority",
    "Edit",
  ]);
  // A symbol from the register is text, not markup.
  const halv = card(app, "HALV");
  assert.equal(await halv.locator("h5").innerText(), "<b>HALV</b>");
  // A symbol cut on the card is read whole in its tooltip.
  await halv.locator("h5").hover();
  await app.page.getByRole("tooltip", { name: "<b>HALV</b>" }).waitFor();
  await app.page.mouse.move(5, 780);
  assert.equal(await halv.getByTestId("mint-supply").innerText(), "Total supply: –");

  await usdc.getByRole("button", { name: "Copy" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === USDC.address, "address copied");
  await app.page.getByRole("tooltip", { name: "Copied!" }).waitFor();
  await app.page.mouse.move(5, 780);
  await app.shot("mints");

  const loads = await count(app, "mints_load_with_supply");
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await eventually(async () => (await count(app, "mints_load_with_supply")) === loads + 1, "reload on refresh");
  assert.deepEqual(await app.emitted(), [{ event: "halvek:refresh", payload: { scope: "mints" } }]);

  await app.set("mints_load_with_supply", { error: "This App hasn't been unsealed yet. ??????" });
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await app.waitToast("Failed to load mints");
  await app.waitToast("This App hasn't been unsealed yet. ??????");
  assert.equal(await cards(app).count(), 2, "the previous list stays");
  assert.equal(await lastErrorButton(app).count(), 0);

  const empty = await mintsPage(t, { handlers: { mints_load_with_supply: { value: [] } }, count: 0 });
  assert.equal((await empty.page.getByTestId("record-grid").innerText()).trim(), "");
});

test("hand edits: add, save and delete send exact arguments; the drawer closes at once except on a failed delete", async (t) => {
  const app = await mintsPage(t);
  const loads = () => count(app, "mints_load_with_supply");

  // Ctrl+N opens the empty drawer; an empty field keeps Create from doing anything.
  await app.page.locator("main").click({ position: { x: 600, y: 600 } });
  await app.page.keyboard.press("Control+n");
  const add = app.page.getByRole("dialog", { name: "Add new mint" });
  await add.waitFor();
  await eventually(
    async () => (await app.page.evaluate(() => document.activeElement?.getAttribute("placeholder"))) === "e.g. USDC (Devnet)",
    "symbol focused",
  );
  assert.equal(await add.getByLabel("Decimals").inputValue(), "6");
  await add.getByLabel("Symbol").fill(" SOL ");
  await add.getByRole("button", { name: "Create" }).click();
  assert.ok(await add.isVisible());
  assert.equal(await count(app, "mint_create"), 0);
  await add.getByLabel("Mint address").fill(" So11111111111111111111111111111111111111112");
  await add.getByLabel("Decimals").fill("9");
  await app.defer("mint_create");
  const before = await loads();
  await add.getByRole("button", { name: "Create" }).click();
  await eventually(closed(add), "closed before the answer");
  assert.deepEqual(
    (await app.calls("mint_create")).map((c) => c.args),
    [{ symbol: " SOL ", address: " So11111111111111111111111111111111111111112", decimals: 9 }],
  );
  await app.resolve("mint_create", "new-id");
  await app.waitToast("Mint has been created");
  await eventually(async () => (await loads()) === before + 1, "reload after create");

  await app.set("mint_create", { error: "UNIQUE constraint failed: mints.address" });
  await app.page.getByRole("button", { name: "Add mint to database" }).click();
  // The drawer empties its fields as it opens and then focuses the symbol: type after that.
  await eventually(
    async () => (await app.page.evaluate(() => document.activeElement?.getAttribute("placeholder"))) === "e.g. USDC (Devnet)",
    "symbol focused",
  );
  await add.getByLabel("Symbol").fill("X");
  await add.getByLabel("Mint address").fill(USDC.address);
  await add.getByRole("button", { name: "Create" }).click();
  await app.waitToast("Error creating mint");
  await app.waitToast("UNIQUE constraint failed: mints.address");

  // Edit: the address is read-only, the decimals fixed; the supply line of a mint without one.
  await card(app, "HALV").getByRole("button", { name: "Edit" }).click();
  const edit = app.page.getByRole("dialog", { name: "Edit mint" });
  await focusedIn(edit);
  assert.equal(await edit.getByLabel("Symbol").inputValue(), HALV.symbol);
  assert.equal(await edit.getByLabel("Mint address").getAttribute("readonly"), "");
  assert.ok(await edit.getByLabel("Decimals").isDisabled());
  assert.equal(await edit.getByTestId("mint-dialog-supply").innerText(), "On-chain total supply: –");
  await edit.getByText("The mint address cannot be changed once created.").waitFor();
  await app.shot("mint-dialog-edit");
  await edit.getByLabel("Symbol").fill("HALV ");
  await app.set("mint_update", { error: "Wallet not found: mint not found" });
  await edit.getByRole("button", { name: "Save" }).click();
  await app.waitToast("Error saving mint");
  await eventually(closed(edit), "closed");
  await app.set("mint_update", { value: null });
  await card(app, "USDC").getByRole("button", { name: "Edit" }).click();
  await focusedIn(edit);
  assert.match(await edit.getByTestId("mint-dialog-supply").innerText(), /^On-chain total supply: 1M234k567\.89$/);
  const beforeSave = await loads();
  await edit.getByRole("button", { name: "Save" }).click();
  await app.waitToast("Mint has been saved");
  await eventually(async () => (await loads()) === beforeSave + 1, "reload after save");
  assert.deepEqual(
    (await app.calls("mint_update")).map((c) => c.args),
    [
      { id: HALV.id, symbol: "HALV ", address: HALV.address, decimals: 0 },
      { id: USDC.id, symbol: "USDC", address: USDC.address, decimals: 6 },
    ],
  );

  // Delete at the first click: a failure keeps the drawer, a success closes it and reloads.
  await card(app, "USDC").getByRole("button", { name: "Edit" }).click();
  await focusedIn(edit);
  await app.set("mint_delete", { error: "Wallet not found: mint not found" });
  await edit.getByRole("button", { name: "Delete" }).click();
  await app.waitToast("Error deleting mint");
  assert.ok(await edit.isVisible());
  await app.set("mint_delete", { value: null });
  const beforeDelete = await loads();
  await edit.getByRole("button", { name: "Delete" }).click();
  await app.waitToast("Mint was deleted");
  await eventually(closed(edit), "closed after delete");
  await eventually(async () => (await loads()) === beforeDelete + 1, "reload after delete");
  assert.deepEqual(
    (await app.calls("mint_delete")).map((c) => c.args),
    [{ id: USDC.id }, { id: USDC.id }],
  );
  // Page failures are notifications only.
  assert.equal(await lastErrorButton(app).count(), 0);
});

const EXPORT_TEXT = `{\n  "version": 1,\n  "cluster": "devnet",\n  "exported_at": 1765800000,\n  "mints": [\n    {\n      "symbol": "USDC",\n      "address": "${USDC.address}",\n      "decimals": 6\n    }\n  ]\n}`;
const SAVE_OPTIONS = {
  title: "Export mints",
  defaultPath: "halvek.mints.json",
  filters: [{ name: "JSON", extensions: ["json"] }],
};

async function openLastError(app) {
  await lastErrorButton(app).click();
  const drawer = app.page.getByTestId("error-drawer");
  await drawer.waitFor();
  const text = {
    title: await app.page.getByRole("dialog").filter({ has: drawer }).locator("h2").innerText(),
    message: await drawer.getByTestId("error-message").innerText(),
    details: (await drawer.locator("pre").count()) ? await drawer.locator("pre").innerText() : null,
  };
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await lastErrorButton(app).count()) === 0, "error drawer closed");
  return text;
}

test("export: the core's text goes to the chosen file unchanged; failures go to the error store", async (t) => {
  const app = await mintsPage(t, { handlers: { mint_export_json: { value: EXPORT_TEXT } } });
  const exportButton = app.page.getByRole("button", { name: "Export", exact: true });

  // "Export created" comes before the dialog is answered.
  await app.defer("plugin:dialog|save");
  await exportButton.press("Enter");
  await app.waitToast("Export created");
  await eventually(async () => (await count(app, "plugin:dialog|save")) === 1, "save dialog");
  assert.deepEqual((await app.calls("plugin:dialog|save"))[0].args, SAVE_OPTIONS);
  assert.equal(await count(app, "plugin:fs|write_text_file"), 0);
  await app.resolve("plugin:dialog|save", "/home/user/Downloads/halvek.mints.json");
  await app.waitToast("Export saved");
  await app.waitToast("/home/user/Downloads/halvek.mints.json");
  assert.deepEqual(
    (await app.calls("plugin:fs|write_text_file")).map((c) => c.args),
    [{ path: "/home/user/Downloads/halvek.mints.json", contents: EXPORT_TEXT }],
  );
  assert.deepEqual(
    (await app.calls("mint_export_json")).map((c) => c.args),
    [{}],
  );

  // Cancelling the dialog writes nothing.
  await app.set("plugin:dialog|save", { value: null });
  await exportButton.press("Enter");
  await eventually(async () => (await count(app, "plugin:dialog|save")) === 2, "second dialog");
  assert.equal(await count(app, "plugin:fs|write_text_file"), 1);

  // A failed write is reported, not left behind the early success notice.
  await app.set("plugin:dialog|save", { value: "/etc/halvek.mints.json" });
  await app.set("plugin:fs|write_text_file", { error: "path not allowed by the file-system scope: /etc/halvek.mints.json" });
  await exportButton.press("Enter");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "error recorded");
  assert.deepEqual(await openLastError(app), {
    title: "Export failed",
    message: "path not allowed by the file-system scope: /etc/halvek.mints.json",
    details: null,
  });

  // A failed export asks for no file.
  await app.set("mint_export_json", { error: "This App hasn't been unsealed yet. ??????" });
  await exportButton.press("Enter");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "error recorded");
  assert.equal(await count(app, "plugin:dialog|save"), 3);
  assert.deepEqual(await openLastError(app), {
    title: "Export failed",
    message: "This App hasn't been unsealed yet. ??????",
    details: null,
  });
});

test("import: the checked payload goes to the core and every outcome is shown", async (t) => {
  const FILE = "/home/user/Downloads/halvek.mints.json";
  const app = await mintsPage(t, { handlers: { "plugin:dialog|open": { value: [FILE, "/other.json"] } } });
  const importButton = app.page.getByRole("button", { name: "Import", exact: true });
  const loads = () => count(app, "mints_load_with_supply");
  const read = (text) => app.set("plugin:fs|read_text_file", { value: text });
  const file = {
    version: 1,
    cluster: " devnet ",
    exported_at: 1765800000,
    mints: [
      { symbol: " USDC ", address: USDC.address, decimals: 6 },
      { symbol: "HALV", address: ` ${HALV.address} `, decimals: 0 },
    ],
  };

  // Everything inserted.
  await read(JSON.stringify(file));
  await app.set("mint_import_json", { value: { inserted: 2, skipped: 0, errors: [] } });
  let before = await loads();
  await importButton.press("Enter");
  await app.waitToast("Import completed");
  await eventually(async () => (await loads()) === before + 1, "reload after import");
  assert.deepEqual((await app.calls("plugin:dialog|open"))[0].args, {
    title: "Import mints",
    multiple: false,
    filters: [{ name: "JSON", extensions: ["json"] }],
  });
  assert.deepEqual(
    (await app.calls("plugin:fs|read_text_file")).map((c) => c.args),
    [{ path: FILE }],
  );
  assert.deepEqual(
    (await app.calls("mint_import_json")).map((c) => c.args),
    [
      {
        payload: {
          version: 1,
          cluster: "devnet",
          mints: [
            { symbol: "USDC", address: USDC.address, decimals: 6 },
            { symbol: "HALV", address: HALV.address, decimals: 0 },
          ],
        },
      },
    ],
  );

  // Rows refused by the core: the errors as details, read as text; no reload without inserted rows.
  const refused = ["mint symbol already exists: USDC", `mint address already exists: <img src=x onerror="window.__pwned=1">`];
  await app.set("mint_import_json", { value: { inserted: 0, skipped: 2, errors: refused } });
  before = await loads();
  await importButton.press("Enter");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "partial import recorded");
  await app.waitToast("Import partially completed");
  await app.shot("mints-import-partial-toast");
  await lastErrorButton(app).click();
  await app.page.getByTestId("error-drawer").waitFor();
  await app.shot("mints-import-partial");
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await lastErrorButton(app).count()) === 0, "error drawer closed");
  // The drawer's texts, checked through a fresh report of the same outcome.
  await importButton.press("Enter");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "partial import recorded again");
  assert.deepEqual(await openLastError(app), {
    title: "Import partially completed",
    message: "Some items were skipped: 2",
    details: refused.join("\n"),
  });
  assert.equal(await app.page.evaluate(() => window.__pwned ?? null), null);
  assert.equal(await loads(), before, "no reload without inserted rows");

  await app.set("mint_import_json", { value: { inserted: 1, skipped: 1, errors: [refused[0]] } });
  await importButton.press("Enter");
  await eventually(async () => (await loads()) === before + 1, "reload with inserted rows");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "partial import recorded");
  assert.equal((await openLastError(app)).message, "Some items were skipped: 1");

  // Failures end the import before or at the core.
  const imports = await count(app, "mint_import_json");
  const failures = [
    [JSON.stringify({ ...file, version: 2 }), null, "Invalid import file: unsupported version 2"],
    [
      JSON.stringify({ ...file, mints: [file.mints[0], { ...file.mints[1], symbol: "USDC  " }] }),
      null,
      "Invalid import file: duplicate symbol in payload: USDC",
    ],
    ["{ not json", null, /JSON/],
    [JSON.stringify({ ...file, mints: [] }), "Internal error: mints list is empty", "Internal error: mints list is empty"],
    [
      JSON.stringify({ ...file, cluster: "mainnet" }),
      "Internal error: cluster mismatch: import=mainnet db=devnet",
      "Internal error: cluster mismatch: import=mainnet db=devnet",
    ],
  ];
  let sent = 0;
  for (const [text, coreError, message] of failures) {
    await read(text);
    if (coreError) {
      sent += 1;
      await app.set("mint_import_json", { error: coreError });
    }
    await importButton.press("Enter");
    await eventually(async () => (await lastErrorButton(app).count()) === 1, `import failure ${message}`);
    const shown = await openLastError(app);
    assert.equal(shown.title, "Import failed");
    if (message instanceof RegExp) assert.match(shown.message, message);
    else assert.equal(shown.message, message);
    assert.equal(await count(app, "mint_import_json"), imports + sent);
  }

  // A file that cannot be read is reported; a cancelled dialog does nothing.
  await app.set("plugin:fs|read_text_file", { error: "path not allowed by the file-system scope: /root/x.json" });
  await importButton.press("Enter");
  await eventually(async () => (await lastErrorButton(app).count()) === 1, "read failure recorded");
  assert.deepEqual(await openLastError(app), {
    title: "Import failed",
    message: "path not allowed by the file-system scope: /root/x.json",
    details: null,
  });
  await app.set("plugin:dialog|open", { value: null });
  const reads = await count(app, "plugin:fs|read_text_file");
  const opens = await count(app, "plugin:dialog|open");
  await importButton.press("Enter");
  await eventually(async () => (await count(app, "plugin:dialog|open")) === opens + 1, "dialog");
  assert.equal(await count(app, "plugin:fs|read_text_file"), reads);
});

test("create mint on chain: exact input, stages under the overlay, the still-processing notice, then register, sync and reload", async (t) => {
  const app = await mintsPage(t, { clock: true });
  const lines = consoleOf(app);
  await app.page.getByRole("button", { name: "Create mint" }).click();
  const drawer = app.page.getByRole("dialog", { name: "Create SPL Mint" });
  await focusedIn(drawer);
  const create = drawer.getByRole("button", { name: "Create mint" });
  assert.ok(await create.isDisabled());
  assert.deepEqual(
    (await app.calls("wallet_list_with_box")).map((c) => c.args),
    [{}],
  );
  assert.deepEqual(
    (await app.calls("wallet_list_with_box_and_secret")).map((c) => c.args),
    [{}],
  );

  // Wallet options: grouped by box title, public keys under the names. Only Solana wallets with a
  // secret can sign; every wallet can receive or hold the freeze authority.
  const optionGroups = async (label) => {
    await drawer.getByRole("combobox", { name: label }).click();
    const list = app.page.getByRole("listbox").filter({ visible: true });
    await list.waitFor();
    const groups = await list
      .locator(".mantine-Select-group")
      .evaluateAll((els) =>
        els.map((g) => [
          g.querySelector(".mantine-Select-groupLabel").textContent,
          [...g.querySelectorAll("[role=option]")].map((o) => o.innerText.replace(/\s+/g, " ")),
        ]),
      );
    await app.page.keyboard.press("Escape");
    await list.waitFor({ state: "hidden" });
    return groups;
  };
  const every = [
    ["Savings", [`Main ${WALLETS[0].public_key}`, `Cold ${WALLETS[1].public_key}`, `Bridge ${WALLETS[3].public_key}`]],
    ["Trading", [`Watched ${WALLETS[2].public_key}`]],
  ];
  assert.deepEqual(await optionGroups("Wallet (fee payer & mint authority)"), [
    ["Savings", [`Main ${WALLETS[0].public_key}`, `Cold ${WALLETS[1].public_key}`]],
  ]);
  assert.deepEqual(await optionGroups("Recipient owner (optional)"), every);
  assert.deepEqual(await optionGroups("Freeze authority"), every);
  await choose(app, drawer, "Wallet (fee payer & mint authority)", "Main");

  await drawer.getByLabel("Token symbol").fill(" HALV ");
  await drawer.getByText("Token-2022").click();
  await drawer.getByLabel("Decimals").fill("2");
  await drawer.getByLabel("Initial supply").fill("1.5");
  await choose(app, drawer, "Scale", "Millions (×1 000 000)");
  await eventually(
    async () => (await drawer.getByTestId("initial-supply-preview").innerText()) === "Resulting initial supply: 1M500k",
    "preview",
  );
  assert.ok(await create.isDisabled(), "a freeze authority is required");
  await choose(app, drawer, "Freeze authority", "Cold");
  assert.ok(await create.isEnabled());

  // A supply a JSON number cannot carry is refused with a hint, not rounded.
  await drawer.getByLabel("Decimals").fill("9");
  await choose(app, drawer, "Scale", "Tokens (×1)");
  await drawer.getByLabel("Initial supply").fill("12345678.123456789");
  await drawer.getByText("This amount cannot be sent exactly; use fewer digits.").waitFor();
  assert.ok(await create.isDisabled());
  await app.shot("create-mint-refused");
  await drawer.getByLabel("Decimals").fill("2");
  await drawer.getByLabel("Initial supply").fill("1,500,000");
  await eventually(
    async () => (await drawer.getByTestId("initial-supply-preview").innerText()) === "Resulting initial supply: 1M500k",
    "preview",
  );

  await app.defer("mint_create_onchain");
  await create.click();
  const overlay = app.page.getByTestId("busy-overlay");
  await overlay.waitFor();
  await eventually(async () => (await overlay.innerText()).includes("starting"), "stage starting");
  await eventually(async () => (await app.page.evaluate(() => window.__fake.pendingCount("mint_create_onchain"))) === 1, "sent");
  assert.deepEqual(
    (await app.calls("wallet_get_vault")).map((c) => c.args),
    [{ id: "w1" }],
  );
  assert.deepEqual(
    (await app.calls("mint_create_onchain")).map((c) => c.args),
    [
      {
        input: {
          base58_secret: SECRET,
          decimals: 2,
          initial_supply: 150000000,
          program: "2022",
          freeze_authority: WALLETS[1].public_key,
        },
      },
    ],
  );
  await app.emitEvent("mint-create-progress", "confirming");
  await eventually(async () => (await overlay.innerText()).includes("confirming"), "stage shown under the ring");
  await app.shot("create-mint-busy");
  await assertSecretNowhere(app, lines);

  // At 30 seconds one yellow notice; the overlay stays.
  await app.page.clock.fastForward(30_000);
  await app.waitToast("Mint creation still processing");
  assert.ok(await overlay.isVisible());

  const syncs = await count(app, "sync_all_accounts");
  const loads = await count(app, "mints_load_with_supply");
  await app.resolve("mint_create_onchain", {
    sig_create: "sigA",
    sig_mint_to: "sigB",
    mint: NEW_MINT,
    recipient_ata: "ataX",
    program: "2022",
  });
  await app.waitToast(`Mint address: ${NEW_MINT}`);
  await eventually(closed(drawer), "drawer closed");
  await eventually(async () => (await count(app, "mints_load_with_supply")) === loads + 1, "reload after sync");
  assert.equal(await count(app, "sync_all_accounts"), syncs + 1);
  const names = await app.names();
  assert.ok(names.lastIndexOf("mint_create") < names.lastIndexOf("sync_all_accounts"));
  assert.ok(names.lastIndexOf("sync_all_accounts") < names.lastIndexOf("mints_load_with_supply"));
  assert.deepEqual(
    (await app.calls("mint_create")).map((c) => c.args),
    [{ symbol: "HALV", address: NEW_MINT, decimals: 2 }],
  );
  assert.equal(await overlay.count(), 0);
  assert.equal((await app.toasts()).filter((x) => x.includes("still processing")).length, 1);
  await assertSecretNowhere(app, lines);

  // Reopening starts afresh; a late stage of the finished run does not show.
  await app.emitEvent("mint-create-progress", "done");
  await app.page.getByRole("button", { name: "Create mint" }).click();
  await focusedIn(drawer);
  assert.equal(await drawer.getByLabel("Token symbol").inputValue(), "");
  assert.equal(await drawer.getByLabel("Decimals").inputValue(), "6");
  assert.equal(await drawer.getByLabel("Initial supply").inputValue(), "0");
  assert.equal(await drawer.getByTestId("create-mint-stage").count(), 0);
  assert.equal(await drawer.getByRole("combobox", { name: "Freeze authority" }).inputValue(), "");
});

test("create mint on chain: a failed registration is told and the flow goes on; failed vault or chain steps keep the drawer", async (t) => {
  const app = await mintsPage(t, {
    handlers: {
      mint_create_onchain: {
        value: { sig_create: "s", sig_mint_to: null, mint: NEW_MINT, recipient_ata: null, program: "classic" },
      },
    },
  });
  const lines = consoleOf(app);
  const drawer = app.page.getByRole("dialog", { name: "Create SPL Mint" });
  const fill = async (wallet, recipient) => {
    await app.page.getByRole("button", { name: "Create mint" }).click();
    await focusedIn(drawer);
    await drawer.getByLabel("Token symbol").fill("ZERO");
    await choose(app, drawer, "Wallet (fee payer & mint authority)", wallet);
    await choose(app, drawer, "Freeze authority", "Main");
    if (recipient) await choose(app, drawer, "Recipient owner (optional)", recipient);
  };

  await app.set("mint_create", { error: "UNIQUE constraint failed: mints.symbol" });
  await fill("Main", "Bridge");
  await drawer.getByRole("button", { name: "Create mint" }).click();
  await app.waitToast("Mint created on-chain, but DB insert failed");
  await app.waitToast(`Mint address: ${NEW_MINT}`);
  await eventually(closed(drawer), "closed");
  const orange = app.page.locator(".mantine-Notification-root", { hasText: "DB insert failed" });
  assert.match(await orange.innerText(), /UNIQUE constraint failed: mints\.symbol/);
  assert.equal(
    await orange.evaluate((el) => getComputedStyle(el).getPropertyValue("--notification-color").trim()),
    await orange.evaluate(() =>
      getComputedStyle(document.documentElement).getPropertyValue("--mantine-color-orange-filled").trim(),
    ),
  );
  assert.deepEqual((await app.calls("mint_create_onchain"))[0].args.input, {
    base58_secret: SECRET,
    decimals: 6,
    initial_supply: 0,
    program: "classic",
    freeze_authority: WALLETS[0].public_key,
    recipient_owner: WALLETS[3].public_key,
  });

  // A wallet whose vault entry went away after the list was read: nothing goes to the network.
  await app.set("wallet_list_with_box_and_secret", { value: WALLETS });
  await fill("Watched");
  await drawer.getByRole("button", { name: "Create mint" }).click();
  await app.waitToast("Create mint failed");
  await app.waitToast("Wallet not found: w3");
  await drawer.getByTestId("create-mint-stage").waitFor();
  assert.equal(await drawer.getByTestId("create-mint-stage").innerText(), "Stage: error");
  assert.equal(await count(app, "mint_create_onchain"), 1);
  assert.ok(await drawer.isVisible());
  await app.page.keyboard.press("Escape");
  await eventually(closed(drawer), "closed");

  // The chain refuses: the core's text, the drawer stays, the secret is nowhere.
  await app.set("mint_create_onchain", { error: "send: Transaction simulation failed: insufficient funds for rent" });
  await fill("Main");
  await drawer.getByRole("button", { name: "Create mint" }).click();
  await app.waitToast("Create mint failed");
  await app.waitToast("send: Transaction simulation failed: insufficient funds for rent");
  assert.ok(await drawer.isVisible());
  assert.equal(await app.page.getByTestId("busy-overlay").count(), 0);
  await assertSecretNowhere(app, lines);
});

test("mint more: exact amount and preview, refresh and notice on success, sync then reload on every close", async (t) => {
  const sig = `4sGj<img src=x onerror="window.__pwned=1">`;
  const app = await mintsPage(t, {
    handlers: { mint_mint_to_existing: { value: { sig_mint_to: sig, recipient_ata: "AtA111" } } },
  });
  const lines = consoleOf(app);
  const drawer = app.page.getByRole("dialog", { name: "Mint more tokens" });
  await card(app, "USDC").getByRole("button", { name: "Mint more" }).click();
  await focusedIn(drawer);
  assert.equal(await drawer.getByTestId("mint-more-address").innerText(), `Mint: ${USDC.address}`);
  const action = drawer.getByRole("button", { name: "Mint tokens" });
  assert.ok(await action.isDisabled());
  assert.equal(await drawer.getByTestId("mint-more-preview").innerText(), "Resulting amount: 0");

  await choose(app, drawer, "Wallet (fee payer & mint authority)", "Main");
  await drawer.getByLabel("Amount").fill("2.5");
  await choose(app, drawer, "Scale", "Thousands (×1 000)");
  await eventually(
    async () => (await drawer.getByTestId("mint-more-preview").innerText()) === "Resulting amount: 2k500",
    "preview",
  );
  await app.shot("mint-more");

  // A failure keeps the drawer open.
  await app.set("mint_mint_to_existing", { error: "Internal error: send: custom program error: 0x5" });
  await action.click();
  await app.waitToast("Mint failed");
  await app.waitToast("custom program error: 0x5");
  assert.ok(await drawer.isVisible());
  assert.deepEqual(
    (await app.calls("mint_mint_to_existing")).map((c) => c.args),
    [{ input: { base58_secret: SECRET, mint: USDC.address, amount: 2500000000, program: "classic" } }],
  );

  // Sent but unconfirmed: the signature stays on screen with a copy button, the amount is emptied.
  const unconfirmedSig = "2Wq7nTbX4cLk9RvYd3PzHm8JfS6aGe1uKo5NiBtVx7Ry3DsQw9EpLj4MhZc2Fv6UgXb8Tn1KaYr5Pe3Wd7Hs9Jq";
  await app.set("mint_mint_to_existing", {
    error: `mint_mint_to_existing: transaction ${unconfirmedSig} may still land: the endpoint could not be reached to confirm it; check its status before sending again`,
  });
  await action.click();
  const unconfirmed = app.page.locator(".mantine-Notification-root").filter({ hasText: "may still land" });
  await unconfirmed.waitFor();
  await unconfirmed.getByRole("button", { name: "Copy signature" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === unconfirmedSig, "signature copied");
  await eventually(async () => (await drawer.getByLabel("Amount").inputValue()) === "0", "amount emptied");
  assert.ok(await action.isDisabled());
  await unconfirmed.locator(".mantine-Notification-closeButton").click();
  await drawer.getByLabel("Amount").fill("2.5");

  await app.set("mint_mint_to_existing", { value: { sig_mint_to: sig, recipient_ata: "AtA111" } });
  await choose(app, drawer, "Recipient wallet (optional)", "Cold");
  const syncs = await count(app, "sync_all_accounts");
  const loads = await count(app, "mints_load_with_supply");
  await action.click();
  await app.waitToast("Tokens minted");
  const notice = app.page.locator(".mantine-Notification-root", { hasText: "Tokens minted" });
  assert.equal(await notice.locator(".mantine-Notification-description").innerText(), `Signature: ${sig}\nATA: AtA111`);
  assert.equal(await app.page.evaluate(() => window.__pwned ?? null), null);
  await eventually(closed(drawer), "closed after success");
  assert.deepEqual(await app.emitted(), [{ event: "halvek:refresh", payload: { scope: "mints" } }]);
  assert.deepEqual((await app.calls("mint_mint_to_existing")).at(-1).args.input.recipient_owner, WALLETS[1].public_key);
  // The refresh and the close each reload; the sync comes before the close's reload.
  await eventually(async () => (await count(app, "mints_load_with_supply")) === loads + 2, "two reloads");
  assert.equal(await count(app, "sync_all_accounts"), syncs + 1);
  await assertSecretNowhere(app, lines);

  // Cancel starts from scratch next time and still syncs, then reloads; a failed sync is told.
  await app.set("sync_all_accounts", { error: "Network error: connection refused" });
  await card(app, "HALV").getByRole("button", { name: "Mint more" }).click();
  await focusedIn(drawer);
  assert.equal(await drawer.getByLabel("Amount").inputValue(), "0");
  assert.equal(await drawer.getByRole("combobox", { name: "Wallet (fee payer & mint authority)" }).inputValue(), "");
  await app.defer("sync_all_accounts");
  await drawer.getByRole("button", { name: "Cancel" }).click();
  await eventually(closed(drawer), "closed on cancel");
  await eventually(async () => (await count(app, "sync_all_accounts")) === syncs + 2, "sync on cancel");
  assert.equal(await count(app, "mints_load_with_supply"), loads + 2, "the reload waits for the sync");
  await app.reject("sync_all_accounts", "Network error: connection refused");
  await app.waitToast("Sync failed");
  await eventually(async () => (await count(app, "mints_load_with_supply")) === loads + 3, "reload after the sync");
});

test("change authority: type, trimmed key or none, program classic; no sync, reload or refresh", async (t) => {
  const app = await mintsPage(t);
  const lines = consoleOf(app);
  const drawer = app.page.getByRole("dialog", { name: "Change token authority for USDC" });
  await card(app, "USDC").getByRole("button", { name: "Change authority" }).click();
  await focusedIn(drawer);
  const update = drawer.getByRole("button", { name: "Update authority" });
  assert.ok(await update.isDisabled());
  await drawer.getByRole("combobox", { name: "Wallet (current mint authority)" }).waitFor();
  // The field's hint stands whole beside it, not in a cut-off placeholder.
  assert.equal(
    await drawer.getByTestId("new-authority-hint").innerText(),
    "Pubkey of new mint authority, leave empty for None (finalize mint)",
  );
  assert.equal(await drawer.getByLabel("New authority (optional)").getAttribute("placeholder"), null);
  // The warning stands readable beside the field, not only in the cut-off placeholder.
  const warning = drawer.getByTestId("new-authority-warning");
  const MINT_WARNING =
    "Left empty, the mint authority is removed (set to None): no more tokens can ever be minted. This cannot be undone.";
  assert.equal(await warning.innerText(), MINT_WARNING);
  assert.ok(
    await warning.evaluate((el) => {
      const box = el.parentElement;
      return box.scrollWidth <= box.clientWidth && box.getBoundingClientRect().height > 0;
    }),
    "warning readable",
  );
  // Only wallets that can sign are offered.
  await drawer.getByRole("combobox", { name: "Wallet (current mint authority)" }).click();
  await app.page.getByRole("option").filter({ hasText: "Main" }).first().waitFor();
  assert.deepEqual(
    (await app.page.getByRole("listbox").filter({ visible: true }).getByRole("option").allInnerTexts()).map(
      (x) => x.split("\n")[0],
    ),
    ["Main", "Cold"],
  );
  await app.page.keyboard.press("Escape");
  await choose(app, drawer, "Wallet (current mint authority)", "Main");
  const syncs = await count(app, "sync_all_accounts");
  const loads = await count(app, "mints_load_with_supply");
  // Setting to None asks first; cancelling sends nothing.
  const confirm = app.page.getByRole("dialog", { name: "Remove this authority for good?" });
  await update.click();
  await confirm.waitFor();
  assert.match(await confirm.innerText(), /This cannot be undone\./);
  await app.shot("change-authority-confirm");
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await eventually(closed(confirm), "confirmation closed");
  assert.equal(await count(app, "mint_set_mint_authority"), 0);
  assert.equal(await count(app, "wallet_get_vault"), 0);
  assert.ok(await drawer.isVisible());
  // Escape closes only the confirmation: the drawer keeps the chosen wallet.
  await update.click();
  await confirm.waitFor();
  assert.equal(await confirm.getByRole("button", { name: "Close" }).count(), 1, "the close button has a name");
  await app.page.keyboard.press("Escape");
  await eventually(closed(confirm), "Escape closes the confirmation");
  assert.ok(await drawer.isVisible(), "the drawer stays");
  assert.equal(await drawer.getByRole("combobox", { name: "Wallet (current mint authority)" }).inputValue(), "Main");
  assert.equal(await count(app, "mint_set_mint_authority"), 0);
  await update.click();
  await confirm.getByRole("button", { name: "Set to None" }).click();
  await app.waitToast("mint authority set to None.");
  await eventually(closed(drawer), "closed");

  await card(app, "USDC").getByRole("button", { name: "Change authority" }).click();
  await focusedIn(drawer);
  assert.equal(await drawer.getByRole("combobox", { name: "Wallet (current mint authority)" }).inputValue(), "");
  await choose(app, drawer, "Authority type", "Freeze authority (who can freeze/unfreeze token accounts)");
  await drawer.getByRole("combobox", { name: "Wallet (current freeze authority)" }).waitFor();
  // The field's hint stands whole beside it, not in a cut-off placeholder.
  assert.equal(
    await drawer.getByTestId("new-authority-hint").innerText(),
    "Pubkey of new freeze authority, leave empty for None (disable freezing)",
  );
  assert.equal(await drawer.getByLabel("New authority (optional)").getAttribute("placeholder"), null);
  assert.equal(
    await warning.innerText(),
    "Left empty, the freeze authority is removed (set to None): token accounts of this mint can never be frozen again. This cannot be undone.",
  );
  await choose(app, drawer, "Wallet (current freeze authority)", "Main");
  await drawer.getByLabel("New authority (optional)").fill(`  ${WALLETS[1].public_key} `);
  await app.shot("change-authority");
  await app.set("mint_set_mint_authority", { error: "send: owner does not match" });
  await update.click();
  await app.waitToast("Error updating authority");
  assert.ok(await drawer.isVisible());
  await app.set("mint_set_mint_authority", { value: null });
  await update.click();
  await app.waitToast("New freeze authority set.");
  await eventually(closed(drawer), "closed");

  assert.deepEqual(
    (await app.calls("mint_set_mint_authority")).map((c) => c.args.input),
    [
      { base58_secret: SECRET, mint: USDC.address, authority_type: "mint", new_authority: null, program: "classic" },
      {
        base58_secret: SECRET,
        mint: USDC.address,
        authority_type: "freeze",
        new_authority: WALLETS[1].public_key,
        program: "classic",
      },
      {
        base58_secret: SECRET,
        mint: USDC.address,
        authority_type: "freeze",
        new_authority: WALLETS[1].public_key,
        program: "classic",
      },
    ],
  );
  assert.equal(await count(app, "sync_all_accounts"), syncs);
  assert.equal(await count(app, "mints_load_with_supply"), loads);
  assert.deepEqual(await app.emitted(), []);
  await assertSecretNowhere(app, lines);

  // A mint without a symbol gets the plain title.
  const plain = await mintsPage(t, { handlers: { mints_load_with_supply: { value: [{ ...USDC, symbol: "" }] } }, count: 1 });
  await cards(plain).getByRole("button", { name: "Change authority" }).click();
  await plain.page.getByRole("dialog", { name: "Change token authority", exact: true }).waitFor();
});

test("the add drawer keeps the focus in its symbol field once open, with the page under load", async (t) => {
  const app = await mintsPage(t);
  // A slow machine: the drawer's transition and focus handling run long after the 100 ms timer.
  const cdp = await app.page.context().newCDPSession(app.page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 12 });
  await app.page.getByRole("button", { name: "Add mint to database" }).click();
  const add = app.page.getByRole("dialog", { name: "Add new mint" });
  await add.waitFor();
  const focused = () =>
    app.page.evaluate(() => document.activeElement?.getAttribute("placeholder") ?? document.activeElement?.tagName);
  // Once the drawer stands still, the symbol field holds the focus.
  await eventually(
    () =>
      add.evaluate(
        (el) =>
          getComputedStyle(el).opacity === "1" && ["none", "matrix(1, 0, 0, 1, 0, 0)"].includes(getComputedStyle(el).transform),
      ),
    "the drawer open",
  );
  await eventually(async () => (await focused()) === "e.g. USDC (Devnet)", "symbol focused");
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
  await app.page.keyboard.type("USDC");
  assert.equal(await add.getByLabel("Symbol").inputValue(), "USDC");
  assert.equal(await focused(), "e.g. USDC (Devnet)");
});
