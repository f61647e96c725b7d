// Cross-checks the native derivation against independent implementations:
// bip39 (phrases and seeds), ed25519-hd-key (SLIP-0010) and ethers (BIP-32, Keccak, addresses).
// Usage: node check.mjs <path of vault-oracle-tool>
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const bip39 = require("bip39");
const { derivePath, getPublicKey } = require("ed25519-hd-key");
const { HDNodeWallet, encodeBase58 } = require("ethers");

const tool = process.argv[2];
if (!tool) throw new Error("usage: node check.mjs <vault-oracle-tool>");

const words = bip39.wordlists.english;
const entropyOf = (label, bytes) => createHash("sha256").update(label).digest().subarray(0, bytes).toString("hex");

// Fixed phrases plus phrases of every length from fixed entropy, so the run is repeatable.
const phrases = [
  "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
  "test test test test test test test test test test test junk",
];
for (const bytes of [16, 20, 24, 28, 32]) phrases.push(bip39.entropyToMnemonic(entropyOf(`phrase-${bytes}`, bytes)));
for (let i = 0; i < 4; i++) phrases.push(bip39.entropyToMnemonic(entropyOf(`extra-${i}`, 16)));
const indices = [0, 1, 2, 9, 1000, 2147483647];

function solana(phrase, index) {
  const seed = bip39.mnemonicToSeedSync(phrase).toString("hex");
  const { key } = derivePath(`m/44'/501'/${index}'/0'`, seed);
  const pub = getPublicKey(key, false);
  return { public_key: encodeBase58(pub), secret_key: encodeBase58(Buffer.concat([key, pub])) };
}

function evm(phrase, index) {
  const w = HDNodeWallet.fromPhrase(phrase, undefined, `m/44'/60'/0'/0/${index}`);
  return { public_key: w.address.toLowerCase(), secret_key: w.privateKey };
}

const requests = [];
const expected = [];
for (const phrase of phrases) {
  for (const index of indices) {
    requests.push(`solana ${index} ${phrase}`);
    expected.push(solana(phrase, index));
    requests.push(`evm ${index} ${phrase}`);
    expected.push(evm(phrase, index));
  }
}
// Checksums: the last word swapped for others; bip39 decides which phrases are valid.
for (const phrase of phrases.slice(2)) {
  const head = phrase.split(" ").slice(0, -1).join(" ");
  for (const last of [words[0], words[777], words[2047]]) {
    const candidate = `${head} ${last}`;
    requests.push(`solana 0 ${candidate}`);
    expected.push(bip39.validateMnemonic(candidate) ? solana(candidate, 0)
                                                    : { error: "invalid mnemonic: the mnemonic has an invalid checksum" });
  }
}
for (const bytes of [16, 20, 24, 28, 32]) {
  const hex = entropyOf(`entropy-${bytes}`, bytes);
  requests.push(`entropy ${hex}`);
  expected.push({ phrase: bip39.entropyToMnemonic(hex) });
}
requests.push("generate 50");
expected.push(null);  // checked below

const run = spawnSync(tool, { input: requests.join("\n") + "\n", encoding: "utf8" });
if (run.status !== 0) throw new Error(`tool failed (${run.status}): ${run.stderr}`);
const answers = run.stdout.trim().split("\n").map((l) => JSON.parse(l));

let failed = 0;
let passed = 0;
answers.forEach((got, i) => {
  const want = expected[i];
  if (want === null) {
    const fresh = got.phrases ?? [];
    const ok = fresh.length === 50 && new Set(fresh).size === 50 &&
               fresh.every((p) => p.split(" ").length === 12 && bip39.validateMnemonic(p));
    if (ok) passed++;
    else { failed++; console.error(`generated phrases not valid: ${JSON.stringify(got)}`); }
    return;
  }
  if (JSON.stringify(got) === JSON.stringify(want)) passed++;
  else { failed++; console.error(`mismatch for "${requests[i]}":\n  native ${JSON.stringify(got)}\n  oracle ${JSON.stringify(want)}`); }
});
if (answers.length !== requests.length) { failed++; console.error(`expected ${requests.length} answers, got ${answers.length}`); }
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
