// The topology page at many wallets in headless Chromium (software rendering; production build,
// fake core): first paint of the fitted graph and the longest stall until it is drawn, panning
// (frames a second, longest frame), a 20-step drag of a wallet node in the first view, the longest
// task while zooming in on it (past the zoom where the drawing gives way to the node elements), a
// 20-step drag zoomed in (wall time, longest frame), and the longest frame while its save is sent.
// Baseline: the same view with 10 wallets, in the same run. 7 token accounts a wallet, a box per 5
// wallets, as in bench/topology/graph.mjs.
//
// usage: (cd ui && npm run build) && node bench/topology/page.mjs [RUNS] [SIZES]   (SIZES e.g. 10,300,1000)
import { cpus, loadavg } from "node:os";
import { fixed, median, startBrowser, timeVisit } from "../ui/browser.mjs";
import { ACCOUNTS_PER_WALLET, holdings, mints } from "./holdings.mjs";

const runs = Number(process.argv[2] ?? 3);
const SIZES = (process.argv[3] ?? "10,300,1000").split(",").map(Number);
export function handlers(wallets) {
  const { boxList, walletList, accounts } = holdings(wallets);
  const values = Object.fromEntries(Object.entries(accounts).map(([id, list]) => [id, { value: list }]));
  return {
    load_topology_config: { value: null },
    wallet_box_list: { value: boxList },
    wallet_list_with_box: { value: walletList },
    mints_load_with_supply: { value: mints },
    get_accounts: { byArg: { key: "walletId", values, fallback: [] } },
  };
}

// Page-side: long tasks and frame gaps, read and reset by phase.
const WATCH = () => {
  const w = (window.__bench = { long: [], frames: [] });
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.long.push(e.duration);
  }).observe({ type: "longtask" });
  const frame = (t) => {
    w.frames.push(t);
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
};
const phase = (page) =>
  page.evaluate(() => {
    const w = window.__bench;
    const gaps = w.frames.slice(1).map((t, i) => t - w.frames[i]);
    const out = {
      longest_task: Math.max(0, ...w.long),
      longest_frame: Math.max(0, ...gaps),
      frames: w.frames.length,
      span: w.frames.length > 1 ? w.frames[w.frames.length - 1] - w.frames[0] : 0,
    };
    w.long = [];
    w.frames = [];
    return out;
  });
const frameSettled = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));
// Drawn as elements when zoomed in, on the canvas when zoomed out.
const PAINTED = '.react-flow__viewport .react-flow__node[style*="visibility: visible"], .topology-far-canvas[data-drawn]';

// The first wallet's box on screen: its element's, or where the canvas draws it (its stored place
// through the view's transform).
const walletBox = (page) =>
  page.evaluate(() => {
    const el = document.querySelector('.react-flow__node[data-id="wallet:w0"]');
    if (el) return el.getBoundingClientRect().toJSON();
    const stored = window.__fake.calls.filter((c) => c.cmd === "save_topology_config").at(-1).args.topology;
    const n = stored.nodes.find((x) => x.id === "wallet:w0");
    const m = /translate\(([-\d.]+)px, ?([-\d.]+)px\) scale\(([-\d.]+)\)/.exec(document.querySelector(".react-flow__viewport").style.transform);
    const [tx, ty, z] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const flow = document.querySelector(".react-flow").getBoundingClientRect();
    return {
      x: flow.left + tx + n.position.x * z,
      y: flow.top + ty + n.position.y * z,
      width: (n.measured?.width ?? n.initialWidth ?? 180) * z,
      height: (n.measured?.height ?? n.initialHeight ?? 40) * z,
    };
  });

async function drag(page, box) {
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await phase(page);
  const t0 = performance.now();
  await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 60, { steps: 20 });
  await page.mouse.up();
  await frameSettled(page);
  return { ms: performance.now() - t0, ...(await phase(page)) };
}

const saves = (page) => page.evaluate(() => window.__fake.calls.filter((c) => c.cmd === "save_topology_config").length);

