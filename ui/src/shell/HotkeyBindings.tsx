import { useLocation, useNavigate } from "react-router-dom";
import { useHotkeys } from "../lib/hotkeys";
import { emitRefresh, scopeFromPath } from "../lib/refresh";
import { busyCount } from "../components/BusyOverlay";
import { useStore } from "../lib/store";
import { paths } from "../routes";
import { useToggleStoredScheme } from "./actions";
import { useUiSession } from "../lib/session";
import { settingsOpen } from "../lib/uiState";

/** The shortcuts of the whole run, signed in or not. */
export function HotkeyBindings() {
  const navigate = useNavigate();
  const location = useLocation();
  const { session } = useUiSession();
  const toggleScheme = useToggleStoredScheme();
  // A busy layer is modal for the keyboard as well.
  const busy = useStore(busyCount) > 0;
  const go = (path: string) => () => navigate(path);
  useHotkeys(
    [
      [
        "mod+k",
        () => {
          const el = document.getElementById("main-nav-menu-button");
          el?.focus();
          el?.click();
        },
      ],
      ["mod+h", go(paths.home)],
      ["mod+b", go(paths.boxes)],
      ["mod+m", go(paths.mints)],
      ["mod+t", go(paths.transfer)],
      ["mod+p", go(paths.pool)],
      ["mod+r", go(paths.recoverSeed)],
      ["mod+x", go(paths.transactionsGrid)],
      ["mod+shift+x", go(paths.transactionsAnalytics)],
      ["mod+g", go(paths.topology)],
      ["mod+shift+r", () => void emitRefresh(scopeFromPath(location.pathname))],
      ["mod+d", toggleScheme],
      [
        "mod+,",
        () => {
          if (session) settingsOpen.set(true);
        },
      ],
      ["mod+[", () => navigate(-1)],
      ["mod+]", () => navigate(1)],
    ],
    !busy,
  );
  return null;
}
