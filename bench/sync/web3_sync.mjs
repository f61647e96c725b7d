// Baseline of halvek_bench_sync: @solana/web3.js (from tests/peers) reading what the two syncs
// read, against the URL given, the work read from standard input as JSON
// {"owners": [...], "runs": n, "sequential": bool, "accounts"?: bool, "balances"?: bool}. Prints
// one JSON line of milliseconds (the parallel ones n runs after a warm-up, the sequential ones one
// run, when asked for; a read given "false" is left out):
//   accounts_parallel    both programs' token accounts of every owner, all requests at once
//   accounts_sequential  the same, one request at a time
//   balances_parallel    getBalance of every owner, all at once
//   balances_sequential  the same, one at a time
// and "retried", the runs that failed and were timed afresh (every list has its n runs).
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

let retried = 0;
async function timed(fn) {
  for (let attempt = 0; ; attempt++) {
    const start = process.hrtime.bigint();
    try {
      await fn();
      return Number(process.hrtime.bigint() - start) / 1e6;
    } catch (e) {
      if (attempt === 4) throw e;
      retried++;
    }
  }
}

async function runs(fn) {
  await timed(fn); // warm: connections open, code compiled
  const times = [];
  for (let i = 0; i < work.runs; i++) times.push(await timed(fn));
  return times;
}

// Either read alone when asked ("accounts" / "balances" false leaves it out).
const out = {};
const accountsToo = work.accounts !== false;
const balancesToo = work.balances !== false;
if (accountsToo) out.accounts_parallel = await runs(() => parallel(accountJobs()));
if (balancesToo) out.balances_parallel = await runs(() => parallel(balanceJobs()));
if (work.sequential && accountsToo) out.accounts_sequential = await timed(() => sequential(accountJobs()));
if (work.sequential && balancesToo) out.balances_sequential = await timed(() => sequential(balanceJobs()));
out.retried = retried;
process.stdout.write(`${JSON.stringify(out)}\n`);
