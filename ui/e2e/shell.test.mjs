import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const loginShown = (app) => app.page.getByTestId("login-card").isVisible();

test("signed out, every address shows the login page and shortcuts only move the address", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/mints" });
  await app.page.getByTestId("login-card").waitFor();
  assert.equal(await app.location(), "/mints");
  await app.page.locator("body").click({ position: { x: 5, y: 400 } });
  await app.page.keyboard.press("Control+b");
  await eventually(async () => (await app.location()) === "/boxes", "address /boxes");
  assert.ok(await loginShown(app));
  await app.page.keyboard.press("Control+k");
  assert.equal(await app.page.getByRole("menu").count(), 0);
  await app.page.keyboard.press("Control+m");
  await eventually(async () => (await app.location()) === "/mints", "address /mints");

  // Sign-in: the typed blanks are dropped, then the signed-in layout shows the current address.
  await app.signIn("  Abcdef1!  ");
  assert.equal(await app.location(), "/mints");
  const unseal = await app.calls("unseal_database_with_encryption_key");
  assert.deepEqual(
    unseal.map((c) => c.args),
    [{ encryptionKey: "Abcdef1!" }],
  );
  await eventually(async () => (await app.calls("plugin:updater|check")).length === 1, "update check");
  const names = await app.names();
  const after = names.slice(names.indexOf("unseal_database_with_encryption_key") + 1);
  for (const cmd of ["wallet_sync_all_sol_balances", "sync_all_accounts", "rpc_status_cmd", "plugin:updater|check"]) {
    assert.equal(after.filter((n) => n === cmd).length, 1, cmd);
  }
  assert.ok(!names.includes("logout"));
  await app.waitToast("Logged in");
  await app.waitToast("Token accounts synchronized");
});

test("title bar: history, zoom, routes, drag and window buttons", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.signIn();
  const back = app.page.getByRole("button", { name: "Go back" });
  const forward = app.page.getByRole("button", { name: "Go forward" });
  assert.ok(await back.isDisabled());
  assert.ok(await forward.isDisabled());
  await app.page.getByRole("button", { name: "Open navigation menu" }).click();
  await app.page.getByRole("menuitem", { name: /Transfer/ }).click();
  await eventually(async () => (await app.location()) === "/transfer", "/transfer");
  await eventually(() => back.isEnabled(), "back enabled");
  assert.ok(await forward.isDisabled());
  await back.click();
  await eventually(() => forward.isEnabled(), "forward enabled");
  assert.equal(await app.location(), "/");
  await forward.click();
  await eventually(async () => (await app.location()) === "/transfer", "forward to /transfer");

  // Zoom: the option values are the indices; 200 % gives the factor 2.
  await app.page.locator(`input[aria-label="Zoom"]`).click();
  await app.page.getByRole("option", { name: "200%" }).click();
  await eventually(async () => (await app.calls("plugin:webview|set_webview_zoom")).length > 0, "zoom call");
  assert.deepEqual((await app.calls("plugin:webview|set_webview_zoom")).at(-1).args, { value: 2 });

  // The coming-soon routes and an unknown route.
  for (const [path, soon] of [
    ["/pool/cpmm", true],
    ["/swap/abc", true],
    ["/reports", false],
  ]) {
    await app.navigate(path);
    await eventually(async () => (await app.location()) === path, path);
    // The content follows the route once it has drawn: a card, or nothing at all.
    const content = () => app.page.getByTestId("content").textContent();
    await eventually(async () => (soon ? (await content()).includes("Coming soon") : (await content()).trim() === ""), path);
  }
  await app.navigate("/pool/cpmm");
  await app.page.getByText("Coming soon").waitFor();
  // The badge keeps the text's case (innerText follows the drawn case).
  assert.equal(await app.page.getByText("Coming soon").innerText(), "Coming soon");
  await app.shot("coming-soon");

  // Only the pill's row drags; its buttons do their own job.
  const before = (await app.calls("plugin:window|start_dragging")).length;
  await app.page.getByText("HALVEK", { exact: true }).dispatchEvent("mousedown", { button: 0 });
  await eventually(async () => (await app.calls("plugin:window|start_dragging")).length === before + 1, "drag");
  await app.page.getByRole("button", { name: "Minimize" }).click();
  await eventually(async () => (await app.calls("plugin:window|minimize")).length === 1, "minimize");
  assert.equal((await app.calls("plugin:window|start_dragging")).length, before + 1);
  await app.page.getByRole("button", { name: "Maximize" }).click();
  await eventually(async () => (await app.calls("plugin:window|toggle_maximize")).length === 1, "maximize");
});

