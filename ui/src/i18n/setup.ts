import i18n from "i18next";
import HttpBackend from "i18next-http-backend";
import LanguageDetector from "i18next-browser-languagedetector";
import { initReactI18next } from "react-i18next";
import { applyCjkFontOrder } from "./fonts";
import { FALLBACK_LANGUAGE, LANG_STORAGE_KEY, SUPPORTED_LANGUAGES } from "./languages";

/** The translation library's options; everything not named keeps the library's defaults. */
export const I18N_OPTIONS = {
  fallbackLng: FALLBACK_LANGUAGE,
  supportedLngs: [...SUPPORTED_LANGUAGES],
  ns: ["err"],
  defaultNS: "err",
  debug: false,
  interpolation: { escapeValue: false },
  backend: { loadPath: "/locales/{{lng}}/{{ns}}.json" },
  detection: {
    order: ["querystring", "localStorage", "navigator"],
    lookupQuerystring: "lng",
    lookupLocalStorage: LANG_STORAGE_KEY,
    caches: ["localStorage"],
  },
};

export function setupI18n() {
  i18n.on("languageChanged", applyCjkFontOrder);
  return i18n.use(HttpBackend).use(LanguageDetector).use(initReactI18next).init(I18N_OPTIONS);
}

export default i18n;
