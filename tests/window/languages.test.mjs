// The real window in every language of the title bar's menu: each language is chosen from the menu,
// and the signed-in shell, the box and wallet pages, the wallet panel and the seed recovery page are
// shown in it and photographed. Every text the screen takes from a namespace must be that
// language's; right-to-left languages change only the texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startWindow, waitFor } from "./support.mjs";
import {
  KEY,
  MENU_SIZE,
  PATIENCE,
  WITH_FILES,
  button,
  chooseLanguage,
  clipped,
  escapeUntil,
  inkClipped,
  layout,
  menuSize,
  placeholdersCut,
  readsRightToLeft,
  settle,
  showing,
  texts,
  TILE_LABELS,
  untranslated,
} from "./languages-support.mjs";

test("every language of the menu shows the shell and the screens in that language", skipWithoutBinary, async (t) => {
  const win = await startWindow(t);
  const { session, work, shot } = win;

  await createAndUnseal(win, join(work, "languages.db"), KEY);
  const box = (await invokeInPage(session, "wallet_box_create", { title: "Everyday", description: "Daily spending" })).ok;
  assert.ok(box?.id, "box created");
  for (const [title, keyScheme] of [
    ["Main", "solana_ed25519"],
    ["Bridge", "evm_secp256k1"],
  ]) {
    const w = await invokeInPage(session, "wallet_create", { boxId: box.id, title, description: "Salary and rent", keyScheme });
    assert.ok(w?.ok?.id, `wallet ${title} created`);
  }
  const base = await layout(session);
  assert.notEqual(base.body, "rtl");

  const seen = [];
  for (let i = 1; i <= MENU_SIZE; i++) {
    await session.go("/boxes");
    const { code, label } = await chooseLanguage(session, i);
    seen.push(code);
    if (!WITH_FILES.includes(code)) {
      t.diagnostic(`menu entry ${label} (${code}) has no translation files in this tree; not checked`);
      continue;
    }
    const tr = (ns, key) => texts(code, ns)[key];

    // The shell with the box list, and the navigation menu open.
    await session.find(`//*[@data-testid="box-card"]//h5[normalize-space(.)="Everyday"]`, PATIENCE);
    await showing(session, tr("blp", "title"));
    await showing(session, tr("bc", "actions.recovery"));
    await session.click(button(tr("mnu", "menu.ariaOpen")));
    await showing(session, tr("mnu", "items.recoverSeed"));
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["blp", "bc", "mnu"]), [], `${code} shell`);
    assert.deepEqual(await clipped(session), [], `${code} shell`);
    assert.deepEqual(await inkClipped(session, TILE_LABELS), [], `${code} box tiles`);
    assert.deepEqual(await layout(session), base, `${code} leaves direction and language attribute alone`);
    await shot(`languages-${code}-shell`);
    await escapeUntil(session, async () => (await menuSize(session)) === 0);

    // The wallet page: a Solana card with five tiles, an EVM card with two.
    await session.go(`/boxes/${box.id}/wallets?title=Everyday`);
    await showing(session, tr("wlp", "title.multiple").replace("{{title}}", "Everyday"));
    await waitFor(async () => {
      const n = await session.script(() => document.querySelectorAll('[data-testid="wallet-card"]').length);
      return n === 2 ? n : null;
    }, PATIENCE);
    await showing(session, tr("wc", "actions.sendSol"));
    if (code === "ar" || code === "he") {
      assert.ok(await readsRightToLeft(session, "//h2[contains(., 'Everyday')]", "Everyday"), `${code} heading reads right to left`);
    }
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["wlp", "wc"]), [], `${code} wallets`);
    assert.deepEqual(await clipped(session), [], `${code} wallets`);
    assert.deepEqual(await inkClipped(session, TILE_LABELS), [], `${code} wallet tiles`);
    await shot(`languages-${code}-wallets`);

    // The create panel, whose descriptions are the longest texts of the page.
    await session.click(button(tr("wlp", "actions.create")));
    await session.find(`//*[@data-testid="wallet-dialog"]`, PATIENCE);
    await showing(session, tr("wd", "fields.keyScheme.description"));
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["wd"]), [], `${code} wallet panel`);
    assert.deepEqual(await clipped(session), [], `${code} wallet panel`);
    assert.deepEqual(await placeholdersCut(session), [], `${code} wallet panel`);
    await shot(`languages-${code}-wallet-panel`);
    await escapeUntil(session, async () => !(await session.script(() => !!document.querySelector('[data-testid="wallet-dialog"]'))));

    // Seed recovery: the stepper's labels and the long placeholder.
    await session.go("/recover-seed");
    await showing(session, tr("rs", "steps.check.description"));
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["rs"]), [], `${code} recovery`);
    assert.deepEqual(await clipped(session), [], `${code} recovery`);
    assert.deepEqual(await placeholdersCut(session), [], `${code} recovery`);
    await shot(`languages-${code}-recover`);
  }
  assert.equal(new Set(seen).size, MENU_SIZE, "every menu entry stores a code of its own");
  for (const code of WITH_FILES) assert.ok(seen.includes(code), `the menu offers ${code}`);
});
