import { useEffect } from "react";

// The notification stack: its width, its gap to the window's right edge and its least distance
// from the window's top (see App and styles.css).
const WIDTH = 440;
const EDGE = 16;
const TOP = 120;

type Span = { left: number; right: number };

/**
 * Where the stack goes while drawers or menus are open: its distance from the right edge, clear
 * of every one of them, or `null` when no place beside them is wide enough.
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

// Open drawers, menus and drop-down lists.
const POPOVERS = ".mantine-Popover-dropdown, .mantine-Menu-dropdown, .mantine-Combobox-dropdown, .mantine-Select-dropdown";
const COVERED = `.mantine-Drawer-content, ${POPOVERS}`;

function coveredSpans(): Span[] {
  const spans: Span[] = [];
  for (const el of document.querySelectorAll<HTMLElement>(POPOVERS)) {
    const r = el.getBoundingClientRect();
    if (r.width > 0) spans.push({ left: r.left, right: r.right });
  }
  for (const el of document.querySelectorAll<HTMLElement>(".mantine-Drawer-content")) {
    if (el.offsetWidth === 0) continue;
    // The layout box without the slide-in transform: the inner layer is not moved.
    const inner = el.parentElement?.getBoundingClientRect().left ?? 0;
    const left = inner + el.offsetLeft;
    spans.push({ left, right: left + el.offsetWidth });
  }
  return spans;
}

/** Below the page's header row, however many rows a narrow window wraps it into. */
function noticeTop(): number {
  const header = document.querySelector("[data-page-header]");
  return Math.max(TOP, header ? Math.ceil(header.getBoundingClientRect().bottom) + 8 : 0);
}

// The stack of notices that stay until closed, above the status footer.
const STAYING = '.mantine-Notifications-root[data-position="bottom-right"]';

/** The height the page leaves free at its bottom for the staying notices, 0 while there are none. */
function stayingRoom(stack: Element | null): number {
  if (!stack || !stack.querySelector(".mantine-Notification-root")) return 0;
  return Math.ceil(stack.getBoundingClientRect().height);
}

/**
 * Keeps notifications off the controls of open drawers and menus, beside them where there is room
 * and behind them where there is none, and below the page's header row. Notices that stay until
 * closed sit at the bottom, and the page's scrolling area ends above them.
 */
export function NoticePlacement() {
  useEffect(() => {
    const root = document.documentElement;
    let open: (Element | null)[] = [];
    let staying: Element | null = null;
    const room = new ResizeObserver(() => root.style.setProperty("--staying-room", `${stayingRoom(staying)}px`));
    let frame = 0;
    const place = () => {
      frame = 0;
      const offset = noticeOffset(window.innerWidth, coveredSpans());
      root.style.setProperty("--notices-right", `${offset ?? EDGE}px`);
      root.style.setProperty("--notices-z", offset === null ? "150" : "10000");
      root.style.setProperty("--notices-top", `${noticeTop()}px`);
    };
    const schedule = () => {
      if (frame === 0) frame = requestAnimationFrame(place);
    };
    // Geometry is read only when the drawers or the page's header change, or their sizes do.
    const sized = new ResizeObserver(schedule);
    const observer = new MutationObserver(() => {
      const stack = document.querySelector(STAYING);
      if (stack !== staying) {
        room.disconnect();
        staying = stack;
        if (stack) room.observe(stack);
      }
      const now = [document.querySelector("[data-page-header]"), ...document.querySelectorAll(COVERED)];
      if (now.length === open.length && now.every((el, i) => el === open[i])) return;
      open = now;
      sized.disconnect();
      for (const el of now) if (el) sized.observe(el);
      schedule();
    });
    observer.observe(document.body, { childList: true, subtree: true });
    window.addEventListener("resize", schedule);
    return () => {
      observer.disconnect();
      sized.disconnect();
      room.disconnect();
      root.style.removeProperty("--staying-room");
      window.removeEventListener("resize", schedule);
      cancelAnimationFrame(frame);
    };
  }, []);
  return null;
}
