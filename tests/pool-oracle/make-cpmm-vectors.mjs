// Independent encoder for the constant-product pool's `initialize` and the wrapped-SOL steps:
// the pool's derived addresses and instruction from @raydium-io/raydium-sdk-v2, the associated
// token accounts and the SyncNative, CloseAccount and idempotent-create instructions from
// @solana/spl-token, the System transfer and the PDA bumps from @solana/web3.js.
//
//   node make-cpmm-vectors.mjs           writes vectors/cpmm.json (committed; read by the C++ tests)
//   node make-cpmm-vectors.mjs --check   fails when the committed file differs from what it would write
//
// The SDK's account flags are recorded as the SDK sets them; they differ from ours for the
// creator, the configuration, the authority and the two mints, which we mark writable.
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';

let sdk, web3, spl;
try {
  sdk = await import('@raydium-io/raydium-sdk-v2');
  web3 = await import('@solana/web3.js');
  spl = await import('@solana/spl-token');
} catch (e) {
  console.log(`SKIP: the oracle's npm tree is not installed here (npm ci in tests/pool-oracle): ${e.message}`);
  process.exit(77);
}
const { Keypair, PublicKey, SystemProgram } = web3;
const BN = (await import('bn.js')).default;

const seeded = (label) => Keypair.fromSeed(createHash('sha256').update(label).digest()).publicKey;
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const metas = (ix) => ix.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), signer: k.isSigner, writable: k.isWritable }));
const instruction = (ix) => ({ program: ix.programId.toBase58(), accounts: metas(ix), data: hex(ix.data) });
const programOf = (kind) => (kind === 'token2022' ? spl.TOKEN_2022_PROGRAM_ID : spl.TOKEN_PROGRAM_ID);

const clusters = {
  devnet: {
    program: sdk.DEVNET_PROGRAM_ID.CREATE_CPMM_POOL_PROGRAM,
    amm_config: new PublicKey('9zSzfkYy6awexsHvmggeH36pfVUdDGyCcwmjT3AQPBj6'),
    fee_receiver: sdk.DEVNET_PROGRAM_ID.CREATE_CPMM_POOL_FEE_ACC,
  },
  'mainnet-beta': {
    program: sdk.CREATE_CPMM_POOL_PROGRAM,
    amm_config: new PublicKey('D4FPEruKEHrG5TenZ2mpDGEfu1iUvTiqBxvpU8HLBvC2'),
    fee_receiver: sdk.CREATE_CPMM_POOL_FEE_ACC,
  },
};

const WSOL = new PublicKey('So11111111111111111111111111111111111111112');
const USDC = new PublicKey('EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v');
const creator = seeded('pool-creator');
const otherOwner = seeded('pool-owner');
const U64_MAX = '18446744073709551615';

// Side a and side b as the plan gives them; the instruction orders them itself.
const cases = [
  { cluster: 'devnet', owner: creator, a: [WSOL, 'classic', '5'], b: [USDC, 'classic', '7'] },
  { cluster: 'devnet', owner: creator, a: [USDC, 'classic', '7'], b: [WSOL, 'classic', '5'] },
  { cluster: 'mainnet-beta', owner: creator, a: [seeded('mint-x'), 'token2022', '1000'], b: [seeded('mint-y'), 'classic', '2000'] },
  { cluster: 'mainnet-beta', owner: otherOwner, a: [seeded('mint-y'), 'classic', U64_MAX], b: [seeded('mint-x'), 'token2022', '0'] },
  { cluster: 'devnet', owner: otherOwner, a: [seeded('mint-z'), 'token2022', '42'], b: [seeded('mint-w'), 'token2022', '43'] },
  // Equal mints are not refused: token0 and token1 are that mint and the two vaults coincide.
  { cluster: 'devnet', owner: creator, a: [USDC, 'classic', '1'], b: [USDC, 'classic', '2'] },
];

