// The real window under a long run of bridge calls: 1,000 back-to-back calls from the page, reads
// of a large setting and calls that fail, each answered correctly, while the resident memory of
// the window program and of its web process stays bounded.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createAndUnseal, residentKiB, skipWithoutBinary, startWindow, waitFor, windowProcesses } from "./support.mjs";

const KEY = "Str0ng!pass#2026";
const CALLS = 1000;
// Each answer carries 32 KiB, so 1,000 of them move 31 MiB through each process: keeping half of
// every answer would grow a process by 16 MiB, the bound. Past the warm-up, heap and cache settling
// stays within a few MiB.
const VALUE_KIB = 32;
const BOUND_KIB = 16 * 1024;

/** Runs `count` calls one after another in the page: reads of `key` and every fourth a failing vault read. */
function callsInPage(session, key, size, from, count) {
  return session.asyncScript(
    async (k, wantSize, first, n) => {
      const h = window.__HALVEK__;
      // Past ASCII too: the answer's text keeps every character.
      const want = "v".repeat(wantSize) + "ä€😀";
      let answered = 0;
      for (let i = first; i < first + n; i++) {
        if (((i % 4) + 4) % 4 === 3) {
          const id = `missing-${i}-${"x".repeat(want.length)}`;
          try {
            await h.invoke("wallet_get_vault", { id });
            return { at: i, wrong: "a missing wallet's vault was given" };
          } catch (e) {
            const text = typeof e === "string" ? e : (e?.message ?? String(e));
            if (text !== `Wallet not found: ${id}`) return { at: i, wrong: text.slice(0, 200) };
          }
        } else {
          const v = await h.invoke("config_get", { key: k });
          if (v !== want) return { at: i, wrong: `config_get gave ${String(v).slice(0, 200)}` };
        }
        answered++;
      }
      return { answered };
    },
    key,
    size,
    from,
    count,
  );
}

test("1,000 bridge calls in a row are answered and leave both processes' memory bounded", skipWithoutBinary, async (t) => {
  const win = await startWindow(t, { keepOutput: true });
  const { session, work } = win;
  await createAndUnseal(win, join(work, "wallet.db"), KEY);
  const { program, web } = await windowProcesses(win.driver.pid);

  const size = VALUE_KIB * 1024;
  const set = await session.asyncScript(
    (n) => window.__HALVEK__.invoke("config_set", { key: "endurance", value: "v".repeat(n) + "ä€😀" }),
    size,
  );
  assert.deepEqual(set, { ok: null });

  const batch = async (from, count) => {
    // A crashed or hung web process ends the session: its last words are in the output.
    const r = await callsInPage(session, "endurance", size, from, count).catch((e) => ({ failed: String(e) }));
    if (r?.ok?.answered !== count) t.diagnostic(win.output().toString("latin1").split("\n").filter((l) => !/dconf-WARNING/.test(l)).join("\n").slice(-3000));
    assert.deepEqual(r, { ok: { answered: count } }, `calls from ${from}`);
  };
  // Warm-up: caches, the script engine's heap and the allocators reach their working size.
  for (let i = 0; i < 200; i += 10) await batch(-200 + i, 10);
  const sizes = () => ({ program: residentKiB(program), web: residentKiB(web) });
  const grown = (from, to) => ["program", "web"].filter((p) => to[p] - from[p] >= BOUND_KIB);
  // A stretch of CALLS calls from `from`, and the processes' sizes after it. The script engine
  // collects and the allocators give pages back on timers of their own, which a starved machine
  // runs late: the smallest size seen while waiting for them counts.
  const stretch = async (from, base) => {
    for (let i = from; i < from + CALLS; i += 10) await batch(i, 10);
    const after = sizes();
    await waitFor(async () => {
      const now = sizes();
      after.program = Math.min(after.program, now.program);
      after.web = Math.min(after.web, now.web);
      return grown(base, after).length === 0 ? true : null;
    }, 30000).catch(() => undefined);
    t.diagnostic(`resident KiB before calls ${from}.., ${JSON.stringify(base)}, after ${JSON.stringify(after)}, bound ${BOUND_KIB}`);
    return after;
  };
  let before = sizes();
  let after = await stretch(0, before);
  // On a starved machine the engine's own working size (compiled code, caches) can still be
  // settling after the warm-up. A leak grows every stretch: a process over the bound must stay
  // within it over the next CALLS calls.
  if (grown(before, after).length > 0) {
    before = after;
    after = await stretch(CALLS, before);
  }
  for (const p of ["program", "web"])
    assert.ok(after[p] - before[p] < BOUND_KIB, `${p} grew by ${after[p] - before[p]} KiB over ${CALLS} calls`);
});
