import { afterEach, describe, expect, it, vi } from "vitest";
import { singleFlight } from "./saver";

function fakeStore() {
  const sent: number[] = [];
  const open: Array<{ ok: () => void; fail: () => void }> = [];
  const send = (v: number) =>
    new Promise<void>((ok, fail) => {
      sent.push(v);
      open.push({ ok, fail: () => fail(new Error("locked")) });
    });
  return { sent, open, send };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("single-flight saving", () => {
  it("keeps one save in flight and sends only the newest state after it", async () => {
    const store = fakeStore();
    const saver = singleFlight(store.send);
    for (let i = 1; i <= 50; i++) saver.save(i);
    await tick();
    expect(store.sent).toEqual([1]);
    store.open.shift()!.ok();
    await tick();
    expect(store.sent).toEqual([1, 50]);
    store.open.shift()!.ok();
    await tick();
    expect(store.sent).toEqual([1, 50]);
    await saver.idle();
  });

  it("goes on after a failed save and does not retry the same state by itself", async () => {
    const store = fakeStore();
    const saver = singleFlight(store.send);
    saver.save(1);
    await tick();
    store.open.shift()!.fail();
    await tick();
    expect(store.sent).toEqual([1]);
    saver.save(2);
    await tick();
    expect(store.sent).toEqual([1, 2]);
  });

  it("is idle only when nothing is in flight or waiting", async () => {
    const store = fakeStore();
    const saver = singleFlight(store.send);
    let idle = false;
    saver.save(1);
    saver.save(2);
    void saver.idle().then(() => (idle = true));
    await tick();
    store.open.shift()!.ok();
    await tick();
    expect(idle).toBe(false);
    store.open.shift()!.ok();
    await tick();
    await tick();
    expect(idle).toBe(true);
  });
});

describe("delayed saving", () => {
  afterEach(() => vi.useRealTimers());

  it("stores a burst of changes once, the last state within one delay of the last change", async () => {
    vi.useFakeTimers();
    const store = fakeStore();
    const saver = singleFlight(store.send, 300);
    let idle = false;
    // A drag: a change every 16 ms for a second.
    for (let i = 1; i <= 60; i++) {
      saver.save(i);
      await vi.advanceTimersByTimeAsync(16);
      while (store.open.length) store.open.shift()!.ok();
    }
    expect(store.sent).toEqual([]);
    void saver.idle().then(() => (idle = true));
    await vi.advanceTimersByTimeAsync(300);
    while (store.open.length) store.open.shift()!.ok();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.sent).toEqual([60]);
    expect(idle).toBe(true);
    // Nothing more once the state is stored.
    const count = store.sent.length;
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.sent.length).toBe(count);
  });
});
