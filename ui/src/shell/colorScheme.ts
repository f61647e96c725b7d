import { localStorageColorSchemeManager, type MantineColorScheme } from "@mantine/core";

// The component library's own key for the stored scheme.
export const COLOR_SCHEME_KEY = "mantine-color-scheme-value";
export const colorSchemeManager = localStorageColorSchemeManager({ key: COLOR_SCHEME_KEY });

export function storedColorScheme(): MantineColorScheme {
  try {
    const v = window.localStorage.getItem(COLOR_SCHEME_KEY);
    if (v === "light" || v === "dark" || v === "auto") return v;
  } catch {
    // storage unavailable: fall back to the default
  }
  return "auto";
}

export function applyStoredColorScheme() {
  const stored = storedColorScheme();
  const computed = stored === "auto" ? (window.matchMedia?.("(prefers-color-scheme: dark)").matches ? "dark" : "light") : stored;
  document.documentElement.setAttribute("data-mantine-color-scheme", computed);
}
