import { createTheme, type CSSVariablesResolver } from "@mantine/core";

const FONT = "'IBM Plex Sans', Inter, system-ui, sans-serif";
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
  variables: {},
  light: { "--halvek-surface": "rgba(255,255,255,0.92)", "--halvek-header-border": "var(--mantine-color-gray-3)" },
  dark: { "--halvek-surface": "rgba(15,23,42,0.9)", "--halvek-header-border": "var(--mantine-color-dark-4)" },
});
