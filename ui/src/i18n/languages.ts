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

/** The entries of the title bar's language menu. */
export const MENU_LANGUAGES: ReadonlyArray<{ code: string; label: string; flag: string }> = [
  { code: "en", label: "English", flag: "🇬🇧" },
  { code: "de", label: "Deutsch", flag: "🇩🇪" },
  { code: "fr", label: "Français", flag: "🇫🇷" },
  { code: "es", label: "Español", flag: "🇪🇸" },
  { code: "it", label: "Italiano", flag: "🇮🇹" },
  { code: "nl", label: "Nederlands", flag: "🇳🇱" },
  { code: "pt", label: "Português", flag: "🇵🇹" },
  { code: "pl", label: "Polski", flag: "🇵🇱" },
  { code: "tr", label: "Türkçe", flag: "🇹🇷" },
  { code: "hi", label: "हिन्दी", flag: "🇮🇳" },
  { code: "ar", label: "العربية", flag: "🇦🇪" },
  { code: "ja", label: "日本語", flag: "🇯🇵" },
  { code: "ko", label: "한국어", flag: "🇰🇷" },
  { code: "he", label: "עברית", flag: "🇮🇱" },
  { code: "zh-TW", label: "繁體中文", flag: "🇹🇼" },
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
