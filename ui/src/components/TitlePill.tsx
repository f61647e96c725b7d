import { useComputedColorScheme, useMantineColorScheme } from "@mantine/core";
import { IconMoon, IconSun } from "@tabler/icons-react";
import type { MouseEvent } from "react";
import { plugins } from "../bridge";
import classes from "./TitlePill.module.css";

/** Starts a window move from a primary press in the drag row, unless it lands on a no-drag control. */
export function startWindowDrag(e: MouseEvent<HTMLElement>) {
  if (e.button !== 0) return;
  const target = e.target as HTMLElement | null;
  if (target?.closest?.('[data-no-drag="true"]')) return;
  e.preventDefault();
  plugins.appWindow.startDragging().catch(() => undefined);
}

export function TitlePill() {
  const computed = useComputedColorScheme("light");
  const { setColorScheme } = useMantineColorScheme();
  const ignore = () => undefined;
  return (
    <div className={classes.dragRow} onMouseDown={startWindowDrag} data-testid="title-pill-row">
      <div className={classes.pill} data-scheme={computed}>
        <span className={classes.word}>HALVEK</span>
        <span className={classes.divider} />
        <button
          type="button"
          className={classes.button}
          data-no-drag="true"
          aria-label="Toggle theme"
          onClick={() => setColorScheme(computed === "dark" ? "light" : "dark")}
        >
          {computed === "dark" ? <IconSun size={14} stroke={2} /> : <IconMoon size={14} stroke={2} />}
        </button>
        <button
          type="button"
          className={classes.button}
          data-no-drag="true"
          aria-label="Minimize"
          onClick={() => plugins.appWindow.minimize().catch(ignore)}
        >
          –
        </button>
        <button
          type="button"
          className={classes.button}
          data-no-drag="true"
          aria-label="Maximize"
          onClick={() => plugins.appWindow.toggleMaximize().catch(ignore)}
        >
          □
        </button>
        <button
          type="button"
          className={`${classes.button} ${classes.close}`}
          data-no-drag="true"
          aria-label="Close"
          onClick={() => plugins.appWindow.close().catch(ignore)}
        >
          ×
        </button>
      </div>
    </div>
  );
}
