// The real window in every language of the title bar's menu: each language is chosen from the menu,
// and the signed-in shell, the box and wallet pages, the wallet panel and the seed recovery page are
// shown in it and photographed; then, signed out, the login page in each language. Every text the
// screen takes from a namespace must be that language's; right-to-left languages change only the texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startWindow, waitFor } from "./support.mjs";
import { patient } from "./webdriver.mjs";

const KEY = "Str0ng!pass#2026";
// Deadlines only bound a failing run; find and waitFor stretch them by the patience factor.
const PATIENCE = 30000;
const LOCALES = join(dirname(fileURLToPath(import.meta.url)), "../public/locales");
const WITH_FILES = readdirSync(LOCALES).sort();
const MENU_SIZE = 15;

function flatten(obj, prefix = "", out = {}) {
  for (const [k, v] of Object.entries(obj)) {
    if (typeof v === "string") out[prefix + k] = v;
    else flatten(v, `${prefix}${k}.`, out);
  }
  return out;
}

/** An XPath string literal for any text, quotes included. */
const lit = (s) =>
  !s.includes('"') ? `"${s}"` : !s.includes("'") ? `'${s}'` : `concat(${s.split('"').map((p) => `"${p}"`).join(`, '"', `)})`;
const button = (label) => `//button[normalize-space(.)=${lit(label)} or @aria-label=${lit(label)}]`;
const showing = (session, text, timeout = PATIENCE) =>
  session.find(`//*[contains(normalize-space(.), ${lit(text)}) and not(*[contains(normalize-space(.), ${lit(text)})])]`, timeout);
const escape = (session) =>
  session.cmd("POST", "/actions", { actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });

const texts = (lng, ns) => flatten(JSON.parse(readFileSync(join(LOCALES, lng, `${ns}.json`), "utf8")));

/**
 * What must hold on a screen in language `lng` whose texts come from `namespaces`: no text node
 * shows an English text that the language words differently, nor a bare key.
 */
async function untranslated(session, lng, namespaces) {
  const english = new Map();
  const keys = new Set();
  for (const ns of namespaces) {
    const en = texts("en", ns);
    const own = texts(lng, ns);
    for (const [key, text] of Object.entries(en)) {
      keys.add(key);
      if (own[key] !== text) english.set(text.trim(), `${ns}:${key}`);
    }
  }
  const shown = await session.script(() => {
    const out = [];
    const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walk.nextNode(); n; n = walk.nextNode()) {
      const el = n.parentElement;
      if (!el || !el.getClientRects().length || getComputedStyle(el).visibility === "hidden") continue;
      const text = n.textContent.trim();
      if (text) out.push(text);
    }
    for (const el of document.querySelectorAll("[placeholder],[aria-label]")) {
      if (!el.getClientRects().length) continue;
      for (const a of ["placeholder", "aria-label"]) if (el.getAttribute(a)) out.push(el.getAttribute(a).trim());
    }
    return out;
  });
  return shown.filter((s) => english.has(s) || keys.has(s)).map((s) => `${english.get(s) ?? "key"} shows ${JSON.stringify(s)}`);
}

/** Text cut off by its box: a button or tile label, heading, step, menu entry or badge whose content overflows. */
function clipped(session) {
  return session.script(() => {
    const sel = [
      ".mantine-Button-label",
      "button .mantine-Text-root",
      ".mantine-Stepper-stepLabel",
      ".mantine-Stepper-stepDescription",
      ".mantine-Menu-itemLabel",
      ".mantine-Badge-label",
      ".mantine-Tabs-tabLabel",
      ".mantine-InputWrapper-label",
      "h1, h2, h3, h4, h5",
    ].join(",");
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      if (!el.getClientRects().length || !el.textContent.trim()) continue;
      if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) out.push(el.textContent.trim());
    }
    return out;
  });
}

