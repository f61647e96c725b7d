/** Supported codes in order; every one but "es-CL" has translation files. */
export const SUPPORTED_LANGUAGES = [
  "en",
  "de",
  "fr",
  "es",
  "it",
  "nl",
  "pt",
  "pl",
  "tr",
  "hi",
  "ar",
  "ja",
  "ko",
  "he",
  "zh-TW",
  "es-CL",
] as const;

export const FALLBACK_LANGUAGE = "en";
export const LANG_STORAGE_KEY = "lang";

/** The entries of the title bar's language menu; each shows its flag (components/Flag). */
export const MENU_LANGUAGES: ReadonlyArray<{ code: string; label: string }> = [
  { code: "en", label: "English" },
  { code: "de", label: "Deutsch" },
  { code: "fr", label: "Français" },
  { code: "es", label: "Español" },
  { code: "it", label: "Italiano" },
  { code: "nl", label: "Nederlands" },
  { code: "pt", label: "Português" },
  { code: "pl", label: "Polski" },
  { code: "tr", label: "Türkçe" },
  { code: "hi", label: "हिन्दी" },
  { code: "ar", label: "العربية" },
  { code: "ja", label: "日本語" },
  { code: "ko", label: "한국어" },
  { code: "he", label: "עברית" },
  { code: "zh-TW", label: "繁體中文" },
];

/** Every namespace with translation files. */
export const NAMESPACES = [
  "acc",
  "acd",
  "alp",
  "app",
  "bc",
  "bd",
  "blp",
  "cad",
  "ccd",
  "cmd",
  "err",
  "ime",
  "lp",
  "mc",
  "md",
  "mlp",
  "mmd",
  "mnu",
  "pay",
  "rs",
  "sd",
  "sdr",
  "str",
  "sttc",
  "tg",
  "wc",
  "wd",
  "wlp",
] as const;
