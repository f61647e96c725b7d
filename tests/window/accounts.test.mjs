// The real window against the local Solana VM: a funded wallet sends SOL to a second wallet and
// both balances change; the second wallet gets a token account for a new mint; tokens are sent to
// it; the payer's own account is frozen and thawed. The core's HTTPS requests (the USDC quote)
// go to a closed port, so the estimate shows "–" as for any failed quote.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { button, sleep } from "./webdriver.mjs";
import { invokeInPage, offlineEnv, skipWithoutBinary, startVm, startWindow, vmInstalled, waitFor } from "./support.mjs";

const KEY = "Str0ng!pass#2026";
// The build's provider-fee receiver (empty in a build without one: every SOL transfer then fails).
const FEE_RECEIVER = process.env.HALVEK_FEE_RECEIVER ?? "";
// End, then Backspace enough times to empty a short field.
const SELECT_ALL = "\uE010" + "\uE003".repeat(12);

const inTab = (tab, xpath) => `//*[@data-testid="${tab}"]${xpath}`;
const combo = (tab, n) => `(//*[@data-testid="${tab}"]//input[@aria-haspopup="listbox"])[${n}]`;

/** Clicks the option of the open drop-down (closed ones keep theirs mounted, without a box). */
async function pick(session, label) {
  const id = await waitFor(() =>
    session.script((text) => {
      const hit = [...document.querySelectorAll('[role="option"]')].find(
        (el) => el.textContent.trim() === text && el.getBoundingClientRect().height > 0,
      );
      return hit?.id || null;
    }, label),
  );
  await clickStill(session, `//*[@id=${JSON.stringify(id)}]`);
}
const card = (name) => `//*[@data-testid="account-card"][.//*[@data-testid="account-name" and normalize-space(.)=${JSON.stringify(name)}]]`;

/**
 * A database at `dbPath` made through the commands the login page uses (the native file chooser
 * has its own run in window.test.mjs), then unsealed through the page with `rpcUrl` as endpoint.
 */
async function databaseAndSignIn(session, dbPath, key, rpcUrl) {
  await session.find(`//*[@data-testid="login-card"]`, 90000);
  const prep = await session.asyncScript(
    async (path, k) => {
      const h = window.__HALVEK__;
      await h.invoke("plugin:store|load", { path: "store.json" });
      await h.invoke("plugin:store|set", { path: "store.json", key: "db_path", value: path });
      await h.invoke("plugin:store|save", { path: "store.json" });
      await h.invoke("db_init_with_encryption_key_cmd", { encryptionKey: k, cluster: "devnet" });
      // Nothing the sign-in starts may reach the internet before the endpoint moves to the VM.
      await h.invoke("unseal_database_with_encryption_key", { encryptionKey: k });
      await h.invoke("config_set", { key: "rpc_url", value: "http://127.0.0.1:9" });
      await h.invoke("logout", {});
      return true;
    },
    dbPath,
    key,
  );
  if (prep?.ok !== true) throw new Error(`database preparation failed: ${JSON.stringify(prep)}`);
  // The login page reads the stored path when it opens.
  await session.cmd("POST", "/refresh", {});
  await session.waitText(dbPath, 90000);
  await session.type(`//input[@type="password"]`, key + "\uE007");
  await session.find(button("Logout"), 90000);
  const moved = await invokeInPage(session, "set_rpc_url_cmd", { url: rpcUrl });
  if (moved?.ok !== null) throw new Error(`set_rpc_url_cmd: ${JSON.stringify(moved)}`);
}

/** Keeps the text of every notification shown from now on: they close after 4 s, a loaded machine polls slower. */
const recordNotices = (session) =>
  session.script(() => {
    window.__notices = [];
    const scan = () => {
      for (const n of document.querySelectorAll(".mantine-Notification-root")) {
        const text = n.textContent.trim();
        if (text && window.__notices.at(-1) !== text && !window.__notices.includes(text)) window.__notices.push(text);
      }
    };
    new MutationObserver(scan).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    setInterval(scan, 50);
  });

/** Waits until a notification with `text` has been shown; names the ones seen when none comes. */
async function notice(session, text, timeout = 90000) {
  const all = () => session.script(() => window.__notices ?? []);
  try {
    await waitFor(async () => ((await all()).some((n) => n.includes(text)) ? true : null), timeout);
  } catch {
    throw new Error(`no notification "${text}"; seen: ${JSON.stringify(await all().catch(() => null))}`);
  }
}

