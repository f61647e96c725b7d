/** The CSS variable that holds the CJK part of the page's font stack. */
export const CJK_FONTS_VAR = "--halvek-cjk-fonts";

// Debian's Noto CJK families; each draws Han characters in its region's forms.
const CJK_FAMILIES: ReadonlyArray<readonly [string, string]> = [
  ["ja", "'Noto Sans CJK JP'"],
  ["ko", "'Noto Sans CJK KR'"],
  ["zh-TW", "'Noto Sans CJK TC'"],
];

/** The CJK families with the language's own one first, so its texts get their regional forms. */
export function cjkFontFamilies(language: string | undefined): string {
  const part = (code: string) => code.split("-")[0].toLowerCase();
  const own = CJK_FAMILIES.filter(([code]) => language !== undefined && part(code) === part(language));
  const rest = CJK_FAMILIES.filter((entry) => !own.includes(entry));
  return [...own, ...rest].map(([, family]) => family).join(", ");
}

export function applyCjkFontOrder(language: string | undefined) {
  if (typeof document === "undefined") return;
  document.documentElement.style.setProperty(CJK_FONTS_VAR, cjkFontFamilies(language));
}
