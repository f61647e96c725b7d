// The data grid's feature set (registered once, when the grid's screen is first loaded) and its theme.
import { AllCommunityModule, ModuleRegistry, colorSchemeDark, colorSchemeLight, themeQuartz } from "ag-grid-community";
import { DEFAULT_THEME } from "@mantine/core";

let registered = false;

export function registerGridModules() {
  if (registered) return;
  ModuleRegistry.registerModules([AllCommunityModule]);
  registered = true;
}

const FONT = "'IBM Plex Sans', Inter, system-ui, sans-serif";

// A plain font-family text: the grid fetches web fonts only for a { googleFont } value.
const params = {
  accentColor: DEFAULT_THEME.colors.violet[6],
  fontFamily: FONT,
  headerFontFamily: FONT,
  cellFontFamily: FONT,
  spacing: 6,
  borderRadius: 6,
  wrapperBorderRadius: 6,
};

export const gridThemes = {
  light: themeQuartz.withPart(colorSchemeLight).withParams(params),
  dark: themeQuartz.withPart(colorSchemeDark).withParams(params),
};
