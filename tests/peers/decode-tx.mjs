// Oracle for the C++ serialiser: reads one base64 wire transaction on standard input, decodes it
// with @solana/web3.js and prints what web3.js sees (instructions with their account flags, fee
// payer, blockhash, and whether every signature verifies) as JSON.
import { readFileSync } from 'node:fs';
import { Transaction } from '@solana/web3.js';

const tx = Transaction.from(Buffer.from(readFileSync(0, 'utf8').trim(), 'base64'));
process.stdout.write(JSON.stringify({
  feePayer: tx.feePayer?.toBase58() ?? null,
  recentBlockhash: tx.recentBlockhash,
  signatures: tx.signatures.map((s) => ({ publicKey: s.publicKey.toBase58(), signed: s.signature !== null })),
  verified: tx.verifySignatures(true),
  instructions: tx.instructions.map((ix) => ({
    programId: ix.programId.toBase58(),
    keys: ix.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), isSigner: k.isSigner, isWritable: k.isWritable })),
    data: ix.data.toString('hex'),
  })),
}) + '\n');
