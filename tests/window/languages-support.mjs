// Shared by the language runs in the real window: the locale files, text checks, a calm page and the
// language menu.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "./support.mjs";
import { patient } from "./webdriver.mjs";

export const KEY = "Str0ng!pass#2026";
// Deadlines only bound a failing run; find and waitFor stretch them by the patience factor.
export const PATIENCE = 30000;
export const LOCALES = join(dirname(fileURLToPath(import.meta.url)), "../../ui/public/locales");
export const WITH_FILES = readdirSync(LOCALES).sort();
export const MENU_SIZE = 15;

export function flatten(obj, prefix = "", out = {}) {
  for (const [k, v] of Object.entries(obj)) {
    if (typeof v === "string") out[prefix + k] = v;
    else flatten(v, `${prefix}${k}.`, out);
  }
  return out;
}

/** An XPath string literal for any text, quotes included. */
export const lit = (s) =>
  !s.includes('"') ? `"${s}"` : !s.includes("'") ? `'${s}'` : `concat(${s.split('"').map((p) => `"${p}"`).join(`, '"', `)})`;
export const button = (label) => `//button[normalize-space(.)=${lit(label)} or @aria-label=${lit(label)}]`;
export const showing = (session, text, timeout = PATIENCE) =>
  session.find(`//*[contains(normalize-space(.), ${lit(text)}) and not(*[contains(normalize-space(.), ${lit(text)})])]`, timeout);
export const escape = (session) =>
  session.cmd("POST", "/actions", { actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });

/** Presses Escape until `closed()` holds: a busy machine can drop the key while a panel opens. */
export async function escapeUntil(session, closed) {
  const end = Date.now() + patient(4 * PATIENCE);
  for (;;) {
    await escape(session).catch(() => {});
    try {
      await waitFor(async () => ((await closed()) ? true : null), PATIENCE / 3);
      return;
    } catch (e) {
      if (Date.now() > end) throw new Error("Escape did not close it");
    }
  }
}

export const texts = (lng, ns) => flatten(JSON.parse(readFileSync(join(LOCALES, lng, `${ns}.json`), "utf8")));

/**
 * What must hold on a screen in language `lng` whose texts come from `namespaces`: no text node
 * shows an English text that the language words differently, nor a bare key.
 */
