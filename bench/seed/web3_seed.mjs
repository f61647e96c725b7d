// Baseline of halvek_bench_seed: the usual recovery scan with @solana/web3.js (from tests/peers),
// against the URL given, the work read from standard input as JSON {"phrase", "max", "gap", "runs"}.
// Each round stretches the phrase, derives each index's key (SLIP-10, m/44'/501'/i'/0') and asks
// getBalance of the next `gap` indexes at once, until `gap` unfunded indexes in a row or `max`.
// Prints one JSON line: the rounds in milliseconds and the funded indexes of the last one.
// Run from tests/peers (the bench starts it there), where the npm tree is.
import { createRequire } from 'node:module';
import { createHmac, pbkdf2Sync } from 'node:crypto';
import { readFileSync } from 'node:fs';

const require = createRequire(`${process.cwd()}/package.json`);
const { Connection, Keypair } = require('@solana/web3.js');

const url = process.argv[2];
const work = JSON.parse(readFileSync(0, 'utf8'));
const conn = new Connection(url, 'finalized');

function address(seed, index) {
  let I = createHmac('sha512', 'ed25519 seed').update(seed).digest();
  for (const n of [44, 501, index, 0]) {
    const data = Buffer.alloc(37);
    I.copy(data, 1, 0, 32);
    data.writeUInt32BE((n | 0x80000000) >>> 0, 33);
    I = createHmac('sha512', I.subarray(32)).update(data).digest();
  }
  return Keypair.fromSeed(I.subarray(0, 32)).publicKey;
}

async function scan() {
  const seed = pbkdf2Sync(work.phrase.normalize('NFKD'), 'mnemonic', 2048, 64, 'sha512');
  const funded = [];
  let empties = 0;
  for (let start = 0; start < work.max && empties < work.gap; start += work.gap) {
    const indexes = [];
    for (let i = start; i < Math.min(start + work.gap, work.max); i++) indexes.push(i);
    const balances = await Promise.all(indexes.map((i) => conn.getBalance(address(seed, i))));
    for (let k = 0; k < indexes.length && empties < work.gap; k++) {
      if (balances[k] > 0) {
        funded.push(indexes[k]);
        empties = 0;
      } else {
        empties++;
      }
    }
  }
  return funded;
}

const times = [];
let funded = [];
for (let r = 0; r < work.runs; r++) {
  const start = process.hrtime.bigint();
  funded = await scan();
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
process.stdout.write(`${JSON.stringify({ times, funded })}\n`);