test("shortcuts while signed in", async (t) => {
  const app = await openApp(t, { store: STORED_DB, path: "/boxes" });
  await app.signIn();
  await app.page.locator("main").click({ position: { x: 300, y: 300 } });
  await app.page.keyboard.press("Control+Shift+R");
  await eventually(async () => (await app.emitted()).length === 1, "refresh emitted");
  assert.deepEqual(await app.emitted(), [{ event: "halvek:refresh", payload: { scope: "boxes" } }]);
  assert.equal(await app.location(), "/boxes");
  for (const [keys, path] of [
    ["Control+g", "/topology"],
    ["Control+h", "/"],
    ["Control+t", "/transfer"],
    ["Control+r", "/recover-seed"],
    ["Control+x", "/reports/transactions/ag"],
    ["Control+p", "/pool/cpmm"],
    ["Control+Shift+X", "/reports/transactions/perspective"],
  ]) {
    await app.page.keyboard.press(keys);
    await eventually(async () => (await app.location()) === path, `${keys} → ${path}`);
  }
  await app.page.keyboard.press("Control+[");
  await eventually(async () => (await app.location()) === "/pool/cpmm", "Ctrl+[ goes back");
  await app.page.keyboard.press("Control+]");
  await eventually(async () => (await app.location()) === "/reports/transactions/perspective", "Ctrl+] goes forward");

  // In a text field the shortcuts do not navigate (Ctrl+R itself would reload this test browser).
  await app.page.locator(`input[aria-label="Zoom"]`).focus();
  await app.page.keyboard.press("Control+g");
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await app.location(), "/reports/transactions/perspective");
  await app.page.keyboard.press("Escape");

  // Ctrl+K opens the menu, Ctrl+, the settings, Ctrl+D flips the stored scheme.
  await app.page.locator("main").click({ position: { x: 300, y: 300 } });
  await app.page.keyboard.press("Control+k");
  await app.page.getByRole("menu").waitFor();
  await app.shot("navigation-menu");
  await app.page.keyboard.press("Escape");
  await app.page.keyboard.press("Control+,");
  await app.page.getByRole("dialog", { name: "Settings" }).waitFor();
  await app.page.keyboard.press("Escape");
  await app.page.keyboard.press("Control+d");
  await eventually(
    async () => (await app.page.evaluate(() => localStorage.getItem("mantine-color-scheme-value"))) === "dark",
    "dark stored",
  );
  await app.page.getByRole("button", { name: "Toggle color scheme" }).click();
  await eventually(
    async () => (await app.page.evaluate(() => localStorage.getItem("mantine-color-scheme-value"))) === "light",
    "light stored",
  );
});

test("status footer polls every 15 seconds and forgets the status at logout", async (t) => {
  const app = await openApp(t, { store: STORED_DB, clock: true, defer: { rpc_status_cmd: 1 } });
  await app.signIn();
  const footer = app.page.getByTestId("status-footer");
  await eventually(async () => (await app.calls("rpc_status_cmd")).length === 1, "first poll");
  let text = await footer.innerText();
  assert.match(text, /unknown/);
  assert.match(text, /no RPC configured/);
  assert.match(text, /RPC offline/);
  await app.page.getByText("RPC offline").hover();
  await app.page.getByText("RPC unreachable").waitFor();

  await app.resolve("rpc_status_cmd", {
    url: "https://api.mainnet-beta.solana.com",
    cluster: "mainnet-beta",
    ok: true,
    latency_ms: null,
    last_error: null,
  });
  await app.page.getByText("online", { exact: true }).waitFor();
  const badge = app.page.getByTestId("cluster-badge");
  assert.equal(await badge.innerText(), "mainnet-beta");
  assert.match(await badge.evaluate((el) => getComputedStyle(el).color), /rgb\(2[0-9]{2}, [0-9]{1,2}, [0-9]{1,2}\)/);

  await app.set("rpc_status_cmd", { error: "boom" });
  await app.page.clock.runFor(15_000);
  await eventually(async () => (await app.calls("rpc_status_cmd")).length === 2, "second poll");
  await app.page.getByText("RPC offline").waitFor();
  text = await footer.innerText();
  assert.match(text, /https:\/\/api\.mainnet-beta\.solana\.com/);
  await app.page.getByText("RPC offline").hover();
  await app.page.getByRole("tooltip", { name: "boom" }).waitFor();

  await app.set("rpc_status_cmd", {
    value: { url: "http://127.0.0.1:8899", cluster: "custom", ok: true, latency_ms: 7, last_error: null },
  });
  await app.page.clock.runFor(15_000);
  await app.page.getByText("7 ms").waitFor();
  assert.equal(await app.page.getByTestId("app-version").innerText(), "v2026.1.13");

  // Logout: the polling stops and a late reply changes nothing.
  await app.defer("rpc_status_cmd");
  await app.page.clock.runFor(15_000);
  const polls = (await app.calls("rpc_status_cmd")).length;
  await app.page.getByRole("button", { name: "Logout" }).click();
  await app.page.getByTestId("login-card").waitFor();
  assert.equal(await app.location(), "/login");
  assert.deepEqual(
    (await app.calls("logout")).map((c) => c.args),
    [{}],
  );
  await app.resolve("rpc_status_cmd", { url: "x", cluster: "devnet", ok: true, latency_ms: 1, last_error: null });
  await app.page.clock.runFor(30_000);
  assert.equal((await app.calls("rpc_status_cmd")).length, polls);
  assert.equal(await footer.count(), 0);
});

