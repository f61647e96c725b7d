// Writes vectors/ata.json: associated token account addresses computed by @solana/spl-token
// (and the bump by @solana/web3.js) for owner/mint pairs under both token programs. Run once
// with `node make-ata-vectors.mjs`; the output is committed and read by the C++ tests.
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { Keypair, PublicKey } from '@solana/web3.js';
import {
  ASSOCIATED_TOKEN_PROGRAM_ID,
  TOKEN_2022_PROGRAM_ID,
  TOKEN_PROGRAM_ID,
  getAssociatedTokenAddressSync,
} from '@solana/spl-token';

const seeded = (label) => Keypair.fromSeed(createHash('sha256').update(label).digest()).publicKey;

const owners = [new PublicKey('9WzDXwBbmkg8ZTbNMqUxvQRAyrZzDsGYdLVL9zYtAWWM'), PublicKey.default];
for (let i = 0; owners.length < 18; i++) owners.push(seeded(`owner-${i}`));
// Program-derived owners (off the curve), as a pool or vault would be.
owners.push(PublicKey.findProgramAddressSync([Buffer.from('vault')], TOKEN_PROGRAM_ID)[0]);
owners.push(PublicKey.findProgramAddressSync([Buffer.from('pool'), Buffer.from([7])], ASSOCIATED_TOKEN_PROGRAM_ID)[0]);

const mints = [new PublicKey('EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v'),
               new PublicKey('So11111111111111111111111111111111111111112')];
for (let i = 0; mints.length < owners.length; i++) mints.push(seeded(`mint-${i}`));

const vectors = [];
owners.forEach((owner, i) => {
  const mint = mints[i];
  for (const [program, id] of [['classic', TOKEN_PROGRAM_ID], ['2022', TOKEN_2022_PROGRAM_ID]]) {
    const ata = getAssociatedTokenAddressSync(mint, owner, true, id, ASSOCIATED_TOKEN_PROGRAM_ID);
    const [pda, bump] = PublicKey.findProgramAddressSync(
      [owner.toBuffer(), id.toBuffer(), mint.toBuffer()], ASSOCIATED_TOKEN_PROGRAM_ID);
    if (!pda.equals(ata)) throw new Error('spl-token and web3.js disagree');
    vectors.push({ owner: owner.toBase58(), mint: mint.toBase58(), program, ata: ata.toBase58(), bump });
  }
});

const header = 'Associated token account addresses by @solana/spl-token 0.4.14 (bump by @solana/web3.js 1.98.4); made by make-ata-vectors.mjs';
writeFileSync(new URL('./vectors/ata.json', import.meta.url), JSON.stringify({ source: header, vectors }, null, 1) + '\n');
console.log(`${vectors.length} vectors, bumps: ${[...new Set(vectors.map((v) => v.bump))].sort((a, b) => b - a).join(' ')}`);
