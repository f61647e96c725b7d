// The harness when the program under test dies: the test fails at once with how it ended,
// instead of waiting out its deadlines, and the test file ends.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { ProgramEnded, RECORD_EXIT, newSession, patient, startDriver, startXvfb } from "./webdriver.mjs";
import { skipWithoutBinary, startWindow, windowProcesses } from "./support.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.HALVEK_BINARY;

// Well under every deadline the harness waits out (a session's start, a script, a lookup).
const PROMPT = patient(10000);

async function settledWithin(promise, ms) {
  let timer;
  const late = new Promise((done) => (timer = setTimeout(() => done({ late: true }), ms)));
  try {
    return await Promise.race([promise.then((value) => ({ value }), (error) => ({ error })), late]);
  } finally {
    clearTimeout(timer);
  }
}

let xvfb;
before(async () => {
  xvfb = await startXvfb("1280x800x24");
});
after(() => xvfb?.stop());

const driven = [
  {
    name: "the program dies before its session starts",
    program: join(here, "fixtures/traps.sh"),
    async end() {},
    call: (_s, session) => Promise.resolve(session),
    want: (r) => assert.match(r.value?.error?.ended ?? JSON.stringify(r), /ended with status 133 \(SIGTRAP\)/),
  },
  {
    name: "the program dies under its session",
    program: binary,
    async end(driver) {
      process.kill(Number(readFileSync(`${driver.exitFile}.pid`, "utf8")), "SIGTRAP");
    },
    call: (s) => s.run("const done = arguments[0]; setTimeout(() => done(1), 600000);"),
    want: (r) => {
      assert.ok(r.error instanceof ProgramEnded, String(r.error ?? JSON.stringify(r)));
      assert.match(r.error.message, /ended with status 133 \(SIGTRAP\)/);
    },
  },
];

for (const c of driven)
  test(`driven through the driver: ${c.name}`, skipWithoutBinary, async () => {
    const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: c.program });
    try {
      const session = newSession(driver, RECORD_EXIT, ["--automation"]);
      const started = c.program === binary ? await session : null;
      if (started) assert.ifError(started.error);
      await c.end(driver);
      c.want(await settledWithin(c.call(started, session), PROMPT));
    } finally {
      driver.stop();
    }
  });

test("a window's session: the program dies", skipWithoutBinary, async (t) => {
  const w = await startWindow(t);
  const { program } = await windowProcesses(w.driver.pid);
  process.kill(program, "SIGTRAP");
  const r = await settledWithin(w.session.find("//*[@data-testid='never-there']"), PROMPT);
  assert.ok(r.error instanceof ProgramEnded, String(r.error ?? JSON.stringify(r)));
  assert.match(r.error.message, new RegExp(`ended \\(pid ${program}\\)`));
});

test("a test file whose test fails before its cleanup still ends", async () => {
  const child = spawn(process.execPath, ["--test", join(here, "fixtures/leaves-driver.mjs")], {
    // Its own test run, not a part of this one.
    env: { ...Object.fromEntries(Object.entries(process.env).filter(([k]) => k !== "NODE_TEST_CONTEXT")), DISPLAY: xvfb.display },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  const ended = new Promise((done) => child.once("exit", (code) => done(code)));
  const r = await settledWithin(ended, patient(30000));
  child.kill("SIGKILL");
  assert.equal(r.value, 1, `the file ended with its failure: ${JSON.stringify(r)}`);
  assert.match(out, /failed before its cleanup/);
});
