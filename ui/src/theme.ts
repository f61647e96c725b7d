import { createTheme, type CSSVariablesResolver } from "@mantine/core";
import { CJK_FONTS_VAR, cjkFontFamilies } from "./i18n/fonts";

// IBM Plex Sans draws Latin, Greek and Cyrillic; Debian's Noto families draw the other scripts of
// the language list. The CJK families sit in a variable that follows the interface language.
const FONT =
  "'IBM Plex Sans', 'Noto Sans Devanagari', 'Noto Sans Arabic', 'Noto Sans Hebrew', " +
  `var(${CJK_FONTS_VAR}), Inter, system-ui, sans-serif`;
const inputStyles = { input: { fontSize: "16px" } };

export const theme = createTheme({
  primaryColor: "violet",
  primaryShade: { light: 6, dark: 5 },
  fontFamily: FONT,
  headings: { fontFamily: FONT, fontWeight: "600" },
  defaultRadius: "md",
  cursorType: "pointer",
  components: {
    TextInput: { styles: inputStyles },
    PasswordInput: { styles: inputStyles },
    Textarea: { styles: inputStyles },
    Select: { styles: inputStyles },
    NumberInput: { styles: inputStyles },
    Tooltip: { defaultProps: { withArrow: true } },
    // The window never scrolls as a whole; a scroll lock would only inject a style element.
    Drawer: { defaultProps: { lockScroll: false } },
    Modal: { defaultProps: { lockScroll: false } },
  },
});

export const cssVariablesResolver: CSSVariablesResolver = () => ({
  variables: { [CJK_FONTS_VAR]: cjkFontFamilies(undefined) },
  light: { "--halvek-surface": "rgba(255,255,255,0.92)", "--halvek-header-border": "var(--mantine-color-gray-3)" },
  dark: { "--halvek-surface": "rgba(15,23,42,0.9)", "--halvek-header-border": "var(--mantine-color-dark-4)" },
});
