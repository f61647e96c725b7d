// The real window: the halvek binary (automation build) under Xvfb, driven through WebKitWebDriver.
// A new user creates a database, unseals it, reaches the signed-in shell, creates a box and derives
// wallets. The native save dialog is answered with xdotool, as a user would type a path.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { Session, button, freeDisplay, freePort, run, sleep, start } from "./webdriver.mjs";

const BINARY = process.env.HALVEK_BINARY;
const SHOTS = resolve(process.env.HALVEK_UI_SHOTS ?? "../tests/artifacts/ui");
const KEY = "Str0ng!pass#2026";

test("a new user creates a database, unseals it and works with boxes and wallets", { skip: !BINARY && "HALVEK_BINARY not set" }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "halvek-window-"));
  const work = join(home, "work");
  mkdirSync(work, { recursive: true });
  mkdirSync(SHOTS, { recursive: true });
  const display = freeDisplay();
  const env = {
    PATH: process.env.PATH,
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: join(home, "cache"),
    XDG_RUNTIME_DIR: home,
    DISPLAY: `:${display}`,
    LANG: "en_US.UTF-8",
    NO_AT_BRIDGE: "1",
    GTK_USE_PORTAL: "0",
  };
  const xvfb = start("Xvfb", [`:${display}`, "-screen", "0", "1280x800x24", "-nolisten", "tcp"], env);
  const port = await freePort();
  await sleep(500);
  const driver = start("WebKitWebDriver", [`--port=${port}`], env);
  let session;
  t.after(async () => {
    await session?.close();
    await driver.stop();
    await xvfb.stop();
    rmSync(home, { recursive: true, force: true });
  });
  const shot = async (name) => writeFileSync(join(SHOTS, `${name}.png`), Buffer.from(await session.screenshot(), "base64"));

  session = await Session.create(`http://127.0.0.1:${port}`, {
    alwaysMatch: { "webkitgtk:browserOptions": { binary: resolve(BINARY), args: ["--automation"] } },
  });

  // The login page of the real window.
  await session.find(`//*[@data-testid="login-card"]`, 30000);
  await session.waitText("none selected");
  await shot("window-login");

  // Create: the key, then the native save dialog answered with a path in the scratch folder.
  const dbPath = join(work, "wallet.db");
  await session.click(button("Create new DB"));
  await session.type(`//input[@type="password"]`, KEY);
  await session.click(button("Create"));
  await answerSaveDialog(env, dbPath);
  // Back in login mode with the new path shown (the success notice itself is short-lived).
  await session.waitText(dbPath, 30000);
  await session.find(button("Login"), 30000);
  assert.ok(existsSync(dbPath), "the database file exists");

  // Keep the core's network work off the internet: point the new database at a closed loopback port
  // (config_set stores the value as JSON text, so the session's URL is not even a usable address).
  const prep = await session.asyncScript(async (key) => {
    const h = window.__HALVEK__;
    await h.invoke("unseal_database_with_encryption_key", { encryptionKey: key });
    await h.invoke("config_set", { key: "rpc_url", value: "http://127.0.0.1:9" });
    await h.invoke("logout", {});
    return true;
  }, KEY);
  assert.deepEqual(prep, { ok: true });

  // Unseal through the page and reach the signed-in shell.
  await shot("window-created");
  await session.type(`//input[@type="password"]`, KEY + "\uE007");
  await session.find(button("Logout"), 30000);
  await session.waitText("Cluster:");
  await sleep(800);
  await shot("window-shell");

  // A box, its phrase, and two derived wallets.
  await session.go("/boxes");
  await session.find(button("Create new box"));
  await session.click(button("Create new box"));
  await session.type(`//*[@role="dialog"]//input`, "Everyday");
  await session.click(`//*[@role="dialog"]${button("Create")}`);
  await session.find(`//*[@data-testid="box-card"]//h5[normalize-space(.)="Everyday"]`, 30000);
  await session.click(`//*[@data-testid="box-card"]${button("Recovery")}`);
  const words = await waitFor(async () => {
    const n = await session.script(() => document.querySelectorAll('[data-testid="seed-words"] tr').length);
    return n === 12 ? n : null;
  });
  assert.equal(words, 12);
  const phrase = await session.script(() =>
    [...document.querySelectorAll('[data-testid="seed-words"] tr td:last-child')].map((td) => td.textContent).join(" "),
  );
  await sleep(1500);
  await shot("window-seed");
  await session.cmd("POST", "/actions", { actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
  await sleep(600);
  await session.click(`//*[@data-testid="box-card"]${button("Wallets")}`);
  await session.waitText("Wallets for box (Everyday)");
  for (const [title, scheme] of [["Solana one", null], ["EVM one", "Ethereum / Arbitrum (secp256k1, Hyperliquid)"]]) {
    await session.click(button("Create wallet"));
    await session.type(`//*[@role="dialog"]//input[not(@type="radio") and not(@readonly)]`, title);
    if (scheme) {
      await session.click(`//*[@role="dialog"]//input[@readonly]`);
      await session.click(`//*[@role="option" and normalize-space(.)=${JSON.stringify(scheme)}]`);
    }
    await session.click(`//*[@role="dialog"]${button("Create")}`);
    await session.find(`//*[@data-testid="wallet-card"]//h5[normalize-space(.)=${JSON.stringify(title)}]`, 20000);
    await sleep(600);
  }
  const cards = await session.script(() =>
    [...document.querySelectorAll('[data-testid="wallet-card"]')].map((c) => [c.querySelector("h5").textContent, c.querySelector('[data-testid="wallet-pubkey"]').textContent]),
  );
  assert.equal(cards.length, 2);
  assert.match(cards.find(([n]) => n === "EVM one")[1], /^0x[0-9a-f]{40}$/);
  assert.match(cards.find(([n]) => n === "Solana one")[1], /^[1-9A-HJ-NP-Za-km-z]{32,44}$/);
  await sleep(1500);
  await shot("window-wallets");

  // Recovery against the local Solana VM: fund the box's first Solana account, then recover the
  // phrase into a new box, which must find exactly that account.
  if (!existsSync(PEER)) {
    t.diagnostic("the local VM peer is not installed; recovery not run");
    return;
  }
  const vm = await startVm();
  t.after(() => vm.stop());
  const solana = cards.find(([n]) => n === "Solana one")[1];
  await vm.rpc("test_airdrop", [solana, 2_500_000_000]);
  const moved = await session.asyncScript((url) => window.__HALVEK__.invoke("set_rpc_url_cmd", { url }), vm.url);
  assert.deepEqual(moved, { ok: null });
  // The cards fetch their balance when shown: leave the page and come back.
  await session.go("/");
  await session.go("/boxes");
  await session.click(`//*[@data-testid="box-card"]${button("Wallets")}`);
  await waitFor(async () => {
    const text = await session.script(() =>
      [...document.querySelectorAll('[data-testid="wallet-card"]')].map((c) => c.innerText).join("|"),
    );
    return /2\.500000000\s*SOL/.test(text) ? text : null;
  });

  await session.go("/recover-seed");
  await session.type(`//input[@id=//label[starts-with(normalize-space(.), "Box title")]/@for]`, "Recovered");
  await session.type(`//textarea[@placeholder="Enter your 12 or 24 word seed phrase"]`, phrase);
  await session.click(button("Next step"));
  await session.waitText("Box created", 60000);
  const result = await session.script(() => document.querySelector('[data-testid="recover-result"]').innerText);
  assert.match(result, /Imported wallets:\s*1/);
  await shot("window-recovered");
  await session.click(button("Next step"));
  await session.click(button("Yes, open box"));
  await session.waitText("Wallets for box (Recovered)");
  await session.find(`//*[@data-testid="wallet-card"]//h5[normalize-space(.)="Recovered 1"]`, 20000);
  const recovered = await session.script(() => document.querySelector('[data-testid="wallet-pubkey"]').textContent);
  assert.equal(recovered, solana);
  await sleep(1500);
  await shot("window-recovered-wallets");
});

