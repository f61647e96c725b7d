// A build without the automation option refuses WebDriver even when asked with --automation.
import { test } from "node:test";
import assert from "node:assert/strict";
import { RECORD_EXIT, newSession, startDriver, startXvfb } from "../window/webdriver.mjs";

test("automation is refused by a build without the option", async () => {
  const xvfb = await startXvfb("1280x800x24");
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: process.env.HALVEK_BINARY });
  try {
    const s = await newSession(driver, RECORD_EXIT, ["--automation"], 10000);
    assert.ok(s.error, "the session must not start");
    assert.ok(driver.programStarted(), "the program itself ran");
  } finally {
    driver.stop();
    xvfb.stop();
  }
});
