import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const HEX = "0123456789abcdef".repeat(4);
const keyField = (app) => app.page.getByLabel("Encryption key or password");

test("key validation messages stop the login before any command", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  const login = app.page.getByRole("button", { name: "Login", exact: true });
  await eventually(() => login.isEnabled(), "login enabled");
  for (const [key, message] of [
    ["Abc1!de", "Password must be at least 8 characters"],
    ["Abc def1!", "Password must not contain spaces"],
    ["Abcdefg1", "Password must include at least 1 special character"],
    ["abcdefg1!", "Password must include at least 1 uppercase letter"],
    ["ABCDEFG1!", "Password must include at least 1 lowercase letter"],
    ["Abcdefgh!", "Password must include at least 1 number"],
    ["     ", "Please enter a key or password"],
    [HEX.slice(0, 63) + "g", "Password must include at least 1 uppercase letter"],
  ]) {
    await keyField(app).fill(key);
    await keyField(app).press("Enter");
    await app.page.getByText(message).waitFor();
    // Any change clears the message.
    await keyField(app).press("End");
    await keyField(app).type("x");
    await eventually(async () => (await app.page.getByText(message).count()) === 0, `cleared ${message}`);
  }
  assert.equal((await app.calls("unseal_database_with_encryption_key")).length, 0);
  await app.shot("login-validation");
});

test("without a stored path the button asks for a database and is disabled", async (t) => {
  const app = await openApp(t);
  const button = app.page.getByRole("button", { name: "Please select DB" });
  await button.waitFor();
  assert.ok(await button.isDisabled());
  await app.page.getByText("none selected").waitFor();
});

test("a hex key in capitals is sent as typed; a wrong key shows the core's text twice", async (t) => {
  const text = "Unseal failure: migration error: file is not a database";
  const app = await openApp(t, {
    store: STORED_DB,
    handlers: { unseal_database_with_encryption_key: { sequence: [{ error: text }, { value: null }] } },
  });
  await keyField(app).fill(`  ${HEX.toUpperCase()} `);
  await app.page.getByRole("button", { name: "Login", exact: true }).click();
  await app.page.getByTestId("form-error").waitFor();
  assert.equal(await app.page.getByTestId("form-error").innerText(), text);
  await app.waitToast(`Login failed: ${text}`);
  assert.equal(await keyField(app).inputValue(), `  ${HEX.toUpperCase()} `);
  assert.deepEqual(
    (await app.calls("unseal_database_with_encryption_key")).map((c) => c.args),
    [{ encryptionKey: HEX.toUpperCase() }],
  );
  assert.equal((await app.calls("wallet_sync_all_sol_balances")).length, 0);
});

test("sign-in with both syncs failing stays signed in and names both failures", async (t) => {
  const app = await openApp(t, {
    store: STORED_DB,
    handlers: { wallet_sync_all_sol_balances: { error: "A" }, sync_all_accounts: { error: "B" } },
  });
  await app.signIn();
  await app.waitToast("Account sync failed: A | B");
  await app.page.getByRole("button", { name: "Logout" }).waitFor();
});

test("select an existing database", async (t) => {
  const app = await openApp(t, { handlers: { "plugin:dialog|open": { value: "/data/wallets.sqlite" } } });
  await app.page.getByRole("button", { name: "Select existing DB" }).click();
  await app.waitToast("Database connected");
  await app.page.getByText("/data/wallets.sqlite").waitFor();
  assert.deepEqual((await app.calls("plugin:dialog|open"))[0].args, {
    multiple: false,
    directory: false,
    filters: [{ name: "SQLite", extensions: ["db", "sqlite", "sqlite3"] }],
  });
  assert.deepEqual(await app.store(), { db_path: "/data/wallets.sqlite" });
  assert.ok(await app.page.getByRole("button", { name: "Login", exact: true }).isEnabled());

  // A cancelled dialog changes nothing; a failing store names the failure.
  await app.set("plugin:dialog|open", { value: null });
  await app.page.getByRole("button", { name: "Select existing DB" }).click();
  await app.set("plugin:dialog|open", { value: "/other.db" });
  await app.set("plugin:store|set", { error: "disk full" });
  await app.page.getByRole("button", { name: "Select existing DB" }).click();
  await app.waitToast("Selecting database failed: disk full");
  await app.page.getByText("/data/wallets.sqlite").waitFor();
});

