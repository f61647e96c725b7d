// The vault commands end to end through the windowless driver on a real encrypted database:
// a box, a Solana and an EVM wallet derived from its phrase (checked against the oracle), an
// imported secret, a watch-only wallet, the lists, the vault reads and the box's deletion.
// Usage: node driver_check.mjs <path of halvek-invoke>
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const bip39 = require("bip39");
const { derivePath, getPublicKey } = require("ed25519-hd-key");
const { HDNodeWallet, encodeBase58 } = require("ethers");

const driver = process.argv[2];
if (!driver) throw new Error("usage: node driver_check.mjs <halvek-invoke>");

const dir = mkdtempSync(join(tmpdir(), "halvek-vault-driver-"));
const dbPath = join(dir, "vault.db");
writeFileSync(join(dir, "store.json"), JSON.stringify({ db_path: dbPath }));

const child = spawn(driver, ["--store", dir], { stdio: ["pipe", "pipe", "inherit"] });
const lines = createInterface({ input: child.stdout });
const waiting = [];
lines.on("line", (line) => {
  const msg = JSON.parse(line);
  if ("event" in msg) return;
  waiting.shift()(msg);
});
const call = (cmd, args = {}) =>
  new Promise((resolve) => {
    waiting.push(resolve);
    child.stdin.write(JSON.stringify({ cmd, args }) + "\n");
  });

let failed = 0;
let passed = 0;
function check(what, got, want) {
  if (JSON.stringify(got) === JSON.stringify(want)) passed++;
  else { failed++; console.error(`${what}:\n  got  ${JSON.stringify(got)}\n  want ${JSON.stringify(want)}`); }
}

function solanaKey(phrase, index) {
  const { key } = derivePath(`m/44'/501'/${index}'/0'`, bip39.mnemonicToSeedSync(phrase).toString("hex"));
  const pub = getPublicKey(key, false);
  return { public_key: encodeBase58(pub), secret_key: encodeBase58(Buffer.concat([key, pub])) };
}

try {
  check("init", await call("db_init_with_encryption_key_cmd", { encryptionKey: "driver-key", cluster: "devnet" }), { ok: null });
  check("unseal", await call("unseal_database_with_encryption_key", { encryptionKey: "driver-key" }), { ok: null });

  const box = (await call("wallet_box_create", { title: "Main", description: "driver" })).ok;
  check("box keys", Object.keys(box), ["id", "title", "description"]);
  const vault = (await call("wallet_box_seed_phrase", { id: box.id, password: "" })).ok;
  check("phrase is valid", bip39.validateMnemonic(vault.seed_phrase) && vault.seed_phrase.split(" ").length, 12);

  const sol = (await call("wallet_create", { boxId: box.id, title: "sol", description: "" })).ok;
  const evm = (await call("wallet_create", { boxId: box.id, title: "evm", description: "", keyScheme: "evm_secp256k1" })).ok;
  const expectedSol = solanaKey(vault.seed_phrase, 0);
  const expectedEvm = HDNodeWallet.fromPhrase(vault.seed_phrase, undefined, "m/44'/60'/0'/0/1");
  check("solana wallet", sol, { id: sol.id, box_id: box.id, public_key: expectedSol.public_key,
                                key_scheme: "solana_ed25519", title: "sol", description: "" });
  check("evm wallet", evm.public_key, expectedEvm.address.toLowerCase());
  check("solana vault", (await call("wallet_get_vault", { id: sol.id })).ok,
        { wallet_id: sol.id, derivation_path: "m/44'/501'/0'/0'", ...expectedSol });
  check("evm vault", (await call("wallet_get_vault", { id: evm.id })).ok,
        { wallet_id: evm.id, derivation_path: "m/44'/60'/0'/0/1", public_key: expectedEvm.address.toLowerCase(),
          secret_key: expectedEvm.privateKey });

  const other = solanaKey("test test test test test test test test test test test junk", 0);
  const imported = (await call("wallet_import_with_secret",
                               { boxId: box.id, title: "imp", description: "", base58Secret: ` ${other.secret_key}\n` })).ok;
  check("imported", imported.public_key, other.public_key);
  check("imported vault", (await call("wallet_get_vault", { id: imported.id })).ok.derivation_path, "imported");
  check("import length", await call("wallet_import_with_secret",
                                    { boxId: box.id, title: "x", description: "", base58Secret: encodeBase58(Buffer.alloc(48, 9)) }),
        { err: "Internal error: invalid secret length: expected 32 or 64 bytes after base58, got 48" });

  const watch = (await call("wallet_create_watch_only",
                            { boxId: box.id, title: "watch", description: "", publicKey: "Vote111111111111111111111111111111111111111" })).ok;
  check("watch-only vault", await call("wallet_get_vault", { id: watch.id }), { err: `Wallet not found: ${watch.id}` });
  const next = (await call("wallet_create", { boxId: box.id, title: "sol2", description: "", keyScheme: null })).ok;
  check("next index", (await call("wallet_get_vault", { id: next.id })).ok.derivation_path, "m/44'/501'/2'/0'");

  check("list_for_box", (await call("wallet_list_for_box", { boxId: box.id })).ok.length, 5);
  check("list_with_box", (await call("wallet_list_with_box")).ok.map((w) => w.title), ["evm", "imp", "sol", "sol2", "watch"]);
  check("with_secret", (await call("wallet_list_with_box_and_secret")).ok.map((w) => w.title), ["evm", "imp", "sol", "sol2"]);
  check("stats", (await call("wallet_box_stats")).ok,
        [{ box_id: box.id, wallet_count: 5, account_count: 0, nonzero_account_count: 0 }]);
  check("no phrase in the file", readFileSync(dbPath).includes(Buffer.from(vault.seed_phrase.split(" ")[0] + " " + vault.seed_phrase.split(" ")[1])), false);

  check("delete box", await call("wallet_box_delete", { id: box.id }), { ok: null });
  check("wallets gone", await call("wallet_list_all"), { ok: [] });
  check("vault gone", await call("wallet_get_vault", { id: sol.id }), { err: `Wallet not found: ${sol.id}` });
  check("phrase gone", await call("wallet_box_seed_phrase", { id: box.id, password: "" }),
        { err: `Wallet Box not found: ${box.id}` });
} finally {
  child.stdin.end();
  await new Promise((r) => child.on("close", r));
  rmSync(dir, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
