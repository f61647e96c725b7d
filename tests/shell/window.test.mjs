// The real program in its window under Xvfb, driven through WebKitWebDriver as a person's page
// would drive it: the bridge to the real command table, events, refusals, and closing.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { RECORD_EXIT, newSession, startDriver, startXvfb, waitUntil, webProcesses } from "../window/webdriver.mjs";

const binary = process.env.HALVEK_BINARY;
const pageBinary = process.env.HALVEK_PAGE_BINARY;
const shots = process.env.HALVEK_SHOTS;
assert.ok(binary && pageBinary, "HALVEK_BINARY and HALVEK_PAGE_BINARY must name the automation builds");

// Runs an async page function in the app's page; resolves {ok} or {err} as the page saw it.
const inPage = (session, fn, ...args) =>
  session.run(
    `const done = arguments[arguments.length - 1];
     (${fn})(...Array.from(arguments).slice(0, -1)).then((ok) => done({ ok }), (e) => done({ err: String(e) }));`,
    ...args,
  );
const invoke = (session, cmd, args) =>
  inPage(session, (cmd, args) => window.__HALVEK__.invoke(cmd, args), cmd, args ?? {});

// The reply never comes and the driver may see the page go away: the process ends first.
const closeWindow = (session) =>
  session.run(`window.__HALVEK__.invoke("plugin:window|close"); arguments[0](null);`).catch(() => {});

let xvfb;
before(async () => {
  xvfb = await startXvfb();
});
after(() => xvfb?.stop());

test("automation is refused unless the program is started with --automation", async () => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  try {
    const s = await newSession(driver, RECORD_EXIT, [], 10000);
    assert.ok(s.error, "a session without --automation must not start");
    assert.ok(driver.programStarted(), "the program itself ran");
  } finally {
    driver.stop();
  }
});