test("a damaged store file set aside by the core is named, and a database can still be chosen", async (t) => {
  const notice =
    "store.json is not valid JSON: parse error at 1:2. It was set aside as store.json.damaged-20261217-040000 and a new, empty store was started.";
  const app = await openApp(t, {
    handlers: {
      "plugin:store|load": { sequence: [{ value: notice }, { value: null }] },
      "plugin:dialog|open": { value: "/data/wallets.sqlite" },
    },
  });
  await app.page.getByTestId("form-error").waitFor();
  assert.equal(await app.page.getByTestId("form-error").innerText(), notice);
  await app.page.getByText("none selected").waitFor();
  await app.shot("login-store-damaged");

  await app.page.getByRole("button", { name: "Select existing DB" }).click();
  await app.waitToast("Database connected");
  await app.page.getByText("/data/wallets.sqlite").waitFor();
  assert.equal(await app.page.getByTestId("form-error").count(), 0);
  assert.ok(await app.page.getByRole("button", { name: "Login", exact: true }).isEnabled());
});

test("create a database: store first, then the command, then back to login", async (t) => {
  const app = await openApp(t, {
    handlers: { "plugin:dialog|save": { sequence: [{ value: null }, { value: "/home/u/new.db" }] } },
  });
  await app.page.getByRole("button", { name: "Create new DB" }).click();
  await app.page.getByText("Recommended:").waitFor();
  // The note on the 32 bytes stands only while more than that is typed.
  assert.equal(await app.page.getByTestId("key-limit").count(), 0);
  await keyField(app).fill("Str0ng!pass");
  assert.equal(await app.page.getByTestId("key-limit").count(), 0);
  await keyField(app).fill("Str0ng!pass-and-then-some-more-words");
  assert.equal(await app.page.getByTestId("key-limit").innerText(), "Only the first 32 bytes of a key or password are used.");
  assert.ok(await app.page.getByRole("button", { name: "Select existing DB" }).isDisabled());

  await app.page.getByRole("button", { name: "Generate new key" }).click();
  const key = await keyField(app).inputValue();
  assert.match(key, /^[0-9a-f]{64}$/);
  await app.page.getByText("Key (64 hex chars)").waitFor();
  await app.page.getByRole("button", { name: "Copy" }).click();
  await eventually(async () => (await app.clipboard()).at(-1) === key, "key copied");
  await keyField(app).fill("  Str0ng!pass ");
  await app.page.getByTestId("key-kind").getByText("Password").waitFor();

  // Cluster: the three options in order, devnet chosen at first.
  const cluster = app.page.getByRole("combobox", { name: "Cluster" });
  assert.equal(await cluster.inputValue(), "Devnet (recommended for testing)");
  await cluster.click();
  assert.deepEqual(await app.page.getByRole("option").allInnerTexts(), [
    "Mainnet (real values)",
    "Testnet",
    "Devnet (recommended for testing)",
  ]);
  await app.page.getByRole("option", { name: "Testnet" }).click();
  await app.shot("login-create");

  // The save dialog cancelled: still in create mode with the key.
  await app.page.getByRole("button", { name: "Create", exact: true }).click();
  await eventually(async () => (await app.calls("plugin:dialog|save")).length === 1, "save dialog");
  assert.deepEqual((await app.calls("plugin:dialog|save"))[0].args, {
    filters: [{ name: "SQLite", extensions: ["db"] }],
    defaultPath: "halvek.db",
  });
  assert.equal(await keyField(app).inputValue(), "  Str0ng!pass ");
  assert.equal((await app.calls("plugin:store|set")).length, 0);

  // Failure of the command: the store already names the file, the key stays.
  await app.set("db_init_with_encryption_key_cmd", { error: "Unseal failure: failed to open encrypted db: disk I/O error" });
  await app.page.getByRole("button", { name: "Create", exact: true }).click();
  await app.waitToast("Database creation failed: Unseal failure: failed to open encrypted db: disk I/O error");
  assert.deepEqual(await app.store(), { db_path: "/home/u/new.db" });
  assert.equal(await keyField(app).inputValue(), "  Str0ng!pass ");
  const names = await app.names();
  const order = ["plugin:store|set", "plugin:store|save", "db_init_with_encryption_key_cmd"].map((n) => names.indexOf(n));
  assert.deepEqual(
    [...order].sort((a, b) => a - b),
    order,
    names.join(" "),
  );
  assert.ok(order[0] >= 0);

  // Success: back in login mode with the new path and an empty key; not signed in.
  await app.set("db_init_with_encryption_key_cmd", { value: null });
  await app.page.getByRole("button", { name: "Create", exact: true }).click();
  await app.waitToast("New database created");
  await app.page.getByRole("button", { name: "Login", exact: true }).waitFor();
  assert.equal(await keyField(app).inputValue(), "");
  await app.page.getByText("/home/u/new.db").waitFor();
  assert.deepEqual(
    (await app.calls("db_init_with_encryption_key_cmd")).map((c) => c.args),
    [
      { encryptionKey: "Str0ng!pass", cluster: "testnet" },
      { encryptionKey: "Str0ng!pass", cluster: "testnet" },
    ],
  );
  assert.equal((await app.calls("unseal_database_with_encryption_key")).length, 0);
  assert.equal(await app.page.getByRole("button", { name: "Logout" }).count(), 0);
});

