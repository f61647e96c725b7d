// The topology page of 1,000 wallets (3 token accounts each) in the real window: a quick zoom-in
// from the fitted view (Fit View), past the zoom where the node elements take over from the drawing, then
// pans and zooms out and in again, while the web process's resident memory stays bounded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { residentKiB, skipWithoutBinary } from "./support.mjs";
import {
  drag,
  fillHoldings,
  openTopology,
  paneMiddle,
  wheel,
  zoomOf,
} from "./topology-support.mjs";
import { patient, sleep } from "./webdriver.mjs";

const WALLETS = 1000;
// Past its idle size, the web process may take this much for the node elements, their styles and
// the engine's tiles; the fault this guards against took gigabytes within seconds.
const BOUND_KIB = 600 * 1024;

test(
  "a quick zoom-in and pans at 1,000 wallets keep the web process within its bound",
  skipWithoutBinary,
  async (t) => {
    const { home, cleanup } = fillHoldings(WALLETS, 3);
    t.after(cleanup);
    const win = await openTopology(t, home);
    const { session, web } = win;
    // The first view reads the first boxes; fitted, the whole graph is the drawing.
    await session.click(
      `//button[contains(@class,"react-flow__controls-fitview")]`,
    );
    await session.find(
      `//*[contains(@class,"topology-far-canvas") and @data-drawn]`,
      60000,
    );
    await sleep(2000);
    const idle = residentKiB(web);
    let peak = idle;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, residentKiB(web));
        if (peak - idle > BOUND_KIB) break;
        await sleep(100);
      }
    })();
    const over = () => peak - idle > BOUND_KIB;
    const middle = await paneMiddle(session);
    const fitted = await zoomOf(session);

    // Sixteen notches 30 ms apart, then until the drawing has handed over to the elements.
    await wheel(win, middle, 16, 30);
    const end = Date.now() + patient(60000);
    while (!over() && Date.now() < end) {
      const state = await session.script(() => ({
        drawing: !!document.querySelector(".topology-far-canvas[data-drawn]"),
        nodes: document.querySelectorAll(".react-flow__node").length,
      }));
      if (!state.drawing && state.nodes > 0) break;
      await sleep(250);
    }
    const zoomed = await zoomOf(session);
    t.diagnostic(`zoom ${fitted} -> ${zoomed}`);
    assert.ok(zoomed > 0.35, `zoomed in to ${zoomed}`);
    // Pans zoomed in, out to the drawing and in again.
    for (const [dx, dy] of [
      [400, 200],
      [-600, -300],
      [300, -200],
    ]) {
      if (over()) break;
      await drag(session, middle, dx, dy, 320);
    }
    if (!over()) await wheel(win, middle, 10, 30, false);
    if (!over()) await sleep(1500);
    if (!over()) await wheel(win, middle, 10, 30);
    for (const stop = Date.now() + patient(5000); !over() && Date.now() < stop;)
      await sleep(250);
    sampling = false;
    await sampler;
    t.diagnostic(
      `web process idle ${idle} KiB, peak ${peak} KiB (+${peak - idle}), bound +${BOUND_KIB}`,
    );
    assert.ok(
      peak - idle <= BOUND_KIB,
      `the web process grew by ${peak - idle} KiB`,
    );
  },
);