const initialize = cases.map(({ cluster, owner, a, b }) => {
  const ids = clusters[cluster];
  const side = ([mint, program, amount]) => ({ mint, program, amount });
  const [s0, s1] = Buffer.compare(a[0].toBuffer(), b[0].toBuffer()) <= 0 ? [side(a), side(b)] : [side(b), side(a)];
  const keys = sdk.getCreatePoolKeys({ programId: ids.program, configId: ids.amm_config, mintA: s0.mint, mintB: s1.mint });
  const authority = PublicKey.findProgramAddressSync([Buffer.from('vault_and_lp_mint_auth_seed')], ids.program);
  if (!authority[0].equals(keys.authority)) throw new Error('authority: SDK and web3.js disagree');
  const ata = (mint, program) => spl.getAssociatedTokenAddressSync(mint, owner, true, program, spl.ASSOCIATED_TOKEN_PROGRAM_ID);
  const ata0 = ata(s0.mint, programOf(s0.program));
  const ata1 = ata(s1.mint, programOf(s1.program));
  const ataLp = ata(keys.lpMint, spl.TOKEN_PROGRAM_ID);
  const ix = sdk.makeCreateCpmmPoolInInstruction(
    ids.program, creator, ids.amm_config, keys.authority, keys.poolId, s0.mint, s1.mint, keys.lpMint,
    ata0, ata1, ataLp, keys.vaultA, keys.vaultB, ids.fee_receiver, programOf(s0.program), programOf(s1.program),
    keys.observationId, new BN(s0.amount), new BN(s1.amount), new BN(0));
  return {
    input: {
      cluster,
      program_id: ids.program.toBase58(),
      amm_config: ids.amm_config.toBase58(),
      fee_receiver: ids.fee_receiver.toBase58(),
      creator: creator.toBase58(),
      owner: owner.toBase58(),
      a: { mint: a[0].toBase58(), program: a[1], raw: a[2] },
      b: { mint: b[0].toBase58(), program: b[1], raw: b[2] },
    },
    token0: s0.mint.toBase58(),
    token1: s1.mint.toBase58(),
    authority: keys.authority.toBase58(),
    authority_bump: authority[1],
    pool_state: keys.poolId.toBase58(),
    lp_mint: keys.lpMint.toBase58(),
    token0_vault: keys.vaultA.toBase58(),
    token1_vault: keys.vaultB.toBase58(),
    observation_state: keys.observationId.toBase58(),
    owner_token0_ata: ata0.toBase58(),
    owner_token1_ata: ata1.toBase58(),
    owner_lp_ata: ataLp.toBase58(),
    instruction: instruction(ix),
  };
});

// The wrapped-SOL steps of the first case's owner, wrapping that case's 5 lamports.
const owner = creator;
const wsolAta = spl.getAssociatedTokenAddressSync(WSOL, owner, true, spl.TOKEN_PROGRAM_ID);
const createAta = (mint) => instruction(spl.createAssociatedTokenAccountIdempotentInstruction(
  owner, spl.getAssociatedTokenAddressSync(mint, owner, true, spl.TOKEN_PROGRAM_ID), owner, mint,
  spl.TOKEN_PROGRAM_ID, spl.ASSOCIATED_TOKEN_PROGRAM_ID));
const wsol = {
  owner: owner.toBase58(),
  wsol_ata: wsolAta.toBase58(),
  lamports: '5',
  transfer: instruction(SystemProgram.transfer({ fromPubkey: owner, toPubkey: wsolAta, lamports: 5n })),
  sync_native: instruction(spl.createSyncNativeInstruction(wsolAta, spl.TOKEN_PROGRAM_ID)),
  close_account: instruction(spl.createCloseAccountInstruction(wsolAta, owner, owner, [], spl.TOKEN_PROGRAM_ID)),
  create_ata_idempotent: { [WSOL.toBase58()]: createAta(WSOL), [USDC.toBase58()]: createAta(USDC) },
};

const discriminator = createHash('sha256').update('global:initialize').digest().subarray(0, 8);
const out = {
  source: 'made by make-cpmm-vectors.mjs with @raydium-io/raydium-sdk-v2 0.2.73-alpha, ' +
    '@solana/spl-token 0.4.14 and @solana/web3.js 1.98.4 (account flags are the SDK\'s)',
  discriminator: hex(discriminator),
  sdk_program_ids: {
    devnet: clusters.devnet.program.toBase58(),
    'mainnet-beta': clusters['mainnet-beta'].program.toBase58(),
  },
  sdk_fee_receivers: {
    devnet: clusters.devnet.fee_receiver.toBase58(),
    'mainnet-beta': clusters['mainnet-beta'].fee_receiver.toBase58(),
  },
  initialize,
  wsol,
};
if (hex(discriminator) !== initialize[0].instruction.data.slice(0, 16)) throw new Error('discriminator differs');

const text = JSON.stringify(out, null, 1) + '\n';
const target = new URL('./vectors/cpmm.json', import.meta.url);
if (process.argv.includes('--check')) {
  const committed = readFileSync(target, 'utf8');
  if (committed !== text) {
    console.error('vectors/cpmm.json differs from what the oracle writes now; run node make-cpmm-vectors.mjs');
    process.exit(1);
  }
  console.log(`vectors/cpmm.json matches: ${initialize.length} initialize cases`);
} else {
  writeFileSync(target, text);
  console.log(`${initialize.length} initialize cases written`);
}
