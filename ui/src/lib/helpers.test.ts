import { describe, expect, it, vi } from "vitest";
import { errorText, plainText } from "./errorText";
import { errorCopyText } from "./errorStore";
import { formatDateTime } from "./dateTime";
import { isTypingTarget, keyHintParts, matchHotkey } from "./hotkeys";
import { scopeFromPath } from "./refresh";
import { syncAll, syncRounds } from "./sync";

describe("errorText", () => {
  const cyclic: Record<string, unknown> = { a: 1 };
  cyclic.self = cyclic;
  it.each<[unknown, string]>([
    ["Unseal failure: db_path not found in store", "Unseal failure: db_path not found in store"],
    [{ message: "boom" }, "boom"],
    [new Error("kaput"), "kaput"],
    [{ message: 5 }, '{"message":5}'],
    [{ code: 1 }, '{"code":1}'],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
    [cyclic, "[object Object]"],
    [10n, "10"],
  ])("%s gives %s", (value, expected) => expect(errorText(value)).toBe(expected));

  it("the error store keeps an exception's message and any other value's plain form", () => {
    expect(plainText(new Error("x"))).toBe("x");
    expect(plainText({ message: "y" })).toBe("[object Object]");
    expect(plainText("z")).toBe("z");
  });
});

describe("scopeFromPath", () => {
  it.each([
    ["/mints", "mints"],
    ["/mints/x", "mints"],
    ["/boxes", "boxes"],
    ["/boxes/a/wallets", "wallets"],
    ["/boxes/a/wallets/b/accounts", "accounts"],
    ["/boxes/a/wallets/", "wallets"],
    ["/boxes/a/wallets/b/accounts/", "accounts"],
    ["/boxes/a/Wallets", "boxes"],
    ["/boxes/a/wallets/b", "boxes"],
    ["/boxes/a", "boxes"],
    ["/transfer", "all"],
    ["/topology", "all"],
    ["/", "all"],
  ])("%s gives %s", (path, scope) => expect(scopeFromPath(path)).toBe(scope));
});

describe("matchHotkey", () => {
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) =>
    ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods }) as KeyboardEvent;
  it.each<[string, KeyboardEvent, boolean]>([
    ["mod+r", key("r", { ctrlKey: true }), true],
    ["mod+r", key("R", { ctrlKey: true }), true],
    ["mod+r", key("r", { metaKey: true }), true],
    ["mod+r", key("R", { ctrlKey: true, shiftKey: true }), false],
    ["mod+shift+r", key("R", { ctrlKey: true, shiftKey: true }), true],
    ["mod+shift+r", key("r", { ctrlKey: true }), false],
    ["mod+r", key("r", { ctrlKey: true, altKey: true }), false],
    ["mod+r", key("r"), false],
    ["mod+,", key(",", { ctrlKey: true }), true],
    ["mod+[", key("[", { ctrlKey: true }), true],
  ])("%s against %o is %s", (spec, e, expected) => expect(matchHotkey(spec, e)).toBe(expected));

  it("treats text fields, selects and editable content as typing, not radios or buttons", () => {
    const el = (tag: string, attrs: Record<string, string> = {}, editable = false) =>
      ({
        tagName: tag.toUpperCase(),
        isContentEditable: editable,
        getAttribute: (n: string) => attrs[n] ?? null,
      }) as unknown as HTMLElement;
    expect(isTypingTarget(el("input"))).toBe(true);
    expect(isTypingTarget(el("input", { type: "password" }))).toBe(true);
    expect(isTypingTarget(el("input", { type: "radio" }))).toBe(false);
    expect(isTypingTarget(el("input", { type: "checkbox" }))).toBe(false);
    expect(isTypingTarget(el("textarea"))).toBe(true);
    expect(isTypingTarget(el("select"))).toBe(true);
    expect(isTypingTarget(el("div", {}, true))).toBe(true);
    expect(isTypingTarget(el("button"))).toBe(false);
    expect(isTypingTarget(null)).toBe(false);
  });

  it("splits a shortcut text into key caps", () => {
    expect(keyHintParts("Ctrl + Shift + X")).toEqual(["Ctrl", "Shift", "X"]);
    expect(keyHintParts(" Ctrl ++ H ")).toEqual(["Ctrl", "H"]);
  });
});

