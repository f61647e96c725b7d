// Baseline of halvek_bench_balances: @solana/web3.js (from tests/peers) asking getBalance of
// every key at once, against the URL given, the work read from standard input as JSON
// {"keys": [...], "runs": n}. Prints one JSON line: the first round (new connections) and the
// n rounds after it in milliseconds, and how many rounds failed and were run again (a round
// whose request fails is timed afresh, so that every run ends with n timed rounds).
// Run from tests/peers (the bench starts it there), where the npm tree is.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(`${process.cwd()}/package.json`);
const { Connection, PublicKey } = require('@solana/web3.js');

const url = process.argv[2];
const work = JSON.parse(readFileSync(0, 'utf8'));
const keys = work.keys.map((k) => new PublicKey(k));
const conn = new Connection(url, 'finalized');

async function timed(fn) {
  const start = process.hrtime.bigint();
  await fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

const round = () => Promise.all(keys.map((k) => conn.getBalance(k)));
let retried = 0;
async function timedRound() {
  for (let attempt = 0; ; attempt++) {
    try {
      return await timed(round);
    } catch (e) {
      if (attempt === 4) throw e;
      retried++;
    }
  }
}
const first = await timedRound();
const times = [];
for (let i = 0; i < work.runs; i++) times.push(await timedRound());
process.stdout.write(`${JSON.stringify({ first, times, retried })}\n`);
