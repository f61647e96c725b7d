import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const UPDATE = { version: "2026.2.0", currentVersion: "2026.1.13", date: "2026-02-01", body: "Faster sync.\nNew icons." };

test("an update found after sign-in is offered once per sign-in and installed with a restart", async (t) => {
  const app = await openApp(t, { store: STORED_DB, handlers: { "plugin:updater|check": { value: UPDATE } } });
  await app.signIn();
  await app.page.getByText("Update available").waitFor();
  const notice = app.page.locator(".mantine-Notification-root", { hasText: "Update available" });
  assert.match(await notice.innerText(), /A new version \(2026\.2\.0\) is available\./);
  await app.shot("update-notice");
  await new Promise((r) => setTimeout(r, 4500));
  assert.equal(await notice.count(), 1, "the notice does not close by itself");
  assert.equal((await app.calls("plugin:updater|check")).length, 1);

  // Logout and in again: one more check; staying signed in never repeats it.
  await notice
    .getByRole("button", { name: "Close" })
    .click()
    .catch(() => notice.locator("button").last().click());
  await app.page.getByRole("button", { name: "Logout" }).click();
  await app.signIn();
  await eventually(async () => (await app.calls("plugin:updater|check")).length === 2, "second check");
  await app.page
    .locator(".mantine-Notification-root", { hasText: "Update available" })
    .getByRole("button", { name: "Download & Install" })
    .click();
  await eventually(async () => (await app.calls("plugin:process|restart")).length === 1, "restart");
  const names = await app.names();
  assert.ok(names.lastIndexOf("plugin:updater|download_and_install") < names.lastIndexOf("plugin:process|restart"));
  await eventually(
    async () => (await app.page.locator(".mantine-Notification-root", { hasText: "Update available" }).count()) === 0,
    "notice hidden",
  );
  assert.equal((await app.calls("plugin:updater|check")).length, 2);
});

test("a failed install from the notice shows the failure; a failed check shows nothing", async (t) => {
  const app = await openApp(t, {
    store: STORED_DB,
    handlers: {
      "plugin:updater|check": { value: UPDATE },
      "plugin:updater|download_and_install": { error: "signature mismatch" },
    },
  });
  await app.signIn();
  await app.page.getByRole("button", { name: "Download & Install" }).click();
  await app.waitToast("Update failed");
  assert.ok((await app.toasts()).some((x) => x.includes("signature mismatch")));
  assert.equal((await app.calls("plugin:process|restart")).length, 0);

  const quiet = await openApp(t, { store: STORED_DB, handlers: { "plugin:updater|check": { error: "offline" } } });
  await quiet.signIn();
  await eventually(async () => (await quiet.calls("plugin:updater|check")).length === 1, "check");
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(!(await quiet.toasts()).some((x) => x.includes("offline")));
});

test("settings drawer: manual sync, its failure texts and the reset on closing", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.signIn();
  await app.page.getByRole("button", { name: "Open settings" }).click();
  const drawer = app.page.getByRole("dialog", { name: "Settings" });
  await drawer.getByRole("heading", { name: "Manual sync" }).waitFor();
  await drawer.getByText("Run a sync if data looks outdated.").waitFor();
  const syncsBefore = (await app.calls("sync_all_accounts")).length;

  await app.set("sync_all_accounts", { error: "X" });
  await drawer.getByRole("button", { name: "Run sync" }).click();
  await drawer.getByTestId("sync-error").waitFor();
  assert.match(await drawer.getByTestId("sync-error").innerText(), /Sync failed[\s\S]*X/);
  await app.waitToast("Sync failed: X");
  assert.equal((await app.calls("sync_all_accounts")).length, syncsBefore + 1);
  await app.shot("settings-sync-error");

  // Closing resets the texts: nothing from before at the next opening.
  await app.page.keyboard.press("Escape");
  await eventually(async () => (await drawer.count()) === 0 || !(await drawer.isVisible()), "drawer closed");
  await app.page.getByRole("button", { name: "Open settings" }).click();
  await drawer.getByRole("heading", { name: "Manual sync" }).waitFor();
  assert.equal(await drawer.getByTestId("sync-error").count(), 0);

  await app.set("sync_all_accounts", { value: null });
  await app.defer("wallet_sync_all_sol_balances");
  await drawer.getByRole("button", { name: "Run sync" }).click();
  await drawer.getByText("Sync is running…").waitFor();
  // A second click while running starts nothing.
  await drawer.getByRole("button", { name: "Run sync" }).click({ force: true });
  await app.resolve("wallet_sync_all_sol_balances", null);
  await drawer.getByTestId("sync-ok").waitFor();
  assert.match(await drawer.getByTestId("sync-ok").innerText(), /Sync complete[\s\S]*Synchronization finished successfully\./);
  await app.waitToast("Sync completed");
  assert.equal((await app.calls("sync_all_accounts")).length, syncsBefore + 2);
});