/** Waits until fonts are loaded, no notification is up and no transition or animation runs. */
async function settle(session) {
  const end = Date.now() + patient(PATIENCE);
  let why = "";
  for (;;) {
    // One poll that the driver fails to answer says nothing about the page: poll again.
    const state = await session.asyncScript(async () => {
      await document.fonts.ready;
      const notice = document.querySelector(".mantine-Notification-root, .mantine-Notifications-notification");
      if (notice) return `notification: ${notice.textContent.trim()}`;
      const busy = () => {
        const running = document
          .getAnimations()
          .find((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);
        if (running) return `animation ${running.animationName ?? running.transitionProperty ?? ""} on ${running.effect?.target?.className ?? "?"}`;
        const fading = [...document.querySelectorAll(".mantine-Menu-dropdown, .mantine-Drawer-content, .mantine-Tooltip-tooltip")].find(
          (el) => Number(getComputedStyle(el).opacity) < 1,
        );
        return fading ? `fading: ${fading.className}` : "";
      };
      for (let i = 0; i < 3; i++) {
        const b = busy();
        if (b) return b;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      }
      return busy() || "calm";
    }).catch((e) => ({ err: String(e) }));
    if (state?.ok === "calm") return;
    why = state?.ok ?? state?.err ?? "no answer";
    if (Date.now() > end) throw new Error(`the page did not settle: ${why}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

/** The document's direction and language attribute, which no language may change. */
const layout = (session) =>
  session.script(() => ({
    dir: document.documentElement.getAttribute("dir"),
    lang: document.documentElement.getAttribute("lang"),
    body: getComputedStyle(document.body).direction,
  }));

/**
 * Whether the text of the element at `xpath` reads right to left although the page stays left to
 * right: its right-to-left letters stand to the right of the Latin word `latin` in it.
 */
function readsRightToLeft(session, xpath, latin) {
  return session.script(
    (xp, word) => {
      const el = document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const node = walk.nextNode();
      const text = node.textContent;
      const at = (i) => {
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        return r.getBoundingClientRect().left;
      };
      // Most of the letters, not one: a range over a single joined letter can report a stray box.
      const latin = at(text.indexOf(word));
      const rtl = [...text].map((c, i) => (/[\u0590-\u08ff]/.test(c) ? at(i) : null)).filter((x) => x !== null);
      return rtl.filter((x) => x > latin).length > rtl.length / 2;
    },
    xpath,
    latin,
  );
}

/** Chooses the menu's entry `index` (from 1); resolves with the code stored under "lang" and the entry's label. */
async function chooseLanguage(session, index) {
  await session.click(`//*[@data-testid="language-menu"]`);
  const entry = `(//*[@role="menu"]//*[@role="menuitem"])[${index}]`;
  await session.find(entry, PATIENCE);
  const label = await session.script(
    (xp) =>
      document
        .evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null)
        .singleNodeValue.querySelector(".mantine-Menu-itemLabel")
        .textContent.trim(),
    entry,
  );
  // The list scrolls inside its own box, which the driver does not scroll for a click.
  await session.script(
    (xp) => document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.scrollIntoView({ block: "nearest" }),
    entry,
  );
  await session.click(entry);
  const code = await waitFor(async () => {
    const now = await session.script(() => ({
      lang: localStorage.getItem("lang"),
      button: document.querySelector('[data-testid="language-menu"]').textContent,
      open: !!document.querySelector('[role="menu"]'),
    }));
    return now.button.includes(label) && !now.open ? now.lang : null;
  }, PATIENCE);
  return { code, label };
}

const menuSize = (session) =>
  session.script(() => document.querySelectorAll('[role="menu"] [role="menuitem"]').length);

test("every language of the menu shows the shell and the screens in that language", skipWithoutBinary, async (t) => {
  const win = await startWindow(t);
  const { session, work, shot } = win;

  // The language menu on the login page: every label in its own script.
  await session.find(`//*[@data-testid="login-card"]`, PATIENCE);
  await session.click(`//*[@data-testid="language-menu"]`);
  assert.equal(await waitFor(async () => ((await menuSize(session)) === MENU_SIZE ? MENU_SIZE : null), PATIENCE), MENU_SIZE);
  await settle(session);
  await shot("languages-menu");
  await session.script(() => {
    const list = document.querySelector('[role="menu"]');
    list.scrollTop = list.scrollHeight;
  });
  await settle(session);
  await shot("languages-menu-end");
  await escape(session);
  await waitFor(async () => ((await menuSize(session)) === 0 ? true : null), PATIENCE);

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
    assert.deepEqual(await layout(session), base, `${code} leaves direction and language attribute alone`);
    await shot(`languages-${code}-shell`);
    await escape(session);
    await waitFor(async () => ((await menuSize(session)) === 0 ? true : null), PATIENCE);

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
    await shot(`languages-${code}-wallets`);

    // The create panel, whose descriptions are the longest texts of the page.
    await session.click(button(tr("wlp", "actions.create")));
    await session.find(`//*[@data-testid="wallet-dialog"]`, PATIENCE);
    await showing(session, tr("wd", "fields.keyScheme.description"));
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["wd"]), [], `${code} wallet panel`);
    assert.deepEqual(await clipped(session), [], `${code} wallet panel`);
    await shot(`languages-${code}-wallet-panel`);
    await escape(session);
    await waitFor(async () => ((await session.script(() => !!document.querySelector('[data-testid="wallet-dialog"]'))) ? null : true), PATIENCE);

    // Seed recovery: the stepper's labels and the long placeholder.
    await session.go("/recover-seed");
    await showing(session, tr("rs", "steps.check.description"));
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["rs"]), [], `${code} recovery`);
    assert.deepEqual(await clipped(session), [], `${code} recovery`);
    await shot(`languages-${code}-recover`);
  }
  assert.equal(new Set(seen).size, MENU_SIZE, "every menu entry stores a code of its own");
  for (const code of WITH_FILES) assert.ok(seen.includes(code), `the menu offers ${code}`);

  // Signed out: the login page in create mode, which the language switches leave as it is.
  await session.click(button("Logout"));
  await session.find(`//*[@data-testid="login-card"]`, PATIENCE);
  const current = WITH_FILES.includes(seen.at(-1)) ? seen.at(-1) : "en";
  await session.click(button(texts(current, "lp")["db.create"]));
  for (let i = 1; i <= MENU_SIZE; i++) {
    const { code } = await chooseLanguage(session, i);
    if (!WITH_FILES.includes(code)) continue;
    await showing(session, texts(code, "lp")["cluster.description"]);
    await settle(session);
    assert.deepEqual(await untranslated(session, code, ["lp"]), [], `${code} login`);
    assert.deepEqual(await clipped(session), [], `${code} login`);
    await shot(`languages-${code}-login`);
  }
});
