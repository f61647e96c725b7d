// The real window at its narrowest tried width, in languages of several scripts: the title bar and
// each page's header wrap and keep every text and action whole, tile labels keep their marks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startWindow, waitFor } from "./support.mjs";
import { KEY, MENU_SIZE, PATIENCE, TILE_LABELS, chooseLanguage, clipped, inkClipped, placeholdersCut, settle, showing, texts } from "./languages-support.mjs";

const WIDTH = 500;
const CODES = ["en", "de", "ar", "hi", "ja"];
// The language menu's order.
const MENU = ["en", "de", "fr", "es", "it", "nl", "pt", "pl", "tr", "hi", "ar", "ja", "ko", "he", "zh-TW"];

/** Header controls and headings cut by their box, outside the window or under another element. */
const headerFaults = (session) =>
  session.script(() => {
    const out = [];
    for (const el of document.querySelectorAll("header button, header .mantine-Select-input, [data-page-header] button, [data-page-header] h2")) {
      if (!el.getClientRects().length) continue;
      const name = el.getAttribute("aria-label") || el.textContent.trim();
      const r = el.getBoundingClientRect();
      if (el.scrollWidth > el.clientWidth + 1) out.push(`${name}: cut`);
      if (r.left < 0 || r.right > innerWidth + 0.5) out.push(`${name}: outside the window`);
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(hit === el || el.contains(hit) || hit.contains(el))) out.push(`${name}: covered`);
    }
    return out;
  });

test(`at ${WIDTH} px every page keeps its header and texts whole`, skipWithoutBinary, async (t) => {
  const win = await startWindow(t);
  const { session, work, shot } = win;
  await createAndUnseal(win, join(work, "narrow.db"), KEY);
  const box = (await invokeInPage(session, "wallet_box_create", { title: "Everyday", description: "" })).ok;
  const wallet = (await invokeInPage(session, "wallet_create", { boxId: box.id, title: "Main", description: "", keyScheme: "solana_ed25519" })).ok;
  assert.ok(wallet?.id, "wallet created");
  await session.cmd("POST", "/window/rect", { width: WIDTH, height: 800 });
  await waitFor(async () => ((await session.script(() => innerWidth)) === WIDTH ? true : null), PATIENCE);

  const pages = [
    ["boxes", "/boxes", "blp", "title"],
    ["wallets", `/boxes/${box.id}/wallets?title=Everyday`, "wc", "actions.sendSol"],
    ["accounts", `/boxes/${box.id}/wallets/${wallet.id}/accounts?title=Main`, "alp", "createAccount"],
    ["mints", "/mints", "mlp", "addMintToDb"],
  ];
  for (const code of CODES) {
    await session.go("/boxes");
    assert.equal(MENU.length, MENU_SIZE);
    const { code: chosen } = await chooseLanguage(session, MENU.indexOf(code) + 1);
    assert.equal(chosen, code);
    for (const [name, path, ns, key] of pages) {
      await session.go(path);
      await showing(session, texts(code, ns)[key].replace("{{wallet}}", "Main"));
      // The sign-in notices have closed; nothing covers the header now.
      await settle(session);
      assert.deepEqual(await headerFaults(session), [], `${code} ${name} header`);
      assert.deepEqual(await clipped(session), [], `${code} ${name}`);
      assert.deepEqual(await inkClipped(session, TILE_LABELS), [], `${code} ${name} tiles`);
      assert.deepEqual(await placeholdersCut(session), [], `${code} ${name}`);
      await shot(`narrow-${code}-${name}`);
    }
  }
});
