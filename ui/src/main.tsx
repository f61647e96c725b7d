import "./startMark";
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
import { applyStoredColorScheme } from "./shell/colorScheme";
import { nameUnidentifiedTab } from "./lib/tabKey";
import { App } from "./App";

// The login page's texts are loaded before the first render, so its card never waits behind a
// suspense fallback; a failed load renders all the same, with the keys' fallbacks. They are asked
// for beside the start-up namespace: the library picks the language in a task of its own queued by
// init, and once it has, the login namespace's files load in parallel with the others.
performance.mark("script");
const ready = setupI18n();
const early = new Promise((resolve) => setTimeout(resolve, 0)).then(() =>
  i18n.language ? i18n.loadNamespaces("lp") : undefined,
);
const texts = Promise.all([ready, early]).then(() => i18n.loadNamespaces("lp"));

const root = document.getElementById("root");
if (!root) throw new Error("Root element not found");
// The stored scheme goes on the page before React's first paint.
applyStoredColorScheme();
nameUnidentifiedTab();
void texts
  .catch(() => undefined)
  .then(() => {
    performance.mark("texts");
    createRoot(root).render(<App />);
  });