/** Clicks once the element has stopped moving: a click into a drawer still sliding in can land on its overlay and close it. */
async function clickStill(session, xpath) {
  const rect = () =>
    session.script((xp) => {
      const el = document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
      const r = el?.getBoundingClientRect();
      return r && r.width > 0 ? `${r.x},${r.y},${r.width},${r.height}` : null;
    }, xpath);
  let last = null;
  await waitFor(async () => {
    const now = await rect();
    const still = now !== null && now === last;
    last = now;
    if (!still) await sleep(150);
    return still ? true : null;
  }, 90000);
  await session.click(xpath);
}

async function ok(session, cmd, args) {
  const r = await invokeInPage(session, cmd, args);
  if (!("ok" in r)) throw new Error(`${cmd}: ${r.err}`);
  return r.ok;
}

/** Waits until the element's text matches, and returns it. */
async function textOf(session, testId, re, timeout = 90000) {
  const read = () => session.script((id) => document.querySelector(`[data-testid="${id}"]`)?.innerText ?? null, testId);
  try {
    return await waitFor(async () => {
      const text = await read();
      return text !== null && re.test(text) ? text : null;
    }, timeout);
  } catch {
    throw new Error(`${testId} never matched ${re}: ${JSON.stringify(await read().catch(() => null))}`);
  }
}

