import { describe, expect, it } from "vitest";
import { createBalanceStore } from "./balances";

type Pending = { key: string; resolve: (v: unknown) => void; reject: (e: unknown) => void };

function fakeAsk() {
  const pending: Pending[] = [];
  const ask = (key: string) =>
    new Promise<unknown>((resolve, reject) => {
      pending.push({ key, resolve, reject });
    });
  return { ask, pending };
}

// Answers are told on a later turn; two turns see them all.
const turn = () => new Promise((r) => setTimeout(r, 0));
const settle = async () => {
  await turn();
  await turn();
};

describe("balance store", () => {
  it("asks for every key of a list once, and of a reloaded list only the new ones", () => {
    const { ask, pending } = fakeAsk();
    const store = createBalanceStore(ask);
    expect(pending).toHaveLength(0);
    store.want(["a", "b", "a", "c"]);
    expect(pending.map((p) => p.key)).toEqual(["a", "b", "c"]);
    store.want(["c", "b", "d"]);
    expect(pending.map((p) => p.key)).toEqual(["a", "b", "c", "d"]);
  });

  it("keeps each answer for its key and tells only that key's listeners", async () => {
    const { ask, pending } = fakeAsk();
    const store = createBalanceStore(ask);
    const heard: string[] = [];
    for (const key of ["a", "b", "c", "d"]) store.subscribe(key, () => heard.push(key));
    store.want(["a", "b", "c", "d"]);
    const answers: [string, (p: Pending) => void, number | null][] = [
      ["a", (p) => p.resolve(1.5), 1.5],
      ["b", (p) => p.resolve(0), 0],
      ["c", (p) => p.reject("Invalid public key"), null],
      ["d", (p) => p.resolve(Number.NaN), null],
    ];
    for (const [key, answer] of answers) answer(pending.find((p) => p.key === key)!);
    await settle();
    for (const [key, , want] of answers) expect(store.get(key)).toBe(want);
    expect(heard.sort()).toEqual(["a", "b"]);
    expect(store.get("unknown")).toBeNull();
  });

  it("drops answers that come after it was closed, and asks nothing more", async () => {
    const { ask, pending } = fakeAsk();
    const store = createBalanceStore(ask);
    let heard = 0;
    const stop = store.subscribe("a", () => heard++);
    store.want(["a"]);
    store.close();
    store.want(["b"]);
    pending[0].resolve(3);
    await settle();
    expect(pending).toHaveLength(1);
    expect(store.get("a")).toBeNull();
    expect(heard).toBe(0);
    stop();
  });

  it("tells answers that come together in one turn, each key's listeners once", async () => {
    const { ask, pending } = fakeAsk();
    const store = createBalanceStore(ask);
    const keys = Array.from({ length: 50 }, (_, i) => `k${i}`);
    const heard: string[] = [];
    for (const key of keys) store.subscribe(key, () => heard.push(key));
    store.want(keys);
    pending.forEach((p, i) => p.resolve(i));
    await Promise.resolve();
    expect(heard).toEqual([]);
    await settle();
    expect(heard).toEqual(keys);
    expect(store.get("k7")).toBe(7);
  });
});
