// The real window's script engine gives back what a page left behind while the user keeps working:
// a graph that outlived the engine's young collections (as a page's views do while the user stays
// on it) is collected once the page drops it, within a bounded amount of further work, not only
// when the whole heap has grown to several times its size.
import { test } from "node:test";
import assert from "node:assert/strict";
import { skipWithoutBinary, startWindow } from "./support.mjs";

const OBJECTS = 20000;
// Short-lived garbage made first to age the graph, then at most this much after it is dropped.
const AGE_MB = 256;
const AFTER_MB = 1024;
const STEP_MB = 64;

test("a graph the page held through many collections is collected soon after the page drops it", skipWithoutBinary, async (t) => {
  const { session } = await startWindow(t);
  await session.find(`//*[@data-testid="login-card"]`, 60000);

  // Each step in a script of its own, so no stack of the one before still points into the graph.
  const made = await session.script((n) => {
    const registry = new FinalizationRegistry(() => window.__collected++);
    window.__collected = 0;
    window.__registry = registry;
    window.__graph = Array.from({ length: n }, (_, i) => {
      const node = { id: i, label: `node ${i}`, items: new Array(64).fill(i) };
      registry.register(node, i);
      return node;
    });
    return window.__graph.length;
  }, OBJECTS);
  assert.equal(made, OBJECTS);

  // Up to `mb` MB of short-lived garbage, 8 MB at a time, yielding to the page's tasks (where
  // finalizers run) in between; a script per 64 MB keeps each well inside the driver's timeout.
  // Stops once at least `until` objects of the graph were collected; answers the MB made.
  const churn = async (mb, until) => {
    for (let total = 0; total < mb; total += STEP_MB) {
      const r = await session.asyncScript(
        async (stepMb, least) => {
          for (let made = 0; made < stepMb; made += 8) {
            if (window.__collected >= least) return made;
            let chain = null;
            for (let i = 0; i < 1024; i++) chain = { next: chain, items: new Array(1024).fill(i) };
            chain = null;
            await new Promise((ok) => setTimeout(ok, 0));
          }
          return stepMb;
        },
        STEP_MB,
        until,
      );
      assert.ok("ok" in r, `the page's script failed: ${r.err}`);
      if (r.ok < STEP_MB) return total + r.ok;
    }
    return mb;
  };
  assert.equal(await churn(AGE_MB, OBJECTS + 1), AGE_MB);
  assert.equal(await session.script(() => window.__collected), 0, "the held graph stays");

  await session.script(() => {
    window.__graph = null;
  });
  const want = OBJECTS * 0.99;
  const after = { made: await churn(AFTER_MB, want) };
  after.collected = await session.script(() => window.__collected);
  assert.ok(
    after.collected >= OBJECTS * 0.99,
    `${after.collected} of ${OBJECTS} objects collected after ${after.made} MB of further garbage`,
  );
});