// The rendered text, once the card has been laid out: until then (and while off screen) the
// engine skips its content and the text is empty.
const cardText = (session, name) =>
  waitFor(
    () =>
      session.script(
        (xp) => document.evaluate(xp, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue?.innerText || null,
        card(name),
      ),
    30000,
  );

test("send SOL and tokens, create a token account, freeze and thaw against the local VM", { ...skipWithoutBinary, skip: skipWithoutBinary.skip || (!vmInstalled() && "the local VM peer is not installed") }, async (t) => {
  const win = await startWindow(t, { extraEnv: offlineEnv });
  const { session, work } = win;
  // Shots wait for two fresh frames: on a loaded machine the last painted frame can lag the page.
  const shot = async (name) => {
    await sleep(600);
    await session.asyncScript(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await win.shot(name);
  };
  const vm = await startVm();
  t.after(() => vm.stop());
  await databaseAndSignIn(session, join(work, "wallet.db"), KEY, vm.url);
  await recordNotices(session);

  const box = await ok(session, "wallet_box_create", { title: "Everyday", description: "" });
  const payer = await ok(session, "wallet_create", { boxId: box.id, title: "Payer", description: "", keyScheme: "solana_ed25519" });
  const receiver = await ok(session, "wallet_create", { boxId: box.id, title: "Receiver", description: "", keyScheme: "solana_ed25519" });
  await vm.rpc("test_airdrop", [payer.public_key, 5_000_000_000]);
  if (FEE_RECEIVER) await vm.rpc("test_airdrop", [FEE_RECEIVER, 1_000_000_000]);

  // A mint of the payer's (mint and freeze authority) with 5 tokens in the payer's account, in the
  // register as TST. The signing secret stays inside the page.
  const mint = await session.asyncScript(async (walletId) => {
    const h = window.__HALVEK__;
    const vault = await h.invoke("wallet_get_vault", { id: walletId });
    const created = await h.invoke("mint_create_onchain", {
      input: { base58_secret: vault.secret_key, decimals: 6, initial_supply: 5_000_000, freeze_authority: vault.public_key },
    });
    await h.invoke("mint_create", { symbol: "TST", address: created.mint, decimals: 6 });
    await h.invoke("sync_all_accounts", {});
    return created.mint;
  }, payer.id);
  assert.ok(mint.ok, `mint: ${JSON.stringify(mint)}`);

  // SOL from the payer to the receiver wallet, from the wallet card's link.
  await session.go(`/transfer?senderWalletId=${payer.id}`);
  // The mint's rent and fees came off the 5 SOL.
  const start = Number(/([\d.]+) SOL/.exec(await textOf(session, "payer-balance", /^Balance: 4\.9\d{5} SOL$/))[1]);
  await session.click(combo("sol-tab", 2));
  await pick(session, "Receiver");
  await textOf(session, "receiver-balance", /^Balance: 0\.000000 SOL$/);
  await session.type(inTab("sol-tab", `//input[@inputmode="decimal"]`), `${SELECT_ALL}1.5`);
  // No quote service is reachable: both figures read "–".
  await textOf(session, "estimate", /^≈ –\s+≈ –\s*$/);
  await shot("window-transfer-sol");
  await session.click(inTab("sol-tab", button("Transfer")));
  if (FEE_RECEIVER) {
    await notice(session, "Transfer completed");
    await textOf(session, "receiver-balance", /^Balance: 1\.499850 SOL$/);
    // 1.5 SOL and the network fee of the one signature left the payer.
    const left = (Math.round(start * 1e9) - 1_500_000_000 - 5000) / 1e9;
    await textOf(session, "payer-balance", new RegExp(`^Balance: ${left.toFixed(6).replace(".", "\\.")} SOL$`));
    await shot("window-transfer-sol-done");
  } else {
    await notice(session, "fee receiver pubkey invalid");
    t.diagnostic("this build has no fee receiver (HALVEK_FEE_RECEIVER): the SOL transfer was refused as expected");
    await vm.rpc("test_airdrop", [receiver.public_key, 1_000_000_000]);
  }

  // The receiver wallet creates its token account for TST.
  await session.go(`/boxes/${box.id}/wallets/${receiver.id}/accounts?title=Receiver`);
  await session.waitText("Token Accounts for Wallet (Receiver)");
  await session.click(button("Create Account"));
  await clickStill(session, `//*[@data-testid="create-account-dialog"]//input[@aria-haspopup="listbox"]`);
  await pick(session, "TST");
  await clickStill(session, `//*[@data-testid="create-account-dialog"]${button("Create account")}`);
  await notice(session, "Account created");
  await session.find(card("TST"), 90000);
  assert.match(await cardText(session, "TST"), /Balance: 0\.000000[\s\S]*Active \(CLASSIC\)/);

  // Tokens from the payer's account, reached through its card's "Send tokens".
  await session.go(`/boxes/${box.id}/wallets/${payer.id}/accounts?title=Payer`);
  await session.find(card("TST"), 90000);
  assert.match(await cardText(session, "TST"), /Balance: 5\.000000/);
  await shot("window-accounts");
  await session.click(`${card("TST")}${button("Send tokens")}`);
  await textOf(session, "token-balance", /^Balance: 5\.000000$/);
  await session.click(combo("token-tab", 3));
  await pick(session, "Receiver");
  await session.type(inTab("token-tab", `//input[@inputmode="decimal"]`), `${SELECT_ALL}2`);
  await shot("window-transfer-token");
  await session.click(inTab("token-tab", button("Transfer")));
  await notice(session, "Token transfer completed");

  // The core re-read both accounts: the receiver's card shows the tokens.
  await session.go(`/boxes/${box.id}/wallets/${receiver.id}/accounts?title=Receiver`);
  await session.find(card("TST"), 90000);
  await waitFor(async () => (/Balance: 2\.000000/.test(await cardText(session, "TST")) ? true : null), 90000);

  // Freeze and thaw the payer's own account (the payer is the mint's freeze authority).
  await session.go(`/boxes/${box.id}/wallets/${payer.id}/accounts?title=Payer`);
  await waitFor(async () => (/Balance: 3\.000000/.test((await cardText(session, "TST")) ?? "") ? true : null), 90000);
  await session.click(`${card("TST")}${button("Edit account")}`);
  await clickStill(session, `//*[@data-testid="account-dialog"]${button("Freeze account")}`);
  await notice(session, "Account frozen");
  await waitFor(async () => (/Frozen \(CLASSIC\)/.test((await cardText(session, "TST")) ?? "") ? true : null), 90000);
  await waitFor(async () => ((await session.script(() => !document.querySelector('[data-testid="account-dialog"], [data-testid="busy-overlay"]'))) ? true : null), 90000);
  await shot("window-account-frozen");
  // A click on a card still settling after the dialog closed can miss: click until the dialog is up.
  await waitFor(async () => {
    await session.click(`${card("TST")}${button("Edit account")}`);
    return session.find(`//*[@data-testid="account-dialog"]`, 5000);
  }, 90000);
  await session.find(`//*[@data-testid="account-dialog"]//*[normalize-space(.)="FROZEN"]`);
  await clickStill(session, `//*[@data-testid="account-dialog"]${button("Unfreeze account")}`);
  await notice(session, "Account unfrozen");
  await waitFor(async () => (/Active \(CLASSIC\)/.test((await cardText(session, "TST")) ?? "") ? true : null), 90000);

  // The chain agrees: 3 tokens left with the payer, 2 with the receiver.
  const accounts = await ok(session, "get_accounts", { walletId: receiver.id, filter: "all" });
  assert.deepEqual(accounts.map((a) => [a.token_symbol, a.raw_balance, a.is_frozen]), [["TST", 2_000_000, false]]);
});