describe("syncAll", () => {
  type Cmd = "wallet_sync_all_sol_balances" | "sync_all_accounts";
  function deps(
    outcomes: Partial<Record<Cmd, { error: string; delay: number } | { delay: number }>>,
    health: { ok: boolean; url: string } | "fails" = { ok: true, url: "http://127.0.0.1:8899" },
  ) {
    const started: Cmd[] = [];
    const success = vi.fn();
    const failure = vi.fn();
    const call = (cmd: Cmd) => {
      started.push(cmd);
      const o = outcomes[cmd] ?? { delay: 0 };
      return new Promise((resolve, reject) => setTimeout(() => ("error" in o ? reject(o.error) : resolve(null)), o.delay));
    };
    const status = vi.fn(() => (health === "fails" ? Promise.reject("down") : Promise.resolve(health)));
    const unreachable = (url: string) => `Could not reach ${url}`;
    return { started, success, failure, status, deps: { call, mark: () => 0, status, unreachable, success, failure } };
  }

  it("starts both at once and lists failures wallet first, whatever finishes first", async () => {
    const d = deps({
      wallet_sync_all_sol_balances: { error: "A", delay: 20 },
      sync_all_accounts: { error: "B", delay: 1 },
    });
    const pending = syncAll("all", undefined, false, d.deps);
    expect(d.started).toEqual(["wallet_sync_all_sol_balances", "sync_all_accounts"]);
    expect(await pending).toEqual({ ok: false, errors: ["A", "B"] });
    expect(d.failure).toHaveBeenCalledWith("Sync failed: A | B");
    expect(d.success).not.toHaveBeenCalled();
  });

  it("uses the caller's texts", async () => {
    const t = (k: string) =>
      ({ "notifications.syncOk": "Token accounts synchronized", "notifications.syncError": "Account sync failed" })[k] ?? k;
    const ok = deps({});
    expect(await syncAll("all", t, false, ok.deps)).toEqual({ ok: true });
    expect(ok.success).toHaveBeenCalledWith("Token accounts synchronized");
    const bad = deps({ sync_all_accounts: { error: "B", delay: 0 } });
    await syncAll("all", t, false, bad.deps);
    expect(bad.failure).toHaveBeenCalledWith("Account sync failed: B");
  });

  it("runs only the scope's command, and silent shows nothing", async () => {
    const w = deps({});
    expect(await syncAll("wallet", undefined, true, w.deps)).toEqual({ ok: true });
    expect(w.started).toEqual(["wallet_sync_all_sol_balances"]);
    expect(w.success).not.toHaveBeenCalled();
    const a = deps({ sync_all_accounts: { error: "x", delay: 0 } });
    expect(await syncAll("account", undefined, true, a.deps)).toEqual({ ok: false, errors: ["x"] });
    expect(a.started).toEqual(["sync_all_accounts"]);
    expect(a.failure).not.toHaveBeenCalled();
    const plain = deps({});
    await syncAll(undefined, undefined, false, plain.deps);
    expect(plain.success).toHaveBeenCalledWith("Sync completed");
  });

  it("reads the endpoint's health after the commands and never calls an unreached endpoint a success", async () => {
    const cases = [
      { health: { ok: false, url: "http://127.0.0.1:9" }, silent: false, ok: false, shown: "Could not reach http://127.0.0.1:9" },
      { health: { ok: false, url: "http://127.0.0.1:9" }, silent: true, ok: false, shown: null },
      { health: { ok: true, url: "http://127.0.0.1:9" }, silent: false, ok: true, shown: "Sync completed" },
      { health: "fails" as const, silent: false, ok: true, shown: "Sync completed" },
    ];
    for (const c of cases) {
      const d = deps({ wallet_sync_all_sol_balances: { delay: 5 } }, c.health);
      const before = syncRounds.get();
      const result = await syncAll("all", undefined, c.silent, d.deps);
      expect(result.ok, JSON.stringify(c)).toBe(c.ok);
      if (!c.ok)
        expect(result).toEqual({
          ok: false,
          errors: [c.shown ?? "Could not reach http://127.0.0.1:9"],
          unreachable: "http://127.0.0.1:9",
        });
      expect(d.status).toHaveBeenCalledTimes(1);
      const shown = [...d.success.mock.calls, ...d.failure.mock.calls].map((x) => x[0]);
      expect(shown).toEqual(c.shown === null ? [] : [c.shown]);
      if (c.ok) expect(d.success).toHaveBeenCalled();
      expect(syncRounds.get()).toBe(before + 1);
    }
    // A command's own failure is reported as before, without asking for the health.
    const bad = deps({ sync_all_accounts: { error: "B", delay: 0 } }, { ok: false, url: "x" });
    await syncAll("all", undefined, false, bad.deps);
    expect(bad.status).not.toHaveBeenCalled();
    expect(bad.failure).toHaveBeenCalledWith("Sync failed: B");
  });
});

describe("error drawer copy text", () => {
  it("has four lines for a one-line message without details", () => {
    const text = errorCopyText({ title: "Error saving", message: "UNIQUE constraint failed" }, "12/15/2026, 10:00:00");
    expect(text).toBe("Title: Error saving\nTime: 12/15/2026, 10:00:00\n\nUNIQUE constraint failed");
    expect(text.split("\n")).toHaveLength(4);
  });
  it("adds the details after a blank line", () => {
    expect(errorCopyText({ title: "T", message: "M", details: "D\nE" }, "now")).toBe(
      "Title: T\nTime: now\n\nM\n\nDetails:\nD\nE",
    );
  });
});

describe("formatDateTime", () => {
  it("returns a text that is no valid time unchanged", () => {
    expect(formatDateTime("en", "not a time")).toBe("not a time");
  });
  it("formats with two-digit parts in the language's order", () => {
    const iso = "2026-03-04T05:06:07.000Z";
    const en = formatDateTime("en", iso);
    const de = formatDateTime("de", iso);
    expect(en).toMatch(/^03\/04\/2026, \d\d:06:07( [AP]M)?$/);
    expect(de).toMatch(/^04\.03\.2026, \d\d:06:07$/);
  });
  it("falls back to English for a code the platform refuses", () => {
    expect(formatDateTime("not_a_code!!", "2026-03-04T05:06:07.000Z")).toMatch(/2026/);
  });
});
