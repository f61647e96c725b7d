// One window per data directory: a second start brings the running window forward and ends.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { join } from "node:path";
import { RECORD_EXIT, closeWindow, invoke, newSession, startDriver, startXvfb, waitUntil } from "../window/webdriver.mjs";

const binary = process.env.HALVEK_BINARY;
assert.ok(binary, "HALVEK_BINARY must name the automation build");

let xvfb;
before(async () => {
  xvfb = await startXvfb("1280x800x24");
});
after(() => xvfb?.stop());

// Named top-level windows, topmost first, as xwininfo lists the X server's stacking order.
function stacking(display) {
  const out = execFileSync("xwininfo", ["-root", "-children"], { env: { ...process.env, DISPLAY: display }, encoding: "utf8" });
  return out
    .split("\n")
    .map((l) => /^\s+0x[0-9a-f]+ "([^"]*)"/.exec(l)?.[1])
    .filter((name) => name !== undefined);
}
const above = (display, upper, lower) => {
  const order = stacking(display);
  return order.includes(upper) && order.includes(lower) && order.indexOf(upper) < order.indexOf(lower);
};

function runProgram(env) {
  return new Promise((resolve) => {
    const child = spawn(binary, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    child.on("exit", (code, signal) => resolve({ code, signal, stderr }));
  });
}

test("a second start brings the first window forward and exits 0", async (t) => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
    XDG_DATA_HOME: join(driver.home, "data"),
    XDG_CACHE_HOME: join(driver.home, "cache"),
    XDG_CONFIG_HOME: join(driver.home, "config"),
  };
  let cover;
  try {
    const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
    assert.ifError(s.error);
    assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });

    // Another program's window covers ours.
    cover = spawn("xlogo", ["-geometry", "400x400+0+0"], { env, stdio: "ignore" });
    assert.ok(await waitUntil(() => above(xvfb.display, "xlogo", "Halvek")), `stacking: ${stacking(xvfb.display)}`);

    const second = await runProgram(env);
    assert.deepEqual(second, { code: 0, signal: null, stderr: "Halvek is already running: its window was brought forward\n" });
    assert.ok(await waitUntil(() => above(xvfb.display, "Halvek", "xlogo")), `stacking: ${stacking(xvfb.display)}`);

    // The first window goes on as before.
    assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });
    await closeWindow(s);
    assert.equal(await driver.exitStatus(), 0);
    await s.end();

    await t.test("once it has ended, the next start opens its own window", async () => {
      const again = await newSession(driver, RECORD_EXIT, ["--automation"]);
      assert.ifError(again.error);
      try {
        assert.deepEqual(await invoke(again, "plugin:app|name"), { ok: "Halvek" });
      } finally {
        await again.end();
      }
    });
  } finally {
    cover?.kill();
    driver.stop();
  }
});
