// Build-time rendering of the early login cards (see login/earlyStart.ts): the login page as its first
// render draws it, once per language, and the title pill once per colour scheme.
import { MantineProvider } from "@mantine/core";
import { createInstance, type Resource } from "i18next";
import { I18nextProvider, initReactI18next } from "react-i18next";
import { renderToStaticMarkup } from "react-dom/server";
import type { ReactNode } from "react";
import { FALLBACK_LANGUAGE, LANG_STORAGE_KEY, SUPPORTED_LANGUAGES } from "./i18n/languages";
import { CJK_FONTS_VAR, cjkFontFamilies } from "./i18n/fonts";
import { I18N_OPTIONS } from "./i18n/setup";
import { COLOR_SCHEME_KEY } from "./shell/colorScheme";
import { TitlePill } from "./components/TitlePill";
import { UiSessionProvider } from "./lib/session";
import { cssVariablesResolver, theme } from "./theme";
import { EARLY_ID, earlyStart, startModules, type EarlyOptions } from "./login/earlyStart";
import { LoginPage } from "./login/LoginPage";

/** Stands for the title pill in the cards; the first script puts in the pill of the scheme. */
const PILL = "\u0000pill\u0000";

async function render(lng: string, resources: Resource, scheme: "light" | "dark", node: ReactNode, styles = true) {
  const i18n = createInstance();
  await i18n.use(initReactI18next).init({ ...I18N_OPTIONS, resources, lng, ns: ["lp", "err"], initAsync: false });
  return renderToStaticMarkup(
    <I18nextProvider i18n={i18n}>
      <MantineProvider
        theme={theme}
        forceColorScheme={scheme}
        cssVariablesResolver={cssVariablesResolver}
        withCssVariables={styles}
        withGlobalClasses={styles}
      >
        <UiSessionProvider>{node}</UiSessionProvider>
      </MantineProvider>
    </I18nextProvider>,
  );
}

/** The first script's text, given every language's "lp" and "err" texts. */
export async function earlyScript(resources: Resource): Promise<string> {
  const pills = {
    light: await render(FALLBACK_LANGUAGE, resources, "light", <TitlePill />, false),
    dark: await render(FALLBACK_LANGUAGE, resources, "dark", <TitlePill />, false),
  };
  // The provider's own style elements, the same for every language.
  const styles = await render(FALLBACK_LANGUAGE, resources, "light", null);
  const cards: Record<string, string> = {};
  for (const lng of SUPPORTED_LANGUAGES) {
    const page = await render(lng, resources, "light", <LoginPage />, false);
    if (!page.includes(pills.light)) throw new Error(`early card ${lng}: no title pill`);
    cards[lng] = page.replace(pills.light, PILL);
  }
  const options: EarlyOptions = {
    supported: SUPPORTED_LANGUAGES,
    fallback: FALLBACK_LANGUAGE,
    langKey: LANG_STORAGE_KEY,
    queryKey: I18N_OPTIONS.detection.lookupQuerystring,
    schemeKey: COLOR_SCHEME_KEY,
    cjkVar: CJK_FONTS_VAR,
    cjk: Object.fromEntries(SUPPORTED_LANGUAGES.map((l) => [l, cjkFontFamilies(l)])),
  };
  return `(() => {
const cards = ${JSON.stringify(cards)};
const pills = ${JSON.stringify(pills)};
const styles = ${JSON.stringify(styles)};
const scheme = () => document.documentElement.getAttribute("data-mantine-color-scheme") === "dark" ? "dark" : "light";
const start = ${earlyStart.toString()};
for (const l in cards) Object.defineProperty(cards, l, { get: ((html) => () => styles + html.replace(${JSON.stringify(PILL)}, pills[scheme()]))(cards[l]) });
const list = (name) => (document.currentScript?.dataset[name] ?? "").split(" ").filter(Boolean);
const modules = list("modules");
const sheets = list("sheets");
start(cards, ${JSON.stringify(options)}, ${JSON.stringify(EARLY_ID)}, window);
(${startModules.toString()})(modules, sheets, window);
})();
`;
}
