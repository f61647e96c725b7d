import { useEffect } from "react";

// The notification stack: its width and its gap to the window's right edge (see App and styles.css).
const WIDTH = 440;
const EDGE = 16;

type Span = { left: number; right: number };

/**
 * Where the stack goes while drawers are open: its distance from the right edge, clear of every
 * drawer, or `null` when no place beside the drawers is wide enough.
 */
export function noticeOffset(windowWidth: number, drawers: Span[]): number | null {
  let right = EDGE;
  for (;;) {
    const left = windowWidth - right - WIDTH;
    if (left < 0) return null;
    const hit = drawers.find((d) => d.left < windowWidth - right && left < d.right);
    if (!hit) return right;
    // Step left past the drawer; a drawer on the left edge leaves nowhere further.
    right = windowWidth - hit.left + EDGE;
  }
}

function drawerSpans(): Span[] {
  const spans: Span[] = [];
  for (const el of document.querySelectorAll<HTMLElement>(".mantine-Drawer-content")) {
    if (el.offsetWidth === 0) continue;
    // The layout box without the slide-in transform: the inner layer is not moved.
    const inner = el.parentElement?.getBoundingClientRect().left ?? 0;
    const left = inner + el.offsetLeft;
    spans.push({ left, right: left + el.offsetWidth });
  }
  return spans;
}

/**
 * Keeps notifications off the open drawers' controls: beside the drawers where there is room,
 * behind them where there is none.
 */
export function NoticePlacement() {
  useEffect(() => {
    const root = document.documentElement;
    let open: Element[] = [];
    let frame = 0;
    const place = () => {
      frame = 0;
      const offset = noticeOffset(window.innerWidth, drawerSpans());
      root.style.setProperty("--notices-right", `${offset ?? EDGE}px`);
      root.style.setProperty("--notices-z", offset === null ? "150" : "10000");
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    // Geometry is read only when the set of drawers changes or the window is resized.
    const observer = new MutationObserver(() => {
      const now = [...document.querySelectorAll(".mantine-Drawer-content")];
      if (now.length === open.length && now.every((el, i) => el === open[i])) return;
      open = now;
      schedule();
    });
    observer.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", schedule);
    return () => {
      observer.disconnect();
      window.removeEventListener("resize", schedule);
      cancelAnimationFrame(frame);
    };
  }, []);
  return null;
}
