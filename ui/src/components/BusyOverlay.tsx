import { useEffect } from "react";
import { createPortal } from "react-dom";
import { createStore } from "../lib/store";
import classes from "./BusyOverlay.module.css";

/** How many busy layers are shown; while above zero the shortcuts stay off. */
export const busyCount = createStore(0);

type Props = {
  visible: boolean;
  text?: string;
  size?: "default" | "small";
  textPlacement?: "inside" | "below";
};

/** A full-window layer with a violet ring and a spinner that blocks every other interaction. */
export function BusyOverlay({ visible, text, size = "default", textPlacement = "below" }: Props) {
  useEffect(() => {
    if (!visible) return;
    busyCount.set((n) => n + 1);
    const root = document.getElementById("root");
    root?.setAttribute("inert", "");
    return () => {
      busyCount.set((n) => Math.max(0, n - 1));
      if (busyCount.get() === 0) root?.removeAttribute("inert");
    };
  }, [visible]);
  if (!visible) return null;
  return createPortal(
    <div className={classes.layer} data-size={size} role="alertdialog" aria-busy="true" data-testid="busy-overlay">
      <div className={classes.column}>
        <div className={classes.ring}>
          <div className={classes.center}>
            <div className={classes.spinner} />
            {text && textPlacement === "inside" && <div className={classes.textInside}>{text}</div>}
          </div>
        </div>
        {text && textPlacement === "below" && <div className={classes.textBelow}>{text}</div>}
      </div>
    </div>,
    document.body,
  );
}
