// The real window against the local Solana VM: a mint created on chain with an initial supply,
// more minted, the mint authority revoked and the next mint refused with the core's text; the
// register exported to a file and imported into a fresh database.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { button } from "./webdriver.mjs";
import {
  answerFileDialog,
  answerOpenDialog,
  createAndUnseal,
  invokeInPage,
  skipWithoutBinary,
  startVm,
  startWindow,
  vmInstalled,
  waitFor,
} from "./support.mjs";

const KEY = "Str0ng!pass#2026";
const SYMBOL = "HALVT";
const skip = skipWithoutBinary.skip || (!vmInstalled() && "the local VM peer is not installed");

const inDrawer = (title) => `//section[@role="dialog"][.//h2[normalize-space(.)=${JSON.stringify(title)}]]`;
const cardXPath = `//*[@data-testid="mint-card"][.//h5[normalize-space(.)=${JSON.stringify(SYMBOL)}]]`;

/**
 * Keeps every notification the page shows in window.__toasts: they close after four seconds, which
 * a busy machine can outlast between two looks. Also gives the scripts below window.__at(xpath).
 */
function instrument(session) {
  return session.script(() => {
    window.__at = (x) => document.evaluate(x, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
    if (window.__toasts) return;
    const texts = (window.__toasts = []);
    const index = new Map();
    // innerText keeps the line breaks but is empty while a notification is still hidden.
    const scan = () => {
      for (const n of document.querySelectorAll(".mantine-Notification-root")) {
        if (!index.has(n)) index.set(n, texts.push("") - 1);
        const i = index.get(n);
        const text = n.innerText.trim() ? n.innerText : n.textContent;
        if (text.trim() && (n.innerText.trim() || !texts[i])) texts[i] = text;
      }
    };
    new MutationObserver(scan).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    setInterval(scan, 100);
  });
}

const toasts = (session) => session.script(() => window.__toasts ?? []);

async function waitToast(session, text, timeout = 90000) {
  try {
    return await waitFor(async () => (await toasts(session)).find((x) => x.includes(text)) ?? null, timeout);
  } catch {
    throw new Error(`no notification "${text}"; shown: ${JSON.stringify(await toasts(session))}`);
  }
}

/**
 * Clicks a submit button until the press has visibly landed: the busy layer or the button's busy
 * state, the drawer gone, or a new notification. The driver may report an error for a click that
 * did land, so a blind retry could submit twice.
 */
async function submit(session, xpath) {
  const landed = (before) =>
    session.script(
      (x, n) => {
        const b = window.__at(x);
        if (!b || b.disabled || b.hasAttribute("data-loading")) return true;
        if (document.querySelector('[data-testid="busy-overlay"]')) return true;
        return (window.__toasts?.length ?? 0) > n ? true : null;
      },
      xpath,
      before,
    );
  const end = Date.now() + 60000;
  for (;;) {
    const before = (await toasts(session)).length;
    const el = await session.find(xpath);
    await session.cmd("POST", `/element/${el}/click`, {}).catch(() => undefined);
    const ok = await waitFor(() => landed(before), 5000).catch(() => null);
    if (ok) return;
    if (Date.now() > end) throw new Error(`the press on ${xpath} did not land`);
  }
}

/** Replaces a field's text as a user would: select it all, then type; again until it holds the text. */
async function retype(session, xpath, text) {
  await waitFor(async () => {
    await session.find(xpath);
    await session.script((x) => {
      const el = window.__at(x);
      el.focus();
      el.select();
    }, xpath);
    await session.type(xpath, text);
    const value = await session.script((x) => window.__at(x).value.replace(/,/g, ""), xpath);
    return value === text ? true : null;
  }, 60000);
}

/**
 * Opens a select by its label and picks the visible option whose first line is `name`. The
 * options may still be loading when the drawer opens, so a list that is closed again (or never
 * opened) is opened again.
 */
async function pick(session, scope, label, name) {
  const input = `${scope}//input[@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for]`;
  await session.click(input);
  await waitFor(async () => {
    const state = await session.script(
      (n, x) => {
        for (const el of document.querySelectorAll("[data-pick]")) el.removeAttribute("data-pick");
        const option = [...document.querySelectorAll('[role="option"]')].find(
          (o) => o.offsetParent !== null && o.innerText.split("\n")[0].trim() === n,
        );
        if (option) {
          option.setAttribute("data-pick", "1");
          return "found";
        }
        return window.__at(x)?.getAttribute("aria-expanded") === "true" ? "open" : "closed";
      },
      name,
      input,
    );
    if (state === "found") return true;
    if (state === "closed") await session.click(input);
    return null;
  });
  await session.click(`//*[@data-pick="1"]`);
}

const field = (scope, label) => `${scope}//input[@id=//label[starts-with(normalize-space(.), ${JSON.stringify(label)})]/@for]`;

const cardSupply = (session) =>
  session.script((x) => {
    const card = window.__at(x);
    return card ? card.querySelector('[data-testid="mint-supply"]').innerText : null;
  }, cardXPath);

/** Creates and unseals a database, first making sure the login page took the switch to create mode. */
async function newDatabase(win, path, vm) {
  const { session } = win;
  await session.find(`//*[@data-testid="login-card"]`, 60000);
  const end = Date.now() + 60000;
  for (;;) {
    await session.click(button("Create new DB"), 30000);
    if (await session.find(button("Create"), 5000).then(() => true, () => false)) break;
    if (Date.now() > end) throw new Error("the login page did not switch to create mode");
  }
  await createAndUnseal(win, path, KEY, vm.url);
  await instrument(session);
}

/** Waits until no drawer is open, so the next click reaches the page. */
const drawersGone = (session) =>
  waitFor(() => session.script(() => (document.querySelector('section[role="dialog"]') ? null : true)));

test("mints on the local VM: create, mint more, revoke, export and import into a fresh database", { skip }, async (t) => {
  const win = await startWindow(t);
  try {
    await scenario(win);
  } catch (e) {
    await win.shot("window-mints-failure").catch(() => undefined);
    throw e;
  }
});

async function scenario(win) {
  const vm = await startVm();
  try {
    await steps(win, vm);
  } finally {
    await vm.stop();
  }
}

async function steps(win, vm) {
  const { session, env, work, shot } = win;

  await newDatabase(win, join(work, "first.db"), vm);
  const box = await invokeInPage(session, "wallet_box_create", { title: "Treasury", description: "" });
  const wallet = await invokeInPage(session, "wallet_create", {
    boxId: box.ok.id,
    title: "Issuer",
    description: "",
    keyScheme: "solana_ed25519",
  });
  const issuer = wallet.ok.public_key;
  await vm.rpc("test_airdrop", [issuer, 5_000_000_000]);

  // Create a mint with 1,000 tokens at 2 decimals, the issuer paying, minting and holding the freeze key.
  await session.go("/mints");
  await session.find(button("Create mint"), 30000);
  await session.click(button("Create mint"));
  const create = inDrawer("Create SPL Mint");
  await session.find(create);
  await session.type(field(create, "Token symbol"), SYMBOL);
  await pick(session, create, "Wallet (fee payer & mint authority)", "Issuer");
  await retype(session, field(create, "Decimals"), "2");
  await retype(session, field(create, "Initial supply"), "1000");
  await pick(session, create, "Freeze authority", "Issuer");
  await session.waitText("Resulting initial supply: 1k");
  await shot("window-mints-create");
  await submit(session, `${create}${button("Create mint")}`);
  await waitToast(session, "Mint address: ");
  await session.find(cardXPath, 60000);
  await waitFor(async () => ((await cardSupply(session)) === "Total supply: 1k" ? true : null), 60000);
  const mint = (await invokeInPage(session, "mints_load_with_supply")).ok.find((m) => m.symbol === SYMBOL);
  assert.equal(mint.decimals, 2);
  assert.equal(mint.supply, 100000);
  const onChain = await vm.rpc("getTokenSupply", [mint.address]);
  assert.equal(onChain.value.amount, "100000");
  await drawersGone(session);
  await shot("window-mints-created");

  // Mint 250 more to the issuer.
  await session.click(`${cardXPath}${button("Mint more")}`);
  const more = inDrawer("Mint more tokens");
  await session.find(more);
  await pick(session, more, "Wallet (fee payer & mint authority)", "Issuer");
  await retype(session, field(more, "Amount"), "250");
  await session.waitText("Resulting amount: 250.00");
  await submit(session, `${more}${button("Mint tokens")}`);
  await waitToast(session, "Tokens minted");
  await drawersGone(session);
  await waitFor(async () => ((await cardSupply(session)) === "Total supply: 1k250" ? true : null), 60000);
  assert.equal((await vm.rpc("getTokenSupply", [mint.address])).value.amount, "125000");
  await shot("window-mints-minted");

  // Revoke the mint authority for good.
  await session.click(`${cardXPath}${button("Change authority")}`);
  const authority = inDrawer(`Change token authority for ${SYMBOL}`);
  await session.find(authority);
  await pick(session, authority, "Wallet (current mint authority)", "Issuer");
  await shot("window-mints-authority");
  // An empty new authority asks first: removing it cannot be undone.
  await session.click(`${authority}${button("Update authority")}`);
  const confirm = inDrawer("Remove this authority for good?");
  await session.find(confirm);
  assert.match(await session.script((x) => window.__at(x).innerText, confirm), /This cannot be undone\./);
  await submit(session, `${confirm}${button("Set to None")}`);
  await waitToast(session, "mint authority set to None.");
  await drawersGone(session);

  // The next mint is refused by the chain; the drawer shows the core's text and stays open.
  await session.click(`${cardXPath}${button("Mint more")}`);
  await session.find(more);
  await pick(session, more, "Wallet (fee payer & mint authority)", "Issuer");
  await retype(session, field(more, "Amount"), "1");
  await submit(session, `${more}${button("Mint tokens")}`);
  const refused = await waitToast(session, "Mint failed");
  assert.match(refused, /Mint failed\s*send: /);
  assert.ok(await session.script((x) => !!window.__at(x), more));
  await shot("window-mints-refused");
  assert.equal((await vm.rpc("getTokenSupply", [mint.address])).value.amount, "125000");
  await session.click(`${more}${button("Cancel")}`);
  await drawersGone(session);

  // Export through the native save dialog.
  const exported = join(work, "halvek.mints.json");
  await session.click(button("Export"), 30000);
  await answerFileDialog(env, exported);
  await waitToast(session, exported);
  assert.ok(existsSync(exported));
  const file = JSON.parse(readFileSync(exported, "utf8"));
  assert.equal(file.version, 1);
  assert.equal(file.cluster, "devnet");
  assert.deepEqual(file.mints, [{ symbol: SYMBOL, address: mint.address, decimals: 2 }]);
  assert.match(readFileSync(exported, "utf8"), /^\{\n {2}"version": 1,/);

  // A fresh database of the same cluster takes the file.
  await session.click(button("Logout"));
  await newDatabase(win, join(work, "second.db"), vm);
  await session.go("/mints");
  await session.find(button("Import"), 30000);
  assert.deepEqual((await invokeInPage(session, "mints_load_with_supply")).ok, []);
  await session.click(button("Import"), 30000);
  await answerOpenDialog(env, exported);
  await waitToast(session, "Import completed");
  await session.find(cardXPath, 60000);
  await waitFor(async () => ((await cardSupply(session)) === "Total supply: 1k250" ? true : null), 60000);
  await shot("window-mints-imported");
}
