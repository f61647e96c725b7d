// Screens that are translated keep no English texts of their own: the mint page's export and import,
// the report entries of the main menu, the settings drawer's Version tab and the sync notice.
import { test } from "node:test";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const LOCALES = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "locales");
const texts = (lang, ns) => JSON.parse(readFileSync(join(LOCALES, lang, `${ns}.json`), "utf8"));
/** The text as drawn: the isolate marks of a right-to-left text and the markup of a code part dropped. */
const drawnText = (text, version = "") =>
  text
    .replace(/[\u2066-\u2069]/g, "")
    .replace("<code>{{version}}</code>", version)
    .replace("{{version}}", version);

const UPDATE = { version: "2026.2.0", currentVersion: "2026.1.13", body: "Faster sync" };
const ENGLISH = [
  "Export",
  "Import",
  "Table (AG Grid)",
  "Analytics (Perspective)",
  "Installed version",
  "Update available",
  "Release notes",
  "Check for updates",
  "Download & Install",
  "Up to date",
  "Sync completed",
];

for (const [lang, entry] of [
  ["de", "Deutsch"],
  ["ja", "日本語"],
]) {
  test(`in ${lang} the mint page, the report menu, the Version tab and the sync notice are translated`, async (t) => {
    const app = await openApp(t, {
      store: STORED_DB,
      path: "/mints",
      handlers: {
        mints_load_with_supply: { value: [] },
        "plugin:updater|check": { value: null },
        mint_export_json: { value: "{}" },
        "plugin:dialog|save": { value: null },
      },
    });
    await app.signIn();
    const page = app.page;
    await page.getByTestId("language-menu").click();
    await page.getByRole("menuitem", { name: entry }).click();
    const mlp = texts(lang, "mlp");
    await page.getByRole("heading", { name: drawnText(mlp.title) }).waitFor();
    const header = page.locator("[data-page-header]");
    for (const key of ["exportButton", "importButton"]) await header.getByRole("button", { name: drawnText(mlp[key]) }).waitFor();
    for (const english of ["Export", "Import"])
      assert.equal(await header.getByRole("button", { name: english, exact: true }).count(), 0, english);
    await header.getByRole("button", { name: drawnText(mlp.exportButton) }).click();
    await app.waitToast(drawnText(mlp.exportCreated));
    assert.ok((await app.toasts()).some((x) => x.includes(drawnText(mlp.exportTitle))));

    const mnu = texts(lang, "mnu");
    await page.getByRole("button", { name: drawnText(mnu.menu.ariaOpen) }).click();
    await page.getByRole("menuitem", { name: drawnText(mnu.items.transactions) }).hover();
    for (const key of ["transactionsTable", "transactionsAnalytics"])
      await page.getByRole("menuitem", { name: drawnText(mnu.items[key]) }).waitFor();
    await app.shot(`translated-${lang}-menu`);
    await page.keyboard.press("Escape");
    await eventually(async () => (await page.getByRole("menu").count()) === 0, "menu closed");

    const app_ = texts(lang, "app").settings;
    await page.keyboard.press("Control+,");
    await page.getByRole("tab", { name: drawnText(app_.tabs.version) }).click();
    const panel = page.getByTestId("settings-version");
    await panel.getByText(drawnText(app_.version.installedVersion, "2026.1.13")).waitFor();
    await panel.getByRole("heading", { name: drawnText(app_.version.title) }).waitFor();
    await panel.getByRole("button", { name: drawnText(app_.version.check) }).click();
    await panel.getByText(drawnText(app_.version.upToDate)).waitFor();
    await app.set("plugin:updater|check", { value: UPDATE });
    await panel.getByRole("button", { name: drawnText(app_.version.check) }).click();
    await panel.getByText(drawnText(app_.version.available, UPDATE.version)).waitFor();
    await panel.getByText(drawnText(app_.version.releaseNotes)).waitFor();
    await panel.getByRole("button", { name: drawnText(app_.version.install) }).waitFor();
    const versionText = await panel.innerText();
    for (const english of ENGLISH) assert.ok(!versionText.includes(english), `"${english}" in ${versionText}`);
    await app.shot(`translated-${lang}-version`);

    await page.getByRole("tab", { name: drawnText(app_.tabs.sync) }).click();
    await page
      .getByTestId("settings-sync")
      .getByRole("button", { name: drawnText(app_.sync.run) })
      .click();
    await app.waitToast(drawnText(texts(lang, "err").sync.completed));
    const toasts = await app.toasts();
    assert.ok(!toasts.some((x) => x.includes("Sync completed")), toasts.join(" / "));
  });
}
