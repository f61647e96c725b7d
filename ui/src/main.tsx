import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
import "@fontsource/ibm-plex-sans/700.css";
import "@mantine/core/styles.css";
import "@mantine/notifications/styles.css";
import "@mantine/nprogress/styles.css";
import "./styles.css";
import { createRoot } from "react-dom/client";
import i18n, { setupI18n } from "./i18n/setup";
import { registerGridModules } from "./screens/reports/gridSetup";
import { applyStoredColorScheme } from "./shell/colorScheme";
import { App } from "./App";

// The login page's texts are loaded before the first render, so its card never waits behind a
// suspense fallback; a failed load renders all the same, with the keys' fallbacks.
const texts = setupI18n().then(() => i18n.loadNamespaces("lp"));
registerGridModules();

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
// The stored scheme goes on the page before React's first paint.
applyStoredColorScheme();
void texts.catch(() => undefined).then(() => createRoot(root).render(<App />));
