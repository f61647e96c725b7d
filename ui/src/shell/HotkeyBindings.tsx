import { useLocation, useNavigate } from "react-router-dom";
import { useHotkeys } from "../lib/hotkeys";
import { emitRefresh, scopeFromPath } from "../lib/refresh";
import { busyCount } from "../components/BusyOverlay";
import { useStore } from "../lib/store";
import { useToggleStoredScheme } from "./actions";
import { useUiSession } from "./session";
import { settingsOpen } from "./uiState";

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
      ["mod+h", go("/")],
      ["mod+b", go("/boxes")],
      ["mod+m", go("/mints")],
      ["mod+t", go("/transfer")],
      ["mod+p", go("/pool/cpmm")],
      ["mod+r", go("/recover-seed")],
      ["mod+x", go("/reports/transactions/ag")],
      ["mod+shift+x", go("/reports/transactions/perspective")],
      ["mod+g", go("/topology")],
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
