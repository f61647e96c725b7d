// The login card shown by the page's first script, before the application's bundle has run. The
// script is this file's `earlyStart` as text (it must use nothing from outside itself), with the
// cards pre-rendered for every language at build time; the login page takes it over.

/** What the first script is given beside the cards; built from the translation setup. */
export type EarlyOptions = {
  supported: readonly string[];
  fallback: string;
  langKey: string;
  queryKey: string;
  schemeKey: string;
  cjkVar: string;
  cjk: Record<string, string>;
};

export const EARLY_ID = "early-login";

/**
 * Picks the language the translation library will pick (query, stored choice, the browser's
 * list; the best supported match over all of them), puts the stored colour scheme on the page and
 * the card of that language in the element with id `EARLY_ID`, its key field focused. Gives the
 * language.
 */
export function earlyStart(cards: Record<string, string>, o: EarlyOptions, id: string, win: Window): string {
  const CLICKS = "data-clicks";
  const safe = (c: unknown): c is string =>
    typeof c === "string" &&
    /^[A-Za-z0-9_@.-]{1,128}$/.test(c) &&
    c.indexOf("..") < 0 &&
    ["__proto__", "constructor", "prototype"].indexOf(c) < 0;
  const format = (c: string) => {
    if (!c.includes("-")) return c;
    try {
      return Intl.getCanonicalLocales(c)[0] || c;
    } catch {
      return c;
    }
  };
  const supported = o.supported.concat(["cimode"]);
  const has = (c: string | null) => c !== null && supported.includes(c);
  const clean = (c: string) => c.replace(/_/g, "-");
  const script = (c: string) => {
    c = clean(c);
    if (!c.includes("-")) return null;
    const p = c.split("-");
    if (p.length === 2) return null;
    p.pop();
    if (p[p.length - 1].toLowerCase() === "x") return null;
    return format(p.join("-"));
  };
  const language = (c: string) => {
    c = clean(c);
    return c.includes("-") ? format(c.split("-")[0]) : c;
  };

  const found: string[] = [];
  let search = win.location.search;
  if (!search && win.location.hash.indexOf("?") > -1) search = win.location.hash.substring(win.location.hash.indexOf("?"));
  let fromQuery: string | undefined;
  for (const param of search.substring(1).split("&")) {
    const pos = param.indexOf("=");
    if (pos > 0 && param.substring(0, pos) === o.queryKey) {
      try {
        fromQuery = decodeURIComponent(param.substring(pos + 1));
      } catch {
        fromQuery = param.substring(pos + 1);
      }
    }
  }
  if (fromQuery) found.push(fromQuery);
  let storage: Storage | null = null;
  try {
    storage = win.localStorage;
  } catch {
    storage = null;
  }
  try {
    const stored = storage && storage.getItem(o.langKey);
    if (stored) found.push(stored);
  } catch {
    // storage unavailable: the browser's list decides
  }
  const nav = win.navigator as Navigator & { userLanguage?: string };
  for (const l of nav.languages || []) found.push(l);
  if (nav.userLanguage) found.push(nav.userLanguage);
  if (nav.language) found.push(nav.language);
  const codes = found.filter(safe);

  let lng: string | undefined = codes.map(format).find(has);
  for (const c of codes) {
    if (lng) break;
    const sc = script(c);
    if (has(sc)) {
      lng = sc!;
      break;
    }
    const lo = language(c);
    if (has(lo)) {
      lng = lo;
      break;
    }
    lng = supported.find((s) => s === lo || (s.includes("-") && !lo.includes("-") && s.slice(0, s.indexOf("-")) === lo));
  }
  lng = lng || o.fallback;

  const doc = win.document;
  let scheme: string | null = null;
  try {
    scheme = storage && storage.getItem(o.schemeKey);
  } catch {
    scheme = null;
  }
  if (scheme !== "light" && scheme !== "dark") {
    scheme = win.matchMedia && win.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  }
  doc.documentElement.setAttribute("data-mantine-color-scheme", scheme);
  doc.documentElement.style.setProperty(o.cjkVar, o.cjk[lng] || o.cjk[o.fallback]);
  const card = cards[lng] || cards[language(lng)] || cards[o.fallback];
  const host = doc.getElementById(id);
  if (host && card) {
    host.innerHTML = card;
    const input = host.querySelector("input");
    if (input) input.focus();
    // A button pressed before the take-over is pressed again on the page that takes over.
    host.addEventListener(
      "click",
      (e) => {
        const button = (e.target as Element).closest("button");
        if (!button) return;
        e.preventDefault();
        const index = Array.prototype.indexOf.call(host.querySelectorAll("button"), button);
        host.setAttribute(CLICKS, `${host.getAttribute(CLICKS) || ""} ${index}`.trim());
      },
      true,
    );
  }
  return lng;
}

/**
 * Adds the application's stylesheets (marked as deferred, for the application to wait for) and its
 * module scripts, in order, once the frame with the card has been drawn: a frame callback queued
 * from inside a frame callback runs after that frame, and a task queued from there once that
 * frame's other callbacks are done. A hidden page, which draws no frames,
 * gets them at once; one whose first frames are late, after two seconds all the same.
 */
export function startModules(modules: readonly string[], sheets: readonly string[], win: Window) {
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    for (const href of sheets) {
      const link = win.document.createElement("link");
      link.rel = "stylesheet";
      link.crossOrigin = "";
      link.href = href;
      link.setAttribute("data-deferred-sheet", "");
      win.document.head.appendChild(link);
    }
    for (const src of modules) {
      const script = win.document.createElement("script");
      script.type = "module";
      script.crossOrigin = "";
      script.async = false;
      script.src = src;
      win.document.head.appendChild(script);
    }
  };
  if (win.document.visibilityState === "hidden") return start();
  win.requestAnimationFrame(() => win.requestAnimationFrame(() => win.setTimeout(start, 0)));
  win.setTimeout(start, 2000);
}

/** The state of the early card's key field at take-over. */
export type EarlyKey = { value: string; start: number | null; end: number | null; focused: boolean };

/** The early card's key field as it is now, or null when there is no early card. */
export function earlyKey(doc: Document = document): EarlyKey | null {
  const input = doc.getElementById(EARLY_ID)?.querySelector("input");
  if (!input) return null;
  return {
    value: input.value,
    start: input.selectionStart,
    end: input.selectionEnd,
    focused: doc.activeElement === input,
  };
}

/**
 * Takes the early card off the page, once the page in `into` has taken up its running animations
 * where they are (the same animation on the element of the same classes), so none starts over.
 * Gives the buttons pressed on the early card, in order, as indexes among its buttons.
 */
export function dropEarlyCard(into: Element | null, doc: Document = document): number[] {
  const early = doc.getElementById(EARLY_ID);
  if (!early) return [];
  const clicks = (early.getAttribute("data-clicks") ?? "").split(" ").filter(Boolean).map(Number);
  if (into && typeof early.getAnimations === "function") {
    for (const running of early.getAnimations({ subtree: true })) {
      const target = (running.effect as KeyframeEffect | null)?.target;
      const name = (running as CSSAnimation).animationName;
      if (!target || typeof target.className !== "string" || !name || running.currentTime === null) continue;
      const twin = into.getElementsByClassName(target.className)[0];
      const own = twin?.getAnimations().find((a) => (a as CSSAnimation).animationName === name);
      if (own) own.currentTime = running.currentTime;
    }
  }
  early.remove();
  return clicks;
}