const PEER = resolve("../tests/peers/rpc-front.mjs");

/** Starts the JSON-RPC front of the local Solana VM on a loopback port. */
async function startVm() {
  const child = spawn(process.execPath, [PEER], { cwd: resolve("../tests/peers"), stdio: ["pipe", "pipe", "inherit"] });
  const port = await new Promise((ok, fail) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const m = /PORT=(\d+)/.exec(out);
      if (m) ok(Number(m[1]));
    });
    child.once("exit", () => fail(new Error("the VM peer ended early")));
  });
  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    async rpc(method, params) {
      const r = await fetch(url, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ jsonrpc: "2.0", id: 1, method, params }),
      });
      const body = await r.json();
      if (body.error) throw new Error(JSON.stringify(body.error));
      return body.result;
    },
    stop: () =>
      new Promise((done) => {
        if (child.exitCode !== null) return done();
        child.once("exit", done);
        child.stdin.end();
        setTimeout(() => child.kill("SIGKILL"), 3000).unref();
      }),
  };
}

async function waitFor(fn, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await fn().catch(() => null);
    if (v !== null && v !== undefined) return v;
    if (Date.now() > end) throw new Error("timed out");
    await sleep(250);
  }
}

/** Types the path into the file chooser that the save dialog brings up, and accepts it. */
async function answerSaveDialog(env, path) {
  const opts = { env };
  const end = Date.now() + 20000;
  let win = "";
  while (!win) {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--class", "halvek"], opts).catch(() => ({ stdout: "" }));
    const ids = stdout.trim().split("\n").filter(Boolean);
    // The main window comes first; the chooser is the newest visible window.
    if (ids.length > 1) win = ids[ids.length - 1];
    else if (Date.now() > end) throw new Error("no save dialog appeared");
    else await sleep(300);
  }
  await sleep(500);
  await run("xdotool", ["windowfocus", "--sync", win], opts).catch(() => undefined);
  await run("xdotool", ["key", "--window", win, "ctrl+a"], opts);
  await run("xdotool", ["type", "--window", win, "--delay", "20", path], opts);
  await run("xdotool", ["key", "--window", win, "Return"], opts);
}
