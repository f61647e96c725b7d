import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { emit, invoke, listen } from "./core";

type Win = { __HALVEK__?: unknown };
const g = globalThis as unknown as { window?: Win };

describe("bridge module", () => {
  afterEach(() => {
    delete g.window;
  });

  it("passes arguments through and rejects with the core's text unchanged", async () => {
    const seen: unknown[] = [];
    g.window = {
      __HALVEK__: {
        invoke: (cmd: string, args: unknown) => {
          seen.push([cmd, args]);
          return cmd === "logout" ? Promise.resolve(null) : Promise.reject("Command nope not found");
        },
        listen: (_e: string, h: (m: { event: string; payload: unknown }) => void) => {
          h({ event: "x", payload: { n: 1 } });
          return Promise.resolve(() => undefined);
        },
        emit: () => Promise.resolve(),
        dispatch: () => undefined,
      },
    };
    await expect(invoke("logout")).resolves.toBeNull();
    await expect(invoke("plugin:x|y", { a: 1 })).rejects.toBe("Command nope not found");
    expect(seen).toEqual([
      ["logout", {}],
      ["plugin:x|y", { a: 1 }],
    ]);
    const payloads: unknown[] = [];
    await listen("x", (p) => payloads.push(p));
    expect(payloads).toEqual([{ n: 1 }]);
  });

  it("fails plainly without the shell's bridge", async () => {
    await expect(invoke("logout")).rejects.toBe("native bridge unavailable");
    await expect(emit("halvek:refresh", { scope: "all" })).rejects.toBe("native bridge unavailable");
  });

  it("never logs: no console call in the bridge sources", () => {
    const dir = __dirname;
    for (const f of readdirSync(dir).filter((n) => n.endsWith(".ts") && !n.endsWith(".test.ts"))) {
      expect(readFileSync(join(dir, f), "utf8"), f).not.toMatch(/console\./);
    }
  });
});