export async function untranslated(session, lng, namespaces) {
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
export function clipped(session) {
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

/**
 * Text whose glyphs reach past the box that clips them: for each shown element of `selector` that
 * hides its overflow, the ink of its letters (marks above and below the line included, whatever
 * font draws them) against its padding box. Lines sit at the line height, baselines placed as the
 * element's own font places them.
 */
export function inkClipped(session, selector) {
  return session.script((sel) => {
    const ctx = document.createElement("canvas").getContext("2d");
    const out = [];
    for (const el of document.querySelectorAll(sel)) {
      const text = el.textContent.trim();
      if (!el.getClientRects().length || !text) continue;
      const cs = getComputedStyle(el);
      if (cs.overflow === "visible" && cs.overflowY === "visible") continue;
      ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      const m = ctx.measureText(text);
      const lh = cs.lineHeight === "normal" ? m.fontBoundingBoxAscent + m.fontBoundingBoxDescent : parseFloat(cs.lineHeight);
      const r = el.getBoundingClientRect();
      const clipTop = r.top + parseFloat(cs.borderTopWidth);
      const clipBottom = r.bottom - parseFloat(cs.borderBottomWidth);
      const contentTop = clipTop + parseFloat(cs.paddingTop);
      const contentHeight = clipBottom - parseFloat(cs.paddingBottom) - contentTop;
      const lines = Math.max(1, Math.round(contentHeight / lh));
      const first = contentTop + (lh - (m.fontBoundingBoxAscent + m.fontBoundingBoxDescent)) / 2 + m.fontBoundingBoxAscent;
      const top = first - m.actualBoundingBoxAscent;
      const bottom = first + (lines - 1) * lh + m.actualBoundingBoxDescent;
      if (top < clipTop - 0.5 || bottom > clipBottom + 0.5)
        out.push(`${text}: ink ${top.toFixed(1)}..${bottom.toFixed(1)} outside ${clipTop.toFixed(1)}..${clipBottom.toFixed(1)}`);
    }
    return out;
  }, selector);
}

/** Placeholders wider than the room their empty one-line field gives them. */
export function placeholdersCut(session) {
  return session.script(() => {
    const ctx = document.createElement("canvas").getContext("2d");
    const out = [];
    for (const el of document.querySelectorAll("input[placeholder]")) {
      if (!el.getClientRects().length || el.value || !el.placeholder) continue;
      const cs = getComputedStyle(el);
      ctx.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
      const width = ctx.measureText(el.placeholder).width;
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      if (width > room + 1) out.push(`${el.placeholder}: ${Math.ceil(width)} px in ${Math.floor(room)}`);
    }
    return out;
  });
}

/**
 * Whether the closing punctuation of the text at `selector` stands at the sentence's end: left of
 * every other letter of its line in a right-to-left language, right of them otherwise.
 */
export function punctuationAtEnd(session, selector, rtl) {
  return session.script(
    (sel, leftward) => {
      const el = document.querySelector(sel);
      const boxes = [];
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode()) {
        for (let i = 0; i < n.textContent.length; i++) {
          if (/\s|[\u200e\u200f\u2066-\u2069]/.test(n.textContent[i])) continue;
          const r = document.createRange();
          r.setStart(n, i);
          r.setEnd(n, i + 1);
          const box = r.getBoundingClientRect();
          boxes.push({ ch: n.textContent[i], x: (box.left + box.right) / 2, y: (box.top + box.bottom) / 2 });
        }
      }
      const last = boxes.pop();
      // Against the letters of its own line only, when the sentence wraps.
      const xs = boxes.filter((b) => Math.abs(b.y - last.y) < 4).map((b) => b.x);
      return { ch: last.ch, atEnd: leftward ? last.x < Math.min(...xs) : last.x > Math.max(...xs) };
    },
    selector,
    rtl,
  );
}

/** The action tiles' labels of the record cards. */
export const TILE_LABELS = '[data-testid="record-grid"] button[aria-label] > .mantine-Text-root';

/** Waits until fonts are loaded, no notification is up and no transition or animation runs. */
export async function settle(session) {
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
export const layout = (session) =>
  session.script(() => ({
    dir: document.documentElement.getAttribute("dir"),
    lang: document.documentElement.getAttribute("lang"),
    body: getComputedStyle(document.body).direction,
  }));

/**
 * Whether the text of the element at `xpath` reads right to left although the page stays left to
 * right: its right-to-left letters stand to the right of the Latin word `latin` in it.
 */
export function readsRightToLeft(session, xpath, latin) {
  return session.script(
    (xp, word) => {
      const el = document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      // The heading's texts may stand in several nodes (a user text is isolated in its own).
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      const nodes = [];
      for (let n = walk.nextNode(); n; n = walk.nextNode()) nodes.push(n);
      const at = (node, i) => {
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        return r.getBoundingClientRect().left;
      };
      // Most of the letters, not one: a range over a single joined letter can report a stray box.
      const holder = nodes.find((n) => n.textContent.includes(word));
      const latin = at(holder, holder.textContent.indexOf(word));
      const rtl = nodes.flatMap((n) =>
        [...n.textContent].map((c, i) => (/[\u0590-\u08ff]/.test(c) ? at(n, i) : null)).filter((x) => x !== null),
      );
      return rtl.filter((x) => x > latin).length > rtl.length / 2;
    },
    xpath,
    latin,
  );
}

/**
 * Chooses the menu's entry `index` (from 1); resolves with the code stored under "lang" and the
 * entry's label. A busy machine can drop a click while the menu opens or closes, so the choice is
 * made again until the language is the entry's and the menu has closed.
 */
export async function chooseLanguage(session, index) {
  const entry = `(//*[@role="menu"]//*[@role="menuitem"])[${index}]`;
  const state = () =>
    session.script(
      (xp) => {
        const item = document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
        return {
          lang: localStorage.getItem("lang"),
          button: document.querySelector('[data-testid="language-menu"]')?.textContent ?? "",
          open: !!document.querySelector('[role="menu"]'),
          label: item?.querySelector(".mantine-Menu-itemLabel")?.textContent.trim() ?? null,
        };
      },
      entry,
    );
  const end = Date.now() + patient(4 * PATIENCE);
  let label = null;
  let last = "";
  while (Date.now() < end) {
    const now = await state().catch((e) => ({ err: String(e) }));
    last = JSON.stringify(now);
    if (now.err) {
      await new Promise((r) => setTimeout(r, 250));
      continue;
    }
    if (label && now.button.includes(label) && !now.open) return { code: now.lang, label };
    if (!now.open) {
      await session.click(`//*[@data-testid="language-menu"]`).catch(() => {});
      // The menu shows its entries, or the next round clicks again.
      await waitFor(async () => ((await state()).label ? true : null), PATIENCE / 3).catch(() => {});
      continue;
    }
    if (!now.label) {
      await new Promise((r) => setTimeout(r, 250));
      continue;
    }
    label = now.label;
    // The list scrolls inside its own box, which the driver does not scroll for a click.
    await session
      .script(
        (xp) => document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.scrollIntoView({ block: "nearest" }),
        entry,
      )
      .catch(() => {});
    await session.click(entry).catch(() => {});
    await waitFor(async () => {
      const after = await state();
      return after.button.includes(label) && !after.open ? true : null;
    }, PATIENCE / 3).catch(() => {});
  }
  throw new Error(`menu entry ${index} was not chosen; last state ${last}`);
}

export const menuSize = (session) =>
  session.script(() => document.querySelectorAll('[role="menu"] [role="menuitem"]').length);

