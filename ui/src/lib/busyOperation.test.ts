import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BusyOperation, type BusyState } from "./busyOperation";

describe("BusyOperation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup() {
    const states: BusyState[] = [];
    const notices = vi.fn();
    const op = new BusyOperation((s) => states.push(s), notices);
    return { op, states, notices };
  }

  it("lifts the overlay after 30 seconds with one notice and stays busy until the answer", async () => {
    const { op, states, notices } = setup();
    let finish!: (v: string) => void;
    const result = op.run(() => new Promise<string>((r) => (finish = r)));
    expect(states.at(-1)).toEqual({ busy: true, overlay: true });
    await vi.advanceTimersByTimeAsync(29_999);
    expect(notices).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(states.at(-1)).toEqual({ busy: true, overlay: false });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(notices).toHaveBeenCalledTimes(1);
    finish("sig");
    expect(await result).toBe("sig");
    expect(states.at(-1)).toEqual({ busy: false, overlay: false });
  });

  it("keeps the overlay until the answer when asked, with the same one notice", async () => {
    const states: BusyState[] = [];
    const notices = vi.fn();
    const op = new BusyOperation((s) => states.push(s), notices, 30_000, true);
    let finish!: () => void;
    const result = op.run(() => new Promise<void>((r) => (finish = r)));
    await vi.advanceTimersByTimeAsync(90_000);
    expect(notices).toHaveBeenCalledTimes(1);
    expect(states).toEqual([{ busy: true, overlay: true }]);
    finish();
    await result;
    expect(states.at(-1)).toEqual({ busy: false, overlay: false });
  });

  it("without a notice stays busy under the overlay until the answer, however long", async () => {
    const states: BusyState[] = [];
    const op = new BusyOperation((s) => states.push(s), null);
    let finish!: () => void;
    const result = op.run(() => new Promise<void>((r) => (finish = r)));
    await vi.advanceTimersByTimeAsync(90_000);
    expect(vi.getTimerCount()).toBe(0);
    expect(states).toEqual([{ busy: true, overlay: true }]);
    expect(op.isRunning).toBe(true);
    finish();
    await result;
    expect(op.isRunning).toBe(false);
    expect(states.at(-1)).toEqual({ busy: false, overlay: false });
  });

  it("shows no notice for an answer within 30 seconds, failure included", async () => {
    const { op, states, notices } = setup();
    await expect(op.run(() => Promise.reject("boom"))).rejects.toBe("boom");
    await vi.advanceTimersByTimeAsync(40_000);
    expect(notices).not.toHaveBeenCalled();
    expect(states).toEqual([
      { busy: true, overlay: true },
      { busy: false, overlay: false },
    ]);
  });

  it("refuses a second run while one is going", async () => {
    const { op } = setup();
    const first = op.run(() => new Promise((r) => setTimeout(r, 10)));
    await expect(op.run(() => Promise.resolve(1))).rejects.toThrow();
    await vi.advanceTimersByTimeAsync(10);
    await first;
  });
});
