// Baseline of halvek_bench_sync: @solana/web3.js (from tests/peers) reading what the two syncs
// read, against the URL given, the work read from standard input as JSON
// {"owners": [...], "runs": n}. Prints one JSON line of milliseconds (the
// parallel ones the median of n runs after a warm-up, the sequential ones one run):
//   accounts_parallel    both programs' token accounts of every owner, all requests at once
//                        (the client's own agent bounds the sockets)
//   accounts_sequential  the same, one request at a time
//   balances_parallel    getBalance of every owner, all at once
//   balances_sequential  the same, one at a time
// Run from tests/peers (the bench starts it there), where the npm tree is.
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const require = createRequire(`${process.cwd()}/package.json`);
const { Connection, PublicKey } = require('@solana/web3.js');

const TOKEN = new PublicKey('TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA');
const TOKEN_2022 = new PublicKey('TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb');

const url = process.argv[2];
const work = JSON.parse(readFileSync(0, 'utf8'));
const owners = work.owners.map((o) => new PublicKey(o));
const conn = new Connection(url, 'finalized');

const accounts = (o, program) => conn.getParsedTokenAccountsByOwner(o, { programId: program });
const accountJobs = () => owners.flatMap((o) => [() => accounts(o, TOKEN), () => accounts(o, TOKEN_2022)]);
const balanceJobs = () => owners.map((o) => () => conn.getBalance(o));

const parallel = (jobs) => Promise.all(jobs.map((j) => j()));
const sequential = async (jobs) => {
  for (const j of jobs) await j();
};

async function timed(fn) {
  const start = process.hrtime.bigint();
  await fn();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

async function median(fn) {
  await fn();  // warm: connections open, code compiled
  const times = [];
  for (let i = 0; i < work.runs; i++) times.push(await timed(fn));
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const out = {
  accounts_parallel: await median(() => parallel(accountJobs())),
  accounts_sequential: await timed(() => sequential(accountJobs())),
  balances_parallel: await median(() => parallel(balanceJobs())),
  balances_sequential: await timed(() => sequential(balanceJobs())),
};
process.stdout.write(`${JSON.stringify(out)}\n`);