test("cancel leaves create mode and forgets the key; create mode resets the cluster", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.page.getByRole("button", { name: "Create new DB" }).click();
  await keyField(app).fill("Secret#123");
  await app.page.getByRole("combobox", { name: "Cluster" }).click();
  await app.page.getByRole("option", { name: "Mainnet (real values)" }).click();
  // Enter in create mode does not log in.
  await keyField(app).press("Enter");
  await app.page.getByRole("button", { name: "Cancel" }).click();
  await app.page.getByRole("button", { name: "Login", exact: true }).waitFor();
  assert.equal(await keyField(app).inputValue(), "");
  await app.page.getByRole("button", { name: "Create new DB" }).click();
  assert.equal(await keyField(app).inputValue(), "");
  assert.equal(await app.page.getByRole("combobox", { name: "Cluster" }).inputValue(), "Devnet (recommended for testing)");
  assert.equal((await app.calls("unseal_database_with_encryption_key")).length, 0);
});

test("the fluid background draws on the login page", async (t) => {
  const app = await openApp(t, { store: STORED_DB, motion: true });
  await app.page.getByTestId("login-card").waitFor();
  const canvas = app.page.locator("canvas");
  if ((await canvas.count()) === 0) {
    t.diagnostic("no WebGL2 with float render targets here; the plain background stands");
    return;
  }
  for (let i = 0; i < 12; i++) await app.page.mouse.move(200 + i * 60, 300 + i * 20, { steps: 2 });
  await new Promise((r) => setTimeout(r, 600));
  await app.shot("login-fluid");
  const pointerEvents = await canvas.evaluate((el) => getComputedStyle(el.parentElement).pointerEvents);
  assert.equal(pointerEvents, "none");
});

test("the login page loads its own texts and none of the screens' scripts", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.page.getByTestId("login-card").getByText("Select existing DB").waitFor();
  const loaded = await app.page.evaluate(() =>
    performance.getEntriesByType("resource").map((r) => ({ path: new URL(r.name).pathname, bytes: r.decodedBodySize })),
  );
  const paths = loaded.map((r) => r.path);
  assert.ok(paths.includes("/locales/en/lp.json"), JSON.stringify(paths));
  assert.ok(paths.includes("/locales/en/err.json"), JSON.stringify(paths));
  assert.deepEqual(
    paths.filter((p) => /Transaction(Grid|Analytics)Page|TopologyPage|ListPage|\.wasm$/.test(p)),
    [],
  );
  // The grid, analytics and graph libraries alone are well over a megabyte of script.
  const scriptBytes = loaded.filter((r) => r.path.endsWith(".js")).reduce((sum, r) => sum + r.bytes, 0);
  assert.ok(scriptBytes > 0 && scriptBytes < 1_200_000, `${scriptBytes} bytes of script for the login page`);
});

// A fresh desktop has no emoji font: the login page and the title bar draw every flag and symbol
// themselves, so no character of theirs could fall back to an empty box.
test("the login page and the language menu need no emoji font", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.page.getByTestId("login-card").waitFor();
  await app.page.getByTestId("language-menu").click();
  await eventually(async () => (await app.page.getByRole("menuitem").count()) === 15, "15 entries");
  const seen = await app.page.evaluate(() => {
    const text = document.body.innerText + [...document.querySelectorAll("[aria-label]")].map((e) => e.textContent).join("");
    const flags = [...document.querySelectorAll("svg[data-flag]")].map((f) => {
      const box = f.getBoundingClientRect();
      return { code: f.dataset.flag, drawn: box.width >= 16 && box.height >= 10 && f.childElementCount > 1 };
    });
    const theme = document.querySelector('[aria-label="Toggle theme"] svg');
    return { pictographs: text.match(/[\p{Extended_Pictographic}\p{Regional_Indicator}]/gu) ?? [], flags, theme: !!theme };
  });
  assert.deepEqual(seen.pictographs, []);
  assert.ok(seen.theme, "the theme button draws its symbol");
  // The button's flag and one per entry, every one drawn.
  assert.equal(seen.flags.length, 16);
  assert.deepEqual(
    seen.flags.filter((f) => !f.drawn),
    [],
  );
  await app.shot("login-language-flags");
});