test("a failed logout still signs out and the stored path is read again", async (t) => {
  const app = await openApp(t, { store: STORED_DB, handlers: { logout: { error: "nope" } } });
  await app.signIn();
  const loads = (await app.calls("plugin:store|load")).length;
  await app.page.getByRole("button", { name: "Logout" }).click();
  await app.page.getByTestId("login-card").waitFor();
  await app.page.getByText("/home/user/halvek.db").waitFor();
  assert.ok((await app.calls("plugin:store|load")).length > loads);
});

test("language: stored, detected and chosen", async (t) => {
  await t.test("de-AT preferred with nothing stored gives de, stored under lang", async (t) => {
    const app = await openApp(t, { store: STORED_DB, locale: "de-AT" });
    await app.page.getByTestId("login-card").waitFor();
    await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === "de", "lang de");
    await eventually(async () => /Deutsch/.test(await app.page.getByTestId("language-menu").innerText()), "menu shows Deutsch");
    // The page keeps its language attribute and direction whatever the language.
    assert.equal(await app.page.evaluate(() => document.documentElement.lang), "en");
  });
  await t.test("a stored fr wins over the preferred language", async (t) => {
    const app = await openApp(t, { store: STORED_DB, locale: "de-DE", storage: { lang: "fr" } });
    await app.page.getByTestId("login-card").waitFor();
    await eventually(async () => /Français/.test(await app.page.getByTestId("language-menu").innerText()), "menu shows Français");
  });
  await t.test("sv gives en, zh-CN gives zh-TW", async (t) => {
    const sv = await openApp(t, { store: STORED_DB, locale: "sv-SE" });
    await sv.page.getByText("Select existing DB").waitFor();
    assert.equal(await sv.page.evaluate(() => localStorage.getItem("lang")), "en");
    const zh = await openApp(t, { store: STORED_DB, locale: "zh-CN" });
    await zh.page.getByTestId("login-card").waitFor();
    await eventually(async () => (await zh.page.evaluate(() => localStorage.getItem("lang"))) === "zh-TW", "zh-TW");
  });
  await t.test("es-CL shows only the arrow and takes its texts from es", async (t) => {
    const app = await openApp(t, { store: STORED_DB, storage: { lang: "es-CL" } });
    await app.page.getByText("Elegir BD", { exact: true }).waitFor();
    assert.equal((await app.page.getByTestId("language-menu").innerText()).trim(), "▾");
  });
  await t.test("choosing a language switches at once and stores it", async (t) => {
    const app = await openApp(t, { store: STORED_DB });
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: "Français" }).click();
    await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === "fr", "lang fr");
    // The stored choice lands before the French resources have loaded and rendered.
    await eventually(async () => /Français/.test(await app.page.getByTestId("language-menu").innerText()), "menu in French");
    const requested = await app.page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .map((e) => new URL(e.name).pathname)
        .filter((p) => p.startsWith("/locales/")),
    );
    assert.ok(requested.includes("/locales/fr/lp.json"), requested.join(" "));
  });
});
