// Baseline for bench/solana_bench.cpp: the same work with @solana/web3.js and
// @solana/spl-token, from the npm tree of tests/peers (passed as the first argument).
// Prints one JSON line of operations per second.
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';

const [peersDir, countText] = process.argv.slice(2);
const require = createRequire(`${peersDir}/package.json`);
const { Keypair, PublicKey, SystemProgram, Transaction } = require('@solana/web3.js');
const { getAssociatedTokenAddressSync, TOKEN_PROGRAM_ID } = require('@solana/spl-token');

const count = Number(countText);
const payer = Keypair.fromSeed(createHash('sha256').update('payer').digest());
const recipient = Keypair.fromSeed(createHash('sha256').update('recipient').digest()).publicKey;
const feeReceiver = Keypair.fromSeed(createHash('sha256').update('fee').digest()).publicKey;
const blockhash = new PublicKey(createHash('sha256').update('blockhash').digest()).toBase58();

function perSecond(fn) {
  for (let i = 0; i < Math.min(200, count); i++) fn(i);  // warm-up
  const start = process.hrtime.bigint();
  let sink = 0;
  for (let i = 0; i < count; i++) sink += fn(i);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (sink === -1) console.log(sink);
  return count / seconds;
}

const transfer = perSecond((i) => {
  const tx = new Transaction({ feePayer: payer.publicKey, recentBlockhash: blockhash });
  tx.add(SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: recipient, lamports: 1_000_000 + i }));
  tx.add(SystemProgram.transfer({ fromPubkey: payer.publicKey, toPubkey: feeReceiver, lamports: 150_000 }));
  tx.sign(payer);
  return tx.serialize().length;
});

const owners = Array.from({ length: count }, (_, i) => new PublicKey(createHash('sha256').update(`owner-${i}`).digest()));
const mint = new PublicKey(createHash('sha256').update('mint').digest());
const ata = perSecond((i) => getAssociatedTokenAddressSync(mint, owners[i], true, TOKEN_PROGRAM_ID).toBytes()[0]);

console.log(JSON.stringify({ transfer, ata }));