test("the real program: bridge, table, events, refusals, close", async (t) => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary });
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  assert.ifError(s.error);
  try {
    assert.equal(s.capabilities.browserName, "Halvek");
    assert.equal(s.capabilities.browserVersion, "2026.1.13");
    assert.equal(await s.get("/url"), "halvek://localhost/");

    await t.test("the page sees a real language under the C locale", async () => {
      const r = await inPage(s, async () => [navigator.language, new Intl.NumberFormat("en-US").format(1234.5)]);
      assert.deepEqual(r, { ok: ["en-US", "1,234.5"] });
    });

    let gpu = false;
    try {
      gpu = readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
    } catch {
      // no /dev/dri: no GPU to draw with
    }
    const software =
      !gpu ||
      /^(1|true|y|yes)$/i.test(process.env.LIBGL_ALWAYS_SOFTWARE ?? "") ||
      /^(llvmpipe|softpipe|swr)$/i.test(process.env.GALLIUM_DRIVER ?? "");

    await t.test("without a GPU the page is told so, and the login page keeps its plain background", async () => {
      // The background would start after the card's first paint; a few frames later there is none.
      const r = await inPage(s, async () => {
        while (!document.querySelector('[data-testid="login-card"]')) await new Promise((r) => setTimeout(r, 50));
        for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
        return [window.__HALVEK__.softwareRendering, !!document.querySelector("canvas")];
      });
      assert.equal(r.ok?.[0], software, JSON.stringify(r));
      if (software) assert.equal(r.ok[1], false, "no fluid canvas when drawn in software");
    });

    await t.test("command round trips through the real table", async () => {
      assert.deepEqual(await invoke(s, "logout"), { ok: null });
      assert.deepEqual(await invoke(s, "config_get"), {
        err: "invalid args `key` for command `config_get`: command config_get missing required key key",
      });
      assert.deepEqual(await invoke(s, "no_such_command"), { err: "Command no_such_command not found" });
      assert.deepEqual(await invoke(s, "Logout"), { err: "Command Logout not found" });
      assert.deepEqual(await invoke(s, "plugin:app|version"), { ok: "2026.1.13" });
      assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });
    });

    await t.test("a command's progress events arrive before its answer", async () => {
      const r = await inPage(s, async () => {
        const seen = [];
        const unlisten = await window.__HALVEK__.listen("mint-create-progress", (m) => seen.push(`event ${m.payload}`));
        await window.__HALVEK__
          .invoke("mint_create_onchain", { input: { base58_secret: "not-a-key", decimals: 0 } })
          .then(() => seen.push("answer ok"), () => seen.push("answer err"));
        unlisten();
        return seen;
      });
      assert.deepEqual(r.ok?.slice(0, 1), ["event starting"]);
      assert.equal(r.ok?.at(-1), "answer err");
    });

    await t.test("halvek:refresh emitted by the page loops back to its listeners", async () => {
      const r = await inPage(s, async () => {
        const seen = [];
        await window.__HALVEK__.listen("halvek:refresh", (m) => seen.push(["first", m.event, m.payload]));
        await window.__HALVEK__.listen("halvek:refresh", (m) => seen.push(["second", m.payload]));
        await window.__HALVEK__.emit("halvek:refresh", { scope: "wallets" });
        seen.push("emitted");
        return seen;
      });
      assert.deepEqual(r.ok, [["first", "halvek:refresh", { scope: "wallets" }], ["second", { scope: "wallets" }], "emitted"]);
    });

    await t.test("plug-in commands outside the capability set are refused", async () => {
      for (const cmd of ["plugin:window|set_title", "plugin:fs|mkdir", "plugin:fs|read_dir", "plugin:process|exit"])
        assert.deepEqual(await invoke(s, cmd, { title: "x", path: "/tmp" }), {
          err: `${cmd} not allowed by the capability set`,
        });
    });

    await t.test("a message without this run's token is refused", async () => {
      const r = await inPage(s, async () =>
        window.webkit.messageHandlers.halvek
          .postMessage(JSON.stringify({ cmd: "wallet_get_vault", args: { id: "x" }, token: "guess" }))
          .catch((e) => e.message),
      );
      assert.deepEqual(JSON.parse(r.ok), {
        err: "invocation refused: the bridge answers only the application's own page",
      });
    });

    await t.test("navigation and new windows to other origins are refused", async () => {
      const r = await inPage(s, async () => {
        const opened = window.open("https://example.com/");
        location.href = "https://example.com/";
        await new Promise((res) => setTimeout(res, 1000));
        return { opened: opened === null, href: location.href };
      });
      assert.deepEqual(r.ok, { opened: true, href: "halvek://localhost/" });
      assert.equal((await s.get("/window/handles")).length, 1);
      assert.equal(await s.get("/url"), "halvek://localhost/");
    });

    if (shots) {
      mkdirSync(shots, { recursive: true });
      writeFileSync(join(shots, "shell-window.png"), Buffer.from(await s.get("/screenshot"), "base64"));
    }

    await t.test(
      "drawn in software, the focused key field's caret shows steadily, also past the toolkit's blink timeout",
      { skip: !software && "where a GPU draws, the caret blinks" },
      async () => {
        const field = await inPage(s, async () => {
          const e = document.activeElement;
          if (!e?.matches('input[type="password"]')) return null;
          const r = e.getBoundingClientRect();
          return { x: Math.round(r.left), y: Math.round(r.top), height: Math.round(r.height) };
        });
        assert.ok(field.ok, `the key field has the focus: ${JSON.stringify(field)}`);
        const win = await s.get("/window/rect");
        // Dark pixels in the field's left padding, inside its border, as the screen shows them.
        const { x, y, height } = field.ok;
        const crop = `24x${height - 8}+${win.x + x + 4}+${win.y + y + 4}`;
        const caret = () => {
          const gray = execFileSync("import", ["-display", xvfb.display, "-window", "root", "-crop", crop, "-depth", "8", "gray:-"]);
          return gray.filter((v) => v < 80).length;
        };
        assert.ok(await waitUntil(() => caret() > 0), "the caret shows");
        // GTK's fields stop blinking after gtk-cursor-blink-timeout (10 s by default); the engine's
        // caret once stayed hidden from there on. A blinking caret is caught too: samples come
        // faster than its half period.
        let samples = 0;
        let hidden = 0;
        for (const end = Date.now() + 12000; Date.now() < end; samples++) {
          const started = Date.now();
          if (caret() === 0) hidden++;
          await sleep(Math.max(0, 250 - (Date.now() - started)));
        }
        assert.equal(hidden, 0, `the caret was hidden in ${hidden} of ${samples} looks at the screen`);
      },
    );

    await t.test("closing the window ends the process with status 0", async () => {
      await closeWindow(s);
      assert.equal(await driver.exitStatus(), 0);
    });
  } finally {
    await s.end();
    driver.stop();
  }
});

