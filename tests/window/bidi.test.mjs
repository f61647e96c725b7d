// The real window in Arabic and Hebrew against the local Solana VM: every amount, address and
// count beside a right-to-left label is drawn whole, its characters left to right in their own
// order and all on the value's side of the label, read from the positions the engine drew them at.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createAndUnseal, invokeInPage, skipWithoutBinary, startVm, startWindow, vmInstalled, waitFor } from "./support.mjs";
import { PATIENCE, chooseLanguage, texts } from "./languages-support.mjs";

const KEY = "Str0ng!pass#2026";
const skip = skipWithoutBinary.skip || (!vmInstalled() && "the local VM peer is not installed");

async function ok(session, cmd, args) {
  const r = await invokeInPage(session, cmd, args);
  if (!("ok" in r)) throw new Error(`${cmd}: ${r.err}`);
  return r.ok;
}

/**
 * Where the characters of `value` inside the element `selector` were drawn: the value's
 * characters must stand left to right in their logical order, and none of the label's
 * right-to-left letters between or beyond them. Null while the element is not drawn yet.
 */
const drawn = (session, selector, value) =>
  session.script(
    (sel, want) => {
      const el = document.querySelector(sel);
      if (!el || !el.getClientRects().length) return null;
      const chars = [];
      const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
      for (let n = walk.nextNode(); n; n = walk.nextNode())
        for (let i = 0; i < n.textContent.length; i++) chars.push({ node: n, i, c: n.textContent[i] });
      const text = chars.map((x) => x.c).join("");
      const at = text.indexOf(want);
      if (at < 0) return { text, found: false };
      const left = ({ node, i }) => {
        const r = document.createRange();
        r.setStart(node, i);
        r.setEnd(node, i + 1);
        const box = r.getBoundingClientRect();
        return box.left + box.width / 2;
      };
      const lefts = chars.slice(at, at + want.length).map(left);
      const rtl = chars.filter((x) => /[\u0590-\u08ff]/.test(x.c)).map(left);
      return {
        text,
        found: true,
        inOrder: lefts.every((x, k) => k === 0 || x > lefts[k - 1]),
        apart: rtl.every((x) => x < Math.min(...lefts)),
        lefts: lefts.map(Math.round),
        rtl: rtl.map(Math.round),
      };
    },
    selector,
    value,
  );

/** Waits until `value` is shown in the element and then checks how it was drawn. */
async function readsWhole(session, selector, value, what) {
  let last = null;
  try {
    await waitFor(async () => {
      last = await drawn(session, selector, value);
      return last?.found ? true : null;
    }, PATIENCE);
  } catch {
    throw new Error(`${what}: "${value}" never shown in ${selector}: ${JSON.stringify(last)}`);
  }
  assert.ok(last.inOrder, `${what}: the characters of "${value}" are drawn out of order: ${JSON.stringify(last)}`);
  assert.ok(last.apart, `${what}: the label's letters stand among or after "${value}": ${JSON.stringify(last)}`);
}

// The entries of the title bar's language menu, counted from 1.
const MENU_ENTRY = { ar: 11, he: 14 };

test("amounts and addresses beside Arabic and Hebrew labels are drawn whole and in order", { skip }, async (t) => {
  const win = await startWindow(t);
  const { session, work, shot } = win;
  const vm = await startVm();
  t.after(() => vm.stop());
  await createAndUnseal(win, join(work, "bidi.db"), KEY, vm.url);

  const box = await ok(session, "wallet_box_create", {
    title: "Treasury",
    description: "",
  });
  const wallet = await ok(session, "wallet_create", {
    boxId: box.id,
    title: "Main",
    description: "",
    keyScheme: "solana_ed25519",
  });
  await vm.rpc("test_airdrop", [wallet.public_key, 52_000_000_000]);
  // 227,089 tokens of two decimals, all in the wallet's account: compact "227k89".
  const mint = await session.asyncScript(async (walletId) => {
    const h = window.__HALVEK__;
    const vault = await h.invoke("wallet_get_vault", { id: walletId });
    const created = await h.invoke("mint_create_onchain", {
      input: {
        base58_secret: vault.secret_key,
        decimals: 2,
        initial_supply: 22_708_900,
        freeze_authority: vault.public_key,
      },
    });
    await h.invoke("mint_create", {
      symbol: "GLD",
      address: created.mint,
      decimals: 2,
    });
    await h.invoke("sync_all_accounts", {});
    return created.mint;
  }, wallet.id);
  assert.ok(mint.ok, `mint: ${JSON.stringify(mint)}`);
  const [account] = await ok(session, "get_accounts", {
    walletId: wallet.id,
    filter: "all",
  });
  const owner = `${wallet.public_key.slice(0, 4)}\u2026${wallet.public_key.slice(-4)}`;
  const address = `${account.address.slice(0, 6)}\u2026${account.address.slice(-6)}`;

  for (const code of ["ar", "he"]) {
    await session.go("/boxes");
    assert.equal((await chooseLanguage(session, MENU_ENTRY[code])).code, code);
    const acc = texts(code, "acc");

    await session.go(`/boxes/${box.id}/wallets/${wallet.id}/accounts?title=Main`);
    const card = '[data-testid="account-card"]';
    await readsWhole(session, `${card} [data-testid="account-balance"]`, "227k89", `${code} account card balance`);
    await readsWhole(session, `${card} [data-testid="account-address"]`, address, `${code} account card address`);
    await readsWhole(session, `${card} [data-testid="account-owner"]`, owner, `${code} account card owner`);
    assert.ok(
      (
        await session.script((sel) => document.querySelector(sel).textContent, `${card} [data-testid="account-owner"]`)
      ).startsWith(acc.owner),
    );
    await shot(`bidi-${code}-accounts`);

    await session.go("/mints");
    await readsWhole(session, '[data-testid="mint-card"] [data-testid="mint-supply"]', "227k89", `${code} mint card supply`);
    await readsWhole(session, '[data-testid="mint-card"] [data-testid="mint-decimals"]', "2", `${code} mint card decimals`);
    await shot(`bidi-${code}-mints`);

    await session.go(`/transfer?senderWalletId=${wallet.id}`);
    const balance = await waitFor(
      () =>
        session.script(
          () => /(\d+\.\d{6} SOL)/.exec(document.querySelector('[data-testid="payer-balance"]')?.textContent ?? "")?.[1] ?? null,
        ),
      PATIENCE,
    );
    await readsWhole(session, '[data-testid="payer-balance"]', balance, `${code} transfer payer balance`);
    await shot(`bidi-${code}-transfer`);
  }
});