async function once(browser, wallets) {
  const { page, close } = await browser.open({ handlers: handlers(wallets), viewport: { width: 1280, height: 800 } });
  await page.evaluate(WATCH);
  await phase(page);
  const nodes = Math.max(1, Math.round(wallets / 5)) + wallets * (1 + ACCOUNTS_PER_WALLET);
  const shown = await timeVisit(page, "/topology", { painted: { selector: PAINTED } });
  await frameSettled(page);
  const first = await phase(page);
  // The pane's middle, then 60 moves of 8 px, one pointer event each.
  const pane = await page.locator(".react-flow__pane").boundingBox();
  const cx = pane.x + pane.width / 2;
  const cy = pane.y + pane.height / 2;
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await phase(page);
  for (let i = 1; i <= 60; i++) await page.mouse.move(cx + (i % 30 < 15 ? i : 60 - i) * 8, cy + i * 2);
  await page.mouse.up();
  await frameSettled(page);
  const pan = await phase(page);
  // A 20-step drag of the first wallet in the first view, then one zoomed in until it is at least 150 px wide.
  const stored = await saves(page);
  const fitted = await drag(page, await walletBox(page));
  // Its place is read from the save that follows it.
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === "save_topology_config").length > n, stored);
  await phase(page);
  for (let box = await walletBox(page); box.width < 150; box = await walletBox(page)) {
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -400);
    await frameSettled(page);
  }
  await page.locator('.react-flow__node[data-id="wallet:w0"]').waitFor();
  await page.evaluate(() => new Promise((ok) => setTimeout(ok, 400)));
  const zoom = await phase(page);
  const before = await saves(page);
  const zoomed = await drag(page, await walletBox(page));
  // The save of the drag's end goes out after the saver's delay.
  await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === "save_topology_config").length > n, before);
  await page.evaluate(() => new Promise((ok) => setTimeout(ok, 300)));
  const save = await phase(page);
  await close();
  if (process.env.BENCH_TRACE) console.error(wallets, JSON.stringify({ shown, first, pan, fitted, zoom, zoomed, save }));
  return {
    nodes,
    paint_ms: shown.drawn,
    paint_task: first.longest_task,
    pan_fps: (pan.frames - 1) / (pan.span / 1000),
    pan_frame: pan.longest_frame,
    far_drag_ms: fitted.ms,
    far_drag_frame: fitted.longest_frame,
    zoom_task: zoom.longest_task,
    drag_ms: zoomed.ms,
    drag_frame: zoomed.longest_frame,
    save_frame: save.longest_frame,
    save_task: save.longest_task,
  };
}

if (import.meta.main ?? process.argv[1] === import.meta.filename) await main();

async function main() {
const browser = await startBrowser();
const results = Object.fromEntries(SIZES.map((s) => [s, []]));
for (let r = 0; r < runs; r++) for (const s of SIZES) results[s].push(await once(browser, s));
await browser.close();

const m = (s, k) => median(results[s].map((x) => x[k]));
const base = SIZES[0];
console.log(`topology page, headless Chromium (software rendering), ${runs} runs, medians; load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
console.log(`baseline: ${base} wallets`);
console.log("wallets  nodes  first paint ms (x)   longest task ms   pan fps  pan frame ms   fitted drag ms (x)  drag frame ms   zoom-in task ms   zoomed-in drag ms (x)  drag frame ms   save frame ms  save task ms");
for (const s of SIZES)
  console.log(
    [
      String(s).padStart(7),
      String(m(s, "nodes")).padStart(6),
      `${fixed(m(s, "paint_ms"), 0)} (x${fixed(m(s, "paint_ms") / m(base, "paint_ms"), 2)})`.padStart(19),
      fixed(m(s, "paint_task"), 0).padStart(17),
      fixed(m(s, "pan_fps"), 1).padStart(9),
      fixed(m(s, "pan_frame"), 0).padStart(13),
      `${fixed(m(s, "far_drag_ms"), 0)} (x${fixed(m(s, "far_drag_ms") / m(base, "far_drag_ms"), 2)})`.padStart(19),
      fixed(m(s, "far_drag_frame"), 0).padStart(14),
      fixed(m(s, "zoom_task"), 0).padStart(17),
      `${fixed(m(s, "drag_ms"), 0)} (x${fixed(m(s, "drag_ms") / m(base, "drag_ms"), 2)})`.padStart(23),
      fixed(m(s, "drag_frame"), 0).padStart(14),
      fixed(m(s, "save_frame"), 0).padStart(15),
      fixed(m(s, "save_task"), 0).padStart(13),
    ].join(" "),
  );
}
