// No connection leaves the web view: a click on a link to an outside site, a scripted navigation
// and a new window are refused without any connection to that host. A listener on loopback,
// named "localhost" (the engine connects early to a named host), stands in for the outside host.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { setTimeout as sleep } from "node:timers/promises";
import { RECORD_EXIT, closeWindow, inPage, newSession, startDriver, startXvfb } from "../window/webdriver.mjs";
import { startListener } from "./peers.mjs";

const binary = process.env.HALVEK_BINARY;
assert.ok(binary, "HALVEK_BINARY must name the automation build");
// Long past the moment an early connection is made (within milliseconds of the click).
const QUIET_MS = 3000;

let xvfb;
before(async () => {
  xvfb = await startXvfb("1280x800x24");
});
after(() => xvfb?.stop());

test("outside navigation opens no connection", async (t) => {
  const outside = await startListener("127.0.0.1");
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  try {
    assert.ifError(s.error);
    const xdotool = (...args) => execFileSync("xdotool", args, { env: { ...process.env, DISPLAY: xvfb.display }, encoding: "utf8" });
    const windowId = xdotool("search", "--name", "^Halvek$").trim().split("\n")[0];
    // The listener answers anyone else: a connection would be seen.
    const { connect } = await import("node:net");
    await new Promise((resolve, reject) => connect(outside.port, outside.host, resolve).on("error", reject));
    assert.equal(outside.connections(), 1);

    const cases = [
      ["a click on a link", "https", "click"],
      ["a click on a plain http link", "http", "click"],
      ["a scripted navigation", "https", "assign"],
      ["a new window", "https", "open"],
    ];
    for (const [what, scheme, how] of cases) {
      await t.test(what, async () => {
        const before = outside.connections();
        const url = `${scheme}://localhost:${outside.port}/`;
        const placed = await inPage(
          s,
          async (url, how) => {
            const a = document.createElement("a");
            a.id = "outside-link";
            a.href = url;
            a.textContent = "outside";
            a.style = "position:fixed;top:0;left:0;width:400px;height:200px;z-index:99999;background:#c00";
            document.getElementById("outside-link")?.remove();
            document.body.append(a);
            if (how === "assign") location.assign(url);
            if (how === "open") window.open(url);
            return true;
          },
          url,
          how,
        );
        assert.deepEqual(placed, { ok: true });
        // A click from the X server, as a person makes it (the driver's own click takes
        // another path through the engine).
        if (how === "click") xdotool("mousemove", "--window", windowId, "60", "60", "click", "--repeat", "2", "--delay", "300", "1");
        await sleep(QUIET_MS);
        assert.equal(await s.get("/url"), "halvek://localhost/");
        assert.equal(outside.connections(), before, `${url} was connected to`);
      });
    }
    await closeWindow(s);
    assert.equal(await driver.exitStatus(), 0);
  } finally {
    outside.stop();
    await s.end?.();
    driver.stop();
  }
});
