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

test("a graph the page held through many collections is collected soon after the page drops it", skipWithoutBinary, async (t) => {
  const { session } = await startWindow(t);
  await session.find(`//*[@data-testid="login-card"]`, 60000);

  // Each step in a script of its own, so no stack of the one before still points into the graph.
  const made = await session.asyncScript(
    async (n, ageMb) => {
      // Makes `mb` MB of short-lived garbage in steps of 8 MB, yielding to the page's tasks
      // (where finalizers run) between steps; stops early once `done()`.
      window.__churn = async (mb, done) => {
        for (let made = 0; made < mb; made += 8) {
          if (done()) return made;
          let chain = null;
          for (let i = 0; i < 1024; i++) chain = { next: chain, items: new Array(1024).fill(i) };
          chain = null;
          await new Promise((ok) => setTimeout(ok, 0));
        }
        return mb;
      };
      const registry = new FinalizationRegistry(() => window.__collected++);
      window.__collected = 0;
      window.__registry = registry;
      window.__graph = Array.from({ length: n }, (_, i) => {
        const node = { id: i, label: `node ${i}`, items: new Array(64).fill(i) };
        registry.register(node, i);
        return node;
      });
      await window.__churn(ageMb, () => false);
      return window.__graph.length;
    },
    OBJECTS,
    AGE_MB,
  );
  assert.deepEqual(made, { ok: OBJECTS });
  assert.equal(await session.script(() => window.__collected), 0, "the held graph stays");

  await session.script(() => {
    window.__graph = null;
  });
  const { ok: after } = await session.asyncScript(
    async (n, afterMb) => {
      const made = await window.__churn(afterMb, () => window.__collected >= n * 0.99);
      return { made, collected: window.__collected };
    },
    OBJECTS,
    AFTER_MB,
  );
  assert.ok(
    after.collected >= OBJECTS * 0.99,
    `${after.collected} of ${OBJECTS} objects collected after ${after.made} MB of further garbage`,
  );
});
