import i18next from "i18next";
import LanguageDetector from "i18next-browser-languagedetector";
import { afterEach, describe, expect, it, vi } from "vitest";
import { FALLBACK_LANGUAGE, LANG_STORAGE_KEY, SUPPORTED_LANGUAGES } from "../i18n/languages";
import { I18N_OPTIONS } from "../i18n/setup";
import { EARLY_ID, earlyStart, type EarlyOptions } from "./earlyStart";

type Case = { search?: string; hash?: string; stored?: Record<string, string>; languages: string[]; dark?: boolean };

/** A window with only what the first script and the language detector read. */
function fakeWindow(c: Case) {
  const items = new Map(Object.entries(c.stored ?? {}));
  const attributes = new Map<string, string>();
  const host = { innerHTML: "", querySelector: () => null, addEventListener: () => undefined };
  const win = {
    location: { search: c.search ?? "", hash: c.hash ?? "" },
    localStorage: {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
      removeItem: (k: string) => void items.delete(k),
    },
    navigator: { languages: c.languages, language: c.languages[0] },
    matchMedia: (q: string) => ({ matches: !!c.dark && q.includes("dark") }),
    document: {
      documentElement: { setAttribute: (k: string, v: string) => attributes.set(k, v), style: { setProperty: () => undefined } },
      getElementById: (id: string) => (id === EARLY_ID ? host : null),
    },
  };
  return { win, host, attributes };
}

const OPTIONS: EarlyOptions = {
  supported: SUPPORTED_LANGUAGES,
  fallback: FALLBACK_LANGUAGE,
  langKey: LANG_STORAGE_KEY,
  queryKey: "lng",
  schemeKey: "mantine-color-scheme-value",
  cjkVar: "--cjk",
  cjk: {},
};
const cards = Object.fromEntries(SUPPORTED_LANGUAGES.map((l) => [l, `card ${l}`]));

/** The language the translation library picks on the same window. */
async function libraryLanguage(c: Case) {
  const { win } = fakeWindow(c);
  vi.stubGlobal("window", win);
  vi.stubGlobal("navigator", win.navigator);
  vi.stubGlobal("localStorage", win.localStorage);
  const i18n = i18next.createInstance();
  await i18n.use(LanguageDetector).init({ ...I18N_OPTIONS, resources: {}, initAsync: false } as never);
  return i18n.language;
}

afterEach(() => vi.unstubAllGlobals());

describe("the early card's language", () => {
  it.each<[Case, string]>([
    [{ languages: ["en-US"] }, "en"],
    [{ languages: ["ar-EG", "ar"] }, "ar"],
    [{ languages: ["hi-IN"] }, "hi"],
    [{ languages: ["de-at"] }, "de"],
    [{ languages: ["sv", "pt-BR"] }, "pt"],
    [{ languages: ["sv"] }, "en"],
    [{ languages: ["zh-CN"] }, "zh-TW"],
    [{ languages: ["zh_TW"] }, "zh-TW"],
    [{ languages: ["es-CL"] }, "es-CL"],
    [{ languages: ["es-419"] }, "es"],
    [{ languages: ["sr-Latn-RS", "he"] }, "he"],
    [{ languages: ["de-DE"], stored: { lang: "ja" } }, "ja"],
    [{ languages: ["de-DE"], stored: { lang: "sv" } }, "de"],
    [{ languages: ["sv"], stored: { lang: "<b>x</b>" } }, "en"],
    [{ languages: ["en-US"], stored: { lang: "fr" }, search: "?lng=ko" }, "ko"],
    [{ languages: ["en-US"], search: "?a=1&lng=tr&b=2" }, "tr"],
    [{ languages: ["en-US"], hash: "#/x?lng=nl" }, "nl"],
    [{ languages: ["en-US"], search: "?lng=zh-tw" }, "zh-TW"],
    [{ languages: [] }, "en"],
  ])("%j gives %s, as the translation library", async (c, expected) => {
    const { win, host } = fakeWindow(c);
    const picked = earlyStart(cards, OPTIONS, EARLY_ID, win as unknown as Window);
    expect(picked).toBe(expected);
    expect(await libraryLanguage(c)).toBe(expected);
    expect(host.innerHTML).toBe(`card ${expected}`);
  });

  it.each<[Case, string]>([
    [{ languages: ["en"] }, "light"],
    [{ languages: ["en"], dark: true }, "dark"],
    [{ languages: ["en"], dark: true, stored: { "mantine-color-scheme-value": "light" } }, "light"],
    [{ languages: ["en"], stored: { "mantine-color-scheme-value": "dark" } }, "dark"],
    [{ languages: ["en"], dark: true, stored: { "mantine-color-scheme-value": "auto" } }, "dark"],
  ])("%j puts the %s scheme on the page", (c, scheme) => {
    const { win, attributes } = fakeWindow(c);
    earlyStart(cards, OPTIONS, EARLY_ID, win as unknown as Window);
    expect(attributes.get("data-mantine-color-scheme")).toBe(scheme);
  });
});
