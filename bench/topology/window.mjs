// The topology page in the real window (the automation build under Xvfb, WebKitGTK drawing in
// software, driven through WebKitWebDriver), 3 token accounts a wallet, a box per 5 wallets, at
// 2048 x 1080. Per window: the first visit (the fitted graph on screen, the longest frame from the
// move until 1 s after), a pan (a real pointer drag of 1.5 s over the empty pane: frames a second,
// longest frame), a zoom (real wheel notches in and out again: frames a second, longest frame
// until 500 ms after), and a 320 ms drag of the pane (from its press to the frame after its
// release). Frames are the page's animation frames. Baseline: the 10-wallet view, in the same run; the sizes take turns,
// a new window each, and every window starts from the same store (no stored layout).
//
// usage: scripts/build-ui.sh && cmake --build build --target halvek halvek-invoke &&
//        node bench/topology/window.mjs [BUILD_DIR] [RUNS] [SIZES]   (SIZES e.g. 10,300,1000)
import { copyFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const RUNS = Number(process.argv[3] ?? 3);
const SIZES = (process.argv[4] ?? "10,300,1000").split(",").map(Number);
const WIDTH = 2048;
const HEIGHT = 1080;
process.env.HALVEK_BINARY ??= join(build, "halvek");
process.env.HALVEK_INVOKE ??= join(build, "halvek-invoke");
process.env.HALVEK_UI_SHOTS ??= "/tmp/halvek-bench-topology";
const { startWindow, waitFor } = await import("../../tests/window/support.mjs");
const { button, sleep } = await import("../../tests/window/webdriver.mjs");
const { KEY, drag, fillHoldings, wheel, zoomOf } = await import("../../tests/window/topology-support.mjs");

// Page-side: every animation frame's time while a phase runs; read and reset by `phase`.
const PROBE = () => {
  if (window.__frames) return;
  const p = (window.__frames = { times: [], on: false, watch: null, seen: [] });
  const frame = (t) => {
    if (p.on) p.times.push(t);
    // The frames from the one that first finds `watch` in the document.
    if (p.watch && (p.seen.length || document.querySelector(p.watch))) p.seen.push(t);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  // The time spent in the canvases' drawing calls, where the page's own drawing goes.
  p.canvas = 0;
  const proto = CanvasRenderingContext2D.prototype;
  for (const name of ["fill", "stroke", "drawImage", "clearRect", "fillText"]) {
    const inner = proto[name];
    proto[name] = function (...args) {
      const t = performance.now();
      try {
        return inner.apply(this, args);
      } finally {
        p.canvas += performance.now() - t;
      }
    };
  }
};
const begin = (session) =>
  session.script(() => {
    window.__frames.times = [];
    window.__frames.canvas = 0;
    window.__frames.on = true;
    return performance.now();
  });
/**
 * Frames between `from` and `to` (page clock; `to` defaults to now): count, span, longest gap;
 * `keep` leaves the frames counting.
 */
const phase = (session, from, to, keep = false) =>
  session.script(
    (a, b, k) => {
      const p = window.__frames;
      const end = b ?? performance.now();
      p.on = k;
      const t = [a, ...p.times.filter((x) => x > a && x <= end)];
      const gaps = t.slice(1).map((x, i) => x - t[i]);
      return { frames: t.length - 1, span: t.at(-1) - a, longest: Math.max(0, ...gaps), canvas: p.canvas };
    },
    from,
    to ?? null,
    keep,
  );
// Two frames: what the page last changed is on the screen.
const drawn = (session) => session.asyncScript(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
const idle = (session, ms) => session.asyncScript((t) => new Promise((ok) => setTimeout(ok, t)), ms);

const PAINTED = '.react-flow__node[style*="visibility: visible"], .topology-far-canvas[data-drawn]';

/** A point of the pane (viewport pixels) with no node under it, drawn or mounted, nearest the middle. */
const emptyPoint = (session) =>
  session.script(() => {
    const pane = document.querySelector(".react-flow__pane").getBoundingClientRect();
    const far = document.querySelector(".topology-far-canvas[data-drawn]");
    const ctx = far?.getContext("2d");
    const dpr = window.devicePixelRatio || 1;
    const clear = (x, y) => {
      const el = document.elementFromPoint(x, y);
      if (!el?.closest(".react-flow__pane") || el.closest(".react-flow__node, .react-flow__panel, .react-flow__controls")) return false;
      if (!ctx) return true;
      const r = far.getBoundingClientRect();
      const d = ctx.getImageData(Math.round((x - r.left) * dpr) - 6, Math.round((y - r.top) * dpr) - 6, 13, 13).data;
      for (let i = 3; i < d.length; i += 4) if (d[i] !== 0) return false;
      return true;
    };
    const cx = pane.left + pane.width / 2;
    const cy = pane.top + pane.height / 2;
    const points = [];
    for (let y = pane.top + 40; y < pane.bottom - 40; y += 30) for (let x = pane.left + 40; x < pane.right - 260; x += 30) points.push({ x, y });
    points.sort((a, b) => Math.hypot(a.x - cx, a.y - cy) - Math.hypot(b.x - cx, b.y - cy));
    const p = points.find((q) => clear(q.x, q.y));
    return p ? { x: Math.round(p.x), y: Math.round(p.y) } : null;
  });

async function once(wallets, home) {
  const cleanups = [];
  const t = { after: (fn) => cleanups.push(fn), diagnostic: () => {} };
  try {
    const win = await startWindow(t, {
      extraEnv: { XDG_DATA_HOME: join(home, "data") },
      screen: `${WIDTH + 64}x${HEIGHT + 128}x24`,
    });
    const { session } = win;
    await session.cmd("POST", "/window/rect", { x: 0, y: 0, width: WIDTH, height: HEIGHT }).catch(() => undefined);
    await session.find(`//*[@data-testid="login-card"]`, 120000);
    await session.type(`//input[@type="password"]`, KEY + "\uE007");
    await session.find(button("Logout"), 120000);
    // A moment at home first: the work that follows sign-in is over.
    await idle(session, 3000);
    await session.script(PROBE);

    // First visit: the move to the graph on screen, and the longest frame until 1 s after that.
    await session.script((sel) => {
      window.__frames.watch = sel;
      window.__frames.seen = [];
    }, PAINTED);
    const t0 = await begin(session);
    await session.go("/topology");
    // On screen by the second frame after the one that found it.
    const onScreen = await waitFor(() => session.script(() => window.__frames.seen[2] ?? null), 120000);
    await idle(session, 1000);
    const first = await phase(session, t0, onScreen + 1000);
    await session.script(() => (window.__frames.watch = null));
    const fitted = await zoomOf(session);

    // Pan: 60 moves over 1.5 s from an empty point; then the view stands still.
    const at = await emptyPoint(session);
    if (!at) throw new Error("no empty point on the pane");
    let from = await begin(session);
    await drag(session, at, -300, -150, 1500, 60);
    await drawn(session);
    const pan = await phase(session, from);
    await idle(session, 500);

    // Zoom: 8 notches in 60 ms apart, 8 out again, at the pane's middle; frames a second while the
    // wheel turns, the longest frame until 500 ms after (the view drawn anew once it stands still).
    const middle = await session.script(() => {
      const r = document.querySelector(".react-flow__pane").getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });
    from = await begin(session);
    await wheel(win, middle, 8, 60, true);
    const deepest = await zoomOf(session);
    await wheel(win, middle, 8, 60, false);
    await drawn(session);
    const turning = await phase(session, from, undefined, true);
    await idle(session, 500);
    const zoom = { ...turning, longest: (await phase(session, from)).longest };

    // A 320 ms drag of the pane, from its press to the frame after its release (page clock).
    const at2 = (await emptyPoint(session)) ?? at;
    await session.script(() => {
      const d = (window.__drag = {});
      addEventListener("pointerdown", (e) => (d.down ??= e.timeStamp), { capture: true, once: true });
      addEventListener("pointerup", (e) => {
        d.up = e.timeStamp;
        requestAnimationFrame(() => (d.shown = performance.now()));
      }, { capture: true, once: true });
    });
    from = await begin(session);
    await drag(session, at2, 200, 100, 320, 20);
    await drawn(session);
    const short = await phase(session, from);
    const played = await waitFor(() => session.script(() => (window.__drag.shown ? window.__drag : null)), 30000);

    return {
      first_ms: onScreen - t0,
      stall_ms: first.longest,
      pan_fps: (pan.frames / pan.span) * 1000,
      pan_frame: pan.longest,
      pan_canvas: pan.canvas / Math.max(1, pan.frames),
      zoom_canvas: zoom.canvas / Math.max(1, zoom.frames),
      first_canvas: first.canvas,
      zoom_fps: (zoom.frames / zoom.span) * 1000,
      zoom_frame: zoom.longest,
      drag_ms: played.shown - played.down,
      drag_frame: short.longest,
      zooms: `${fitted?.toFixed(3)}-${deepest?.toFixed(3)}`,
    };
  } finally {
    for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// One store per size, copied back before each window so that every visit is a first one.
const stores = Object.fromEntries(
  SIZES.map((s) => {
    const { home, cleanup } = fillHoldings(s, 3);
    const db = join(home, "topology.db");
    copyFileSync(db, `${db}.start`);
    return [s, { home, cleanup, reset: () => copyFileSync(`${db}.start`, db) }];
  }),
);
const results = Object.fromEntries(SIZES.map((s) => [s, []]));
const loads = [];
try {
  for (let r = 0; r < RUNS; r++)
    for (const s of SIZES) {
      stores[s].reset();
      loads.push(loadavg()[0]);
      const got = await once(s, stores[s].home);
      if (process.env.BENCH_TRACE) console.error(s, JSON.stringify(got));
      results[s].push(got);
      await sleep(500);
    }
} finally {
  for (const s of SIZES) stores[s].cleanup();
}

const base = SIZES[0];
const f = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : "-");
const METRICS = [
  ["first visit: on screen", "first_ms", "ms", 0],
  ["first visit: longest frame", "stall_ms", "ms", 0],
  ["pan", "pan_fps", "fps", 1],
  ["pan: longest frame", "pan_frame", "ms", 0],
  ["zoom", "zoom_fps", "fps", 1],
  ["zoom: longest frame", "zoom_frame", "ms", 0],
  ["first visit: canvas drawing", "first_canvas", "ms", 0],
  ["pan: canvas drawing a frame", "pan_canvas", "ms", 1],
  ["zoom: canvas drawing a frame", "zoom_canvas", "ms", 1],
  ["320 ms drag: plays in", "drag_ms", "ms", 0],
  ["320 ms drag: longest frame", "drag_frame", "ms", 0],
];
console.log(
  `topology page, real window (WebKitGTK, software rendering) at ${WIDTH}x${HEIGHT}, 3 token accounts a wallet; ${RUNS} runs, sizes in turns; ` +
    `load average ${f(Math.min(...loads), 1)}-${f(Math.max(...loads), 1)} on ${cpus().length} CPUs`,
);
console.log(`baseline: ${base} wallets in the same run; values are medians, ratios (this size / baseline, per run) min / median / max`);
console.log(`goals: pan and zoom 30 fps, first visit's longest frame 200 ms`);
for (const [label, key, unit, d] of METRICS) {
  const cells = SIZES.map((s) => {
    const v = median(results[s].map((x) => x[key]));
    if (s === base) return `${String(s).padStart(5)}: ${f(v, d).padStart(7)} ${unit}`;
    const ratios = results[s].map((x, i) => x[key] / results[base][i][key]);
    return `${String(s).padStart(5)}: ${f(v, d).padStart(7)} ${unit} x${f(Math.min(...ratios), 2)}/${f(median(ratios), 2)}/${f(Math.max(...ratios), 2)}`;
  });
  console.log(`${label.padEnd(28)} ${cells.join("   ")}`);
}
console.log(`zoom spans (fitted-deepest): ${SIZES.map((s) => `${s}: ${results[s].map((x) => x.zooms).join(" ")}`).join("; ")}`);