test("the interface is loaded again when its web process dies", async () => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary }, { keepStderr: true });
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  assert.ifError(s.error);
  try {
    assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });
    const program = Number(readFileSync(`${driver.exitFile}.pid`, "utf8").trim());
    const [web] = webProcesses(program);
    assert.ok(web, "the page has a web process");
    // The driver drops its session with the page; the program must not drop the interface.
    process.kill(web, "SIGKILL");
    const next = await waitUntil(() => webProcesses(program).find((p) => p !== web));
    assert.ok(next, "a new web process serves the page");
    assert.ok(await waitUntil(() => driver.stderr().includes("the interface's web process crashed; loading the interface again")));
    await sleep(2000);
    assert.ok(webProcesses(program).includes(next), "the new page keeps running");
    assert.equal(readFileSync(`${driver.exitFile}.pid`, "utf8").trim(), String(program));
    assert.equal(await driver.exitStatus(0), null, "the program is still running");
  } finally {
    await s.end();
    driver.stop();
  }
});

test("the page runs in the engine's sandbox: namespaces of its own and a system-call filter", async () => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: binary }, { keepStderr: true });
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  assert.ifError(s.error);
  try {
    // The asset scheme and the bridge work from inside it.
    assert.equal(await s.get("/url"), "halvek://localhost/");
    assert.deepEqual(await invoke(s, "plugin:app|name"), { ok: "Halvek" });
    const program = Number(readFileSync(`${driver.exitFile}.pid`, "utf8").trim());
    const [web] = webProcesses(program);
    assert.ok(web, "the page has a web process");
    const ns = (pid, name) => readlinkSync(`/proc/${pid}/ns/${name}`);
    for (const name of ["pid", "mnt", "uts"])
      assert.notEqual(ns(web, name), ns(program, name), `the web process has a ${name} namespace of its own`);
    assert.match(readFileSync(`/proc/${web}/status`, "utf8"), /^Seccomp:\s+2$/m, "the web process runs under a filter");
    assert.doesNotMatch(driver.stderr(), /without its sandbox/);
    await closeWindow(s);
    assert.equal(await driver.exitStatus(), 0);
  } finally {
    await s.end();
    driver.stop();
  }
});

test("a frame of another origin gets nothing from the bridge", async (t) => {
  const driver = await startDriver(xvfb.display, { HALVEK_UNDER_TEST: pageBinary, LANG: "de_AT.UTF-8" });
  const s = await newSession(driver, RECORD_EXIT, ["--automation"]);
  assert.ifError(s.error);
  try {
    let result = null;
    for (let i = 0; i < 100 && result === null; i++) {
      result = (await inPage(s, async () => window.foreignResult)).ok;
      if (result === null) await sleep(50);
    }
    t.diagnostic(`foreign frame: ${JSON.stringify(result)}`);
    assert.equal(result?.ownBridge, "undefined", "the bridge script is injected into the top frame only");
    assert.equal(result?.parentBridge, "blocked");
    if (result?.handler) {
      assert.deepEqual(JSON.parse(result.reply), {
        err: "invocation refused: the bridge answers only the application's own page",
      });
    }
    // The desktop's language reaches the page.
    assert.match((await inPage(s, async () => document.getElementById("lang").textContent)).ok, /^de-AT /);
    await closeWindow(s);
    assert.equal(await driver.exitStatus(), 0);
  } finally {
    await s.end();
    driver.stop();
  }
});