test("signing in with the endpoint unreachable says so and never that the accounts were synchronized", async (t) => {
  const REFUSED = "http://127.0.0.1:9";
  const down = { url: REFUSED, cluster: "custom", ok: false, latency_ms: null, last_error: "Couldn't connect to server" };
  const cases = [
    { lang: "en", text: `The sync could not reach the RPC endpoint ${REFUSED}.` },
    { lang: "ar", language: "العربية", text: "تعذّر على المزامنة الوصول إلى نقطة RPC" },
    { lang: "hi", language: "हिन्दी", text: "सिंक RPC एंडपॉइंट" },
  ];
  for (const c of cases) {
    // Each wallet's failed sync is only a warning in the core: both commands answer as if done.
    const app = await openApp(t, { store: STORED_DB, handlers: { rpc_status_cmd: { value: down } } });
    if (c.language) {
      await app.page.getByTestId("language-menu").click();
      await app.page.getByRole("menuitem", { name: c.language }).click();
      await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === c.lang, `lang ${c.lang}`);
    }
    const field = app.page.locator('[data-testid="key-form"] input').first();
    await field.fill("Abcdef1!");
    await app.page.locator('[data-testid="key-form"] button[type="submit"]').click();
    await eventually(async () => (await app.calls("sync_all_accounts")).length === 1, "sync asked");
    await eventually(
      async () => (await app.toasts()).some((x) => x.includes(c.text) && x.includes(REFUSED)),
      `${c.lang}: unreachable`,
    );
    const toasts = await app.toasts();
    const synced = ["Token accounts synchronized", "Sync completed"];
    assert.ok(!toasts.some((x) => synced.some((s) => x.includes(s))), toasts.join(" / "));
    await app.shot(`login-sync-unreachable-${c.lang}`);
  }
});

test("on the login page Tab and Shift+Tab go round the same controls, one the reverse of the other", async (t) => {
  for (const mode of ["login", "create"]) {
    const app = await openApp(t, { store: STORED_DB });
    const login = app.page.getByRole("button", { name: "Login", exact: true });
    await eventually(async () => await login.isEnabled(), "login button enabled");
    if (mode === "create") {
      await app.page.getByRole("button", { name: "Create new DB" }).click();
      await app.page.getByRole("button", { name: "Create", exact: true }).waitFor();
    }
    await eventually(
      async () => (await app.page.evaluate(() => document.activeElement?.getAttribute("type"))) === "password",
      "key field focused",
    );
    const where = () =>
      app.page.evaluate(() => {
        const el = document.activeElement;
        if (!el || el === document.body) return "body";
        const inForm = !!el.closest('[data-testid="key-form"]');
        const name = el.getAttribute("aria-label") || el.textContent?.trim() || el.getAttribute("type") || el.tagName;
        return `${inForm ? "" : "outside:"}${name}`;
      });
    const walk = async (key, steps) => {
      const seen = [await where()];
      for (let i = 0; i < steps; i++) {
        await app.page.keyboard.press(key);
        seen.push(await where());
      }
      return seen;
    };
    const forward = await walk("Tab", 8);
    const back = await walk("Shift+Tab", 8);
    assert.ok(
      forward.every((x) => !x.startsWith("outside:") && x !== "body"),
      `${mode} Tab: ${forward.join(" → ")}`,
    );
    assert.ok(
      back.every((x) => !x.startsWith("outside:") && x !== "body"),
      `${mode} Shift+Tab: ${back.join(" → ")}`,
    );
    // The same ring both ways: the controls Tab visits, and Shift+Tab visits them in the reverse order.
    const ring = [...new Set(forward)];
    assert.ok(ring.length >= 2, `${mode}: ${ring.join(", ")}`);
    assert.deepEqual([...new Set(back)].sort(), [...ring].sort(), `${mode}: ${forward.join(" → ")} / ${back.join(" → ")}`);
    for (let i = 1; i < back.length; i++) {
      const from = ring.indexOf(back[i - 1]);
      assert.equal(back[i], ring[(from - 1 + ring.length) % ring.length], `${mode} Shift+Tab: ${back.join(" → ")}`);
    }
  }
});
