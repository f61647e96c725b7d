import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
import "@fontsource/ibm-plex-sans/700.css";
import "@mantine/core/styles.css";
import "@mantine/notifications/styles.css";
import "@mantine/nprogress/styles.css";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { setupI18n } from "./i18n/setup";
import { registerGridModules } from "./screens/reports/gridSetup";
import { applyStoredColorScheme } from "./shell/colorScheme";
import { App } from "./App";

setupI18n();
registerGridModules();

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
// The stored scheme goes on the page before React's first paint.
applyStoredColorScheme();
createRoot(root).render(<App />);
