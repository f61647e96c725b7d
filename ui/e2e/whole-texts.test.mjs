// Texts that used to be cut by their boxes: each is read whole at the window sizes where it was not.
import { test } from "node:test";
import { assert, eventually, focusedIn, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const WALLET = {
  id: "w1",
  box_id: "b1",
  box_title: "Savings",
  title: "Main",
  description: "",
  public_key: "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin",
  key_scheme: "solana_ed25519",
};
const MINT = { id: "m1", symbol: "GLD", address: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", decimals: 2, supply: 1000 };
const HANDLERS = {
  mints_load_with_supply: { value: [MINT] },
  wallet_box_list: { value: [{ id: "b1", title: "Savings", description: "" }] },
  wallet_list_for_box: { value: [WALLET] },
  wallet_list_with_box: { value: [WALLET] },
  wallet_list_with_box_and_secret: { value: [WALLET] },
  get_sol_balance_cmd: { value: 1.5 },
};
const MENU = { en: "English", de: "Deutsch", ar: "العربية", hi: "हिन्दी", ja: "日本語" };

/** The element's text overflows its box, across or down. */
const cut = (locator) => locator.evaluate((el) => el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1);

async function signedIn(t, path, viewport, lang) {
  const app = await openApp(t, { store: STORED_DB, path, handlers: HANDLERS, viewport });
  await app.signIn();
  if (lang !== "en") {
    await app.page.getByTestId("language-menu").click();
    await app.page.getByRole("menuitem", { name: MENU[lang] }).click();
    await eventually(async () => (await app.page.getByTestId("language-menu").innerText()).includes(MENU[lang]), lang);
  }
  return app;
}

for (const [lang, label, freeze] of [
  ["en", "Authority type", "Freeze authority (who can freeze/unfreeze token accounts)"],
  ["de", "Art der Berechtigung", "Einfrierberechtigung (wer Token-Konten einfrieren und auftauen darf)"],
]) {
  for (const viewport of [
    { width: 500, height: 800 },
    { width: 800, height: 600 },
    { width: 2048, height: 1080 },
  ]) {
    test(`${lang} at ${viewport.width}x${viewport.height}: the authority type field shows its whole option`, async (t) => {
      const app = await signedIn(t, "/mints", viewport, lang);
      await app.page.getByTestId("mint-card").getByRole("button", { name: "Change authority" }).click();
      const drawer = app.page.getByRole("dialog").filter({ has: app.page.getByTestId("change-authority-dialog") });
      await focusedIn(drawer);
      const field = drawer.getByRole("combobox", { name: label });
      await field.click();
      await app.page.getByRole("option", { name: freeze }).click();
      await eventually(async () => (await field.innerText()) === freeze, "freeze chosen");
      assert.equal(await cut(field), false, `"${freeze}" cut in its field`);
      const [box, text] = await field.evaluate((el) => {
        const r = document.createRange();
        r.selectNodeContents(el);
        return [el.getBoundingClientRect().toJSON(), r.getBoundingClientRect().toJSON()];
      });
      assert.ok(text.left >= box.left && text.right <= box.right && text.bottom <= box.bottom, "the text inside the field");
      await app.shot(`whole-authority-${lang}-${viewport.width}`);
    });
  }
}

for (const lang of ["de", "en", "ar", "hi", "ja"]) {
  for (const viewport of [
    { width: 1280, height: 720 },
    { width: 800, height: 600 },
    { width: 2048, height: 1080 },
  ]) {
    test(`${lang} at ${viewport.width}x${viewport.height}: every action tile of a box and a wallet card shows its whole label`, async (t) => {
      const app = await signedIn(t, "/boxes", viewport, lang);
      for (const [path, testId, tiles] of [
        ["/boxes", "box-card", 3],
        ["/boxes/b1/wallets?title=Savings", "wallet-card", 5],
      ]) {
        await app.navigate(path);
        const labels = app.page.getByTestId(testId).locator("button[aria-label] p");
        await eventually(async () => (await labels.count()) === tiles, `${tiles} tiles on ${testId}`);
        const faults = [];
        for (const label of await labels.all())
          if (await cut(label))
            faults.push(
              await label.evaluate(
                (el) => `${el.textContent}: ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight}`,
              ),
            );
        assert.deepEqual(faults, [], `labels cut on ${testId}`);
        await app.shot(`whole-${testId}-tiles-${lang}-${viewport.width}`);
      }
    });
  }
}