test("settings drawer: version, check and install without restart", async (t) => {
  const app = await openApp(t, { store: STORED_DB });
  await app.signIn();
  await app.page.keyboard.press("Control+,");
  const drawer = app.page.getByRole("dialog", { name: "Settings" });
  await drawer.getByRole("tab", { name: "Version" }).click();
  await drawer.getByText("Installed version:").waitFor();
  assert.match(await drawer.getByTestId("settings-version").innerText(), /Installed version: 2026\.1\.13/);
  assert.ok(await drawer.getByRole("button", { name: "Download & Install" }).isDisabled());

  // The state badges keep the texts' case (innerText follows the drawn case).
  await app.defer("plugin:updater|check");
  await drawer.getByRole("button", { name: "Check for updates" }).click();
  await drawer.getByText("Checking…").waitFor();
  assert.equal(await drawer.getByText("Checking…").innerText(), "Checking…");
  await app.resolve("plugin:updater|check", null);
  await drawer.getByText("Up to date").waitFor();
  assert.equal(await drawer.getByText("Up to date").innerText(), "Up to date");

  await app.set("plugin:updater|check", { value: UPDATE });
  await drawer.getByRole("button", { name: "Check for updates" }).click();
  await drawer.getByText("Update available:").waitFor();
  await drawer.getByText("Release notes").waitFor();
  await app.shot("settings-update");
  await drawer.getByRole("button", { name: "Download & Install" }).click();
  await drawer.getByText("(restart app)").waitFor();
  assert.match(await drawer.getByTestId("settings-version").innerText(), /Installed 2026\.2\.0 \(restart app\)/);
  assert.equal((await app.calls("plugin:process|restart")).length, 0);

  await app.set("plugin:updater|check", { error: "" });
  await drawer.getByRole("button", { name: "Check for updates" }).click();
  await drawer.getByTestId("updater-error").waitFor();
  assert.match(await drawer.getByTestId("updater-error").innerText(), /Updater error[\s\S]*Failed to check for updates/);

  // The version read failing leaves "(unknown)".
  await app.page.keyboard.press("Escape");
  await app.set("plugin:app|version", { error: "no" });
  await app.page.getByRole("button", { name: "Open settings" }).click();
  await drawer.getByRole("tab", { name: "Version" }).click();
  await drawer.getByText("(unknown)").waitFor();
  assert.equal(await drawer.getByTestId("updater-error").count(), 0);
});

test("Run sync with the endpoint refusing connections names it and does not say success, in the user's language", async (t) => {
  const REFUSED = "http://127.0.0.1:9";
  const down = {
    url: REFUSED,
    cluster: "custom",
    ok: false,
    latency_ms: null,
    last_error: "error sending request: Couldn't connect to server",
  };
  const cases = [
    { lang: "en", title: "Sync failed", text: `The sync could not reach the RPC endpoint ${REFUSED}.` },
    { lang: "ar", language: "العربية", title: "فشلت المزامنة", text: "تعذّر على المزامنة الوصول إلى نقطة RPC" },
    { lang: "hi", language: "हिन्दी", title: "सिंक विफल रहा", text: "सिंक RPC एंडपॉइंट" },
  ];
  for (const c of cases) {
    const app = await openApp(t, { store: STORED_DB, handlers: { rpc_status_cmd: { value: down } } });
    await app.signIn();
    await app.page.getByTestId("rpc-health").getByText("RPC offline").waitFor();
    if (c.language) {
      await app.page.getByTestId("language-menu").click();
      await app.page.getByRole("menuitem", { name: c.language }).click();
      await eventually(async () => (await app.page.evaluate(() => localStorage.getItem("lang"))) === c.lang, `lang ${c.lang}`);
    }
    const before = (await app.calls("rpc_status_cmd")).length;
    await app.page.keyboard.press("Control+,");
    const drawer = app.page.getByTestId("settings-sync");
    await drawer.waitFor();
    await drawer.getByRole("button").last().click();
    await drawer.getByTestId("sync-error").waitFor();
    const alert = await drawer.getByTestId("sync-error").innerText();
    assert.ok(alert.includes(c.title), alert);
    assert.ok(alert.includes(c.text), alert);
    assert.ok(alert.includes(REFUSED), alert);
    assert.equal(await drawer.getByTestId("sync-ok").count(), 0);
    await app.waitToast(REFUSED);
    const toasts = await app.toasts();
    assert.ok(!toasts.some((x) => x.includes("Sync completed") || x.includes("synchronized")), toasts.join(" / "));
    const calls = await app.names();
    assert.ok(calls.lastIndexOf("rpc_status_cmd") > calls.lastIndexOf("wallet_sync_all_sol_balances"));
    assert.ok((await app.calls("rpc_status_cmd")).length > before);
    await app.shot(`settings-sync-unreachable-${c.lang}`);

    // Reached again: the same button says so as before.
    await app.set("rpc_status_cmd", { value: { ...down, ok: true, latency_ms: 3, last_error: null } });
    await drawer.getByRole("button").last().click();
    await drawer.getByTestId("sync-ok").waitFor();
    assert.equal(await drawer.getByTestId("sync-error").count(), 0);
  }
});
