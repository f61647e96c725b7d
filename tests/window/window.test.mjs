// The real window: the halvek binary (automation build) under Xvfb, driven through WebKitWebDriver.
// A new user creates a database, unseals it, reaches the signed-in shell, creates a box, derives
// wallets, imports one with a known secret and reads the secrets back; nothing the program or its
// web process writes holds any of those secrets. The native save dialog is answered with xdotool.
import { test } from "node:test";
import assert from "node:assert/strict";
import { generateKeyPairSync, pbkdf2Sync } from "node:crypto";
import { existsSync, readFileSync, readdirSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { button, sleep } from "./webdriver.mjs";
import { answerSaveDialog, skipWithoutBinary, startVm, startWindow, vmInstalled, waitFor, windowProcesses } from "./support.mjs";

const KEY = "Str0ng!pass#2026";

const B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
function base58(bytes) {
  let n = 0n;
  for (const b of bytes) n = n * 256n + BigInt(b);
  let out = "";
  while (n > 0n) {
    out = B58[Number(n % 58n)] + out;
    n /= 58n;
  }
  for (const b of bytes) {
    if (b !== 0) break;
    out = "1" + out;
  }
  return out;
}
function unbase58(text) {
  let n = 0n;
  for (const c of text) n = n * 58n + BigInt(B58.indexOf(c));
  const out = [];
  while (n > 0n) {
    out.unshift(Number(n % 256n));
    n /= 256n;
  }
  for (const c of text) {
    if (c !== "1") break;
    out.unshift(0);
  }
  return Buffer.from(out);
}

/** Every form a secret could be written in: its bytes, hex in both cases, base58, base64. */
function forms(name, bytes) {
  return [
    [name, bytes],
    [`${name} (hex)`, Buffer.from(bytes.toString("hex"))],
    [`${name} (HEX)`, Buffer.from(bytes.toString("hex").toUpperCase())],
    [`${name} (base58)`, Buffer.from(base58(bytes))],
    [`${name} (base64)`, Buffer.from(bytes.toString("base64"))],
  ];
}
/** A base58 keypair: the text, its 64 bytes and its 32-byte seed in every form. */
const keypairForms = (name, text) => [
  ...forms(name, Buffer.from(text)),
  ...forms(`${name} bytes`, unbase58(text)),
  ...forms(`${name} seed`, unbase58(text).subarray(0, 32)),
];
/** A phrase: its text and the seed it stands for. */
const phraseForms = (name, phrase) => [
  ...forms(name, Buffer.from(phrase)),
  ...forms(`${name} seed`, pbkdf2Sync(phrase.normalize("NFKD"), "mnemonic", 2048, 64, "sha512")),
];

/**
 * Clicks; a loaded engine can answer "unknown error" whether or not the click landed, so then
 * waits for `landed` (an XPath) and clicks again only when it did not appear.
 */
async function clickUntil(session, xpath, landed) {
  for (let attempt = 0; ; attempt++) {
    try {
      await session.click(xpath);
    } catch (e) {
      if (!/unknown error/.test(String(e)) || attempt >= 2) throw e;
    }
    try {
      return await session.find(landed, 20000);
    } catch (e) {
      if (attempt >= 2) throw e;
    }
  }
}

function filesUnder(dir) {
  const out = [];
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) out.push(...filesUnder(p));
    else if (e.isFile()) out.push(p);
  }
  return out;
}

/**
 * Searches all the window program and its web process wrote (stdout and stderr, which they share
 * with the driver, and every file in the scratch home: settings, caches, temporary files, the
 * database) for every form of every secret.
 */
function expectNoSecretWritten({ output, home }, secrets) {
  const written = [["stdout and stderr", output()]];
  for (const f of filesUnder(home)) {
    try {
      written.push([f, readFileSync(f)]);
    } catch {
      // Removed meanwhile.
    }
  }
  const hits = [];
  for (const [name, form] of secrets)
    for (const [where, bytes] of written) if (bytes.indexOf(form) !== -1) hits.push(`${name} in ${where}`);
  assert.deepEqual(hits, [], "secrets written out");
  return written.length;
}

test("a new user creates a database, unseals it and works with boxes and wallets", skipWithoutBinary, async (t) => {
  const win = await startWindow(t, { keepOutput: true });
  const { session, env, work, shot } = win;
  // The program and its web process write to the driver's stdout and stderr, which are kept.
  const { program, web } = await windowProcesses(win.driver.pid);
  for (const fd of [1, 2])
    for (const pid of [program, web])
      assert.equal(readlinkSync(`/proc/${pid}/fd/${fd}`), readlinkSync(`/proc/${win.driver.pid}/fd/${fd}`), `fd ${fd} of ${pid}`);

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

  // A wallet imported with a known secret, then the secret of each Solana wallet read back.
  const { privateKey, publicKey } = generateKeyPairSync("ed25519");
  const seed = Buffer.from(privateKey.export({ format: "jwk" }).d, "base64url");
  const pub = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const imported = base58(Buffer.concat([seed, pub]));
  const secretField = `//*[@role="dialog"]//textarea[@id=//label[starts-with(normalize-space(.), "Secret key (base58)")]/@for]`;
  await clickUntil(session, button("Create wallet"), `//*[@role="dialog"]//input[not(@type="radio") and not(@readonly)]`);
  await session.type(`//*[@role="dialog"]//input[not(@type="radio") and not(@readonly)]`, "Imported one");
  await clickUntil(session, `//*[@role="dialog"]//label[normalize-space(.)="Import with secret key"]`, secretField);
  await session.type(secretField, imported);
  await clickUntil(session, `//*[@role="dialog"]${button("Create")}`, `//*[@data-testid="wallet-card"]//h5[normalize-space(.)="Imported one"]`);
  const importedCard = `//*[@data-testid="wallet-card"][.//h5[normalize-space(.)="Imported one"]]`;
  assert.equal(await session.script((xp) => document.evaluate(xp, document, null, XPathResult.STRING_TYPE, null).stringValue,
    `${importedCard}//*[@data-testid="wallet-pubkey"]`), base58(pub));
  const shown = {};
  for (const title of ["Imported one", "Solana one"]) {
    await sleep(600);
    await clickUntil(
      session,
      `//*[@data-testid="wallet-card"][.//h5[normalize-space(.)=${JSON.stringify(title)}]]${button("Secret key")}`,
      `//*[@data-testid="wallet-secret-dialog"]`,
    );
    shown[title] = await waitFor(() =>
      session.script(() => document.querySelector('[data-testid="wallet-secret-dialog"] textarea')?.value || null),
    );
    await session.cmd("POST", "/actions", { actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
    await waitFor(() => session.script(() => (document.querySelector('[data-testid="wallet-secret-dialog"]') ? null : true)));
  }
  assert.equal(shown["Imported one"], imported);
  const secrets = [
    ...forms("database key", Buffer.from(KEY)),
    ...phraseForms("box phrase", phrase),
    ...keypairForms("imported secret", imported),
    ...keypairForms("derived secret", shown["Solana one"]),
  ];
  const searched = expectNoSecretWritten(win, secrets);
  t.diagnostic(`${secrets.length} secret forms searched in ${searched} outputs and files`);

  // Recovery against the local Solana VM: fund the box's first Solana account, then recover the
  // phrase into a new box, which must find exactly that account.
  if (!vmInstalled()) {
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
  // The phrase is the first box's: the page names it first, and the user imports a copy anyway.
  await session.waitText("This seed phrase is already box", 60000);
  await session.click(button("Import anyway"));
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
  expectNoSecretWritten(win, secrets);
});
