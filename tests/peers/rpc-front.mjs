// JSON-RPC front of a local Solana VM (litesvm) for the C++ tests: listens on 127.0.0.1 with
// an ephemeral port, prints "PORT=<n>" once ready, and exits when its standard input closes
// (so it never outlives the test that started it).
//
// Standard methods, answered as a node answers them: getHealth, getLatestBlockhash,
// isBlockhashValid, getBalance, getMinimumBalanceForRentExemption, getAccountInfo ("base64"
// and "base64+zstd"), getMultipleAccounts (at most 100 keys, "base64", dataSlice), getTokenSupply, getTokenAccountsByOwner ("jsonParsed"), sendTransaction
// (a failing transaction is error -32002 with its logs), getSignatureStatuses.
// A JSON array is a batch, answered with a list of answers.
// Test-only: test_airdrop(address, lamports), test_expireBlockhash(), test_reset().
import http from 'node:http';
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { address, getBase58Decoder, getBase58Encoder, getTransactionDecoder } from '@solana/kit';
import { LiteSVM } from 'litesvm';

const TOKEN = 'TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA';
const TOKEN_2022 = 'TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb';
const SYSTEM = '11111111111111111111111111111111';
const U64_MAX = 18446744073709551615n;
const MAX_SLOT_AGE = 150n;

const base58 = { encode: (bytes) => getBase58Decoder().decode(bytes), decode: (text) => getBase58Encoder().encode(text) };
const txDecoder = getTransactionDecoder();

// The error enumerations of the native binding are TypeScript const enums (erased at run
// time); their names come from its declaration file.
const enumNames = (() => {
  const require = createRequire(import.meta.url);
  const text = readFileSync(require.resolve('litesvm/dist/internal.d.ts'), 'utf8');
  const out = {};
  for (const m of text.matchAll(/export declare const enum (\w+) \{([^}]*)\}/g)) {
    out[m[1]] = {};
    for (const e of m[2].matchAll(/(\w+) = (\d+)/g)) out[m[1]][Number(e[2])] = e[1];
  }
  return out;
})();

class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}
const invalidParams = (why) => new RpcError(-32602, `Invalid params: ${why}`);

let svm;
let landed; // signature -> { slot, err }
function reset() {
  // The wrapped-SOL mints exist on every real cluster.
  svm = new LiteSVM().withNativeMints();
  landed = new Map();
}
reset();

const slot = () => svm.getClock().slot;
const context = (value) => ({ context: { slot: slot() }, value });
const commitmentOk = (config) => {
  if (config === undefined || config === null) return;
  if (typeof config !== 'object') throw invalidParams('config is not an object');
  if (config.commitment !== undefined && !['processed', 'confirmed', 'finalized'].includes(config.commitment))
    throw invalidParams('unknown commitment');
};
const toAddress = (text) => {
  try {
    if (typeof text !== 'string') throw new Error();
    return address(text);
  } catch {
    throw invalidParams('Invalid param: WrongSize');
  }
};

// TransactionError as the RPC node writes it in JSON.
function errorJson(err) {
  if (typeof err === 'number') return enumNames.TransactionErrorFieldless?.[err] ?? `TransactionError(${err})`;
  const name = err.constructor?.name ?? '';
  if (name === 'TransactionErrorInstructionError') {
    const inner = err.err();
    let innerJson;
    if (typeof inner === 'number') innerJson = enumNames.InstructionErrorFieldless?.[inner] ?? `InstructionError(${inner})`;
    else if ('code' in inner) innerJson = { Custom: inner.code };
    else innerJson = { BorshIoError: inner.msg };
    return { InstructionError: [err.index, innerJson] };
  }
  if (name === 'TransactionErrorInsufficientFundsForRent') return { InsufficientFundsForRent: { account_index: err.accountIndex } };
  if (name === 'TransactionErrorDuplicateInstruction') return { DuplicateInstruction: err.index };
  if (name === 'TransactionErrorProgramExecutionTemporarilyRestricted')
    return { ProgramExecutionTemporarilyRestricted: { account_index: err.accountIndex } };
  return String(err);
}

function describe(json) {
  if (typeof json === 'string') {
    return { AccountNotFound: 'Attempt to debit an account but found no record of a prior credit.',
             InsufficientFundsForFee: 'Insufficient funds for fee', BlockhashNotFound: 'Blockhash not found',
             AlreadyProcessed: 'This transaction has already been processed',
             SignatureFailure: 'Transaction did not pass signature verification' }[json] ?? json;
  }
  if (json.InstructionError) {
    const [index, inner] = json.InstructionError;
    const text = typeof inner === 'string' ? inner : inner.Custom !== undefined
      ? `custom program error: 0x${inner.Custom.toString(16)}` : JSON.stringify(inner);
    return `Error processing Instruction ${index}: ${text}`;
  }
  if (json.InsufficientFundsForRent)
    return `Transaction results in an account (${json.InsufficientFundsForRent.account_index}) with insufficient funds for rent`;
  return JSON.stringify(json);
}

function encodeData(data, encoding) {
  if (encoding === 'base64') return [Buffer.from(data).toString('base64'), 'base64'];
  if (encoding === 'base64+zstd') {
    const r = spawnSync('zstd', ['-q', '-c', '-3'], { input: Buffer.from(data) });
    if (r.status !== 0) throw new RpcError(-32603, 'Internal error: zstd failed');
    return [r.stdout.toString('base64'), 'base64+zstd'];
  }
  throw invalidParams(`unsupported encoding ${encoding}`);
}

const u64 = (data, offset) => Buffer.from(data).readBigUInt64LE(offset);

function uiAmount(raw, decimals) {
  const s = raw.toString().padStart(decimals + 1, '0');
  const whole = s.slice(0, s.length - decimals);
  const frac = s.slice(s.length - decimals).replace(/0+$/, '');
  const text = frac ? `${whole}.${frac}` : whole;
  return { amount: raw.toString(), decimals, uiAmount: Number(text), uiAmountString: text };
}

function mintOf(mintAddress) {
  const acc = svm.getAccount(mintAddress);
  if (!acc.exists || ![TOKEN, TOKEN_2022].includes(acc.programAddress) || acc.data.length < 82)
    throw invalidParams('Invalid param: not a Token mint');
  // Token-2022 mints with extensions carry the account type 1 at offset 165.
  if (acc.data.length > 82 && !(acc.data.length > 165 && acc.data[165] === 1))
    throw invalidParams('Invalid param: not a Token mint');
  return { supply: u64(acc.data, 36), decimals: acc.data[44], program: acc.programAddress };
}

function isTokenAccount(acc) {
  if (acc.data.length === 165) return true;
  return acc.programAddress === TOKEN_2022 && acc.data.length > 165 && acc.data[165] === 2;
}

function parsedTokenAccount(acc) {
  const data = acc.data;
  const mint = base58.encode(data.subarray(0, 32));
  let decimals = 0;
  try { decimals = mintOf(address(mint)).decimals; } catch { /* a closed mint: 0, as the node's parser does */ }
  const state = ['uninitialized', 'initialized', 'frozen'][data[108]] ?? 'uninitialized';
  return {
    program: acc.programAddress === TOKEN_2022 ? 'spl-token-2022' : 'spl-token',
    parsed: {
      info: {
        isNative: Buffer.from(data).readUInt32LE(109) === 1,
        mint,
        owner: base58.encode(data.subarray(32, 64)),
        state,
        tokenAmount: uiAmount(u64(data, 64), decimals),
      },
      type: 'account',
    },
    space: data.length,
  };
}

const uiAccount = (acc, data) => ({
  data, executable: acc.executable, lamports: acc.lamports, owner: acc.programAddress, rentEpoch: U64_MAX,
  space: BigInt(acc.data.length),
});

const methods = {
  getHealth: () => 'ok',
  getLatestBlockhash: ([config] = []) => {
    commitmentOk(config);
    return context({ blockhash: svm.latestBlockhash(), lastValidBlockHeight: slot() + MAX_SLOT_AGE });
  },
  isBlockhashValid: ([hash, config] = []) => {
    commitmentOk(config);
    if (typeof hash !== 'string') throw invalidParams('blockhash is not a string');
    return context(hash === svm.latestBlockhash());
  },
  getBalance: ([addr, config] = []) => {
    commitmentOk(config);
    return context(svm.getBalance(toAddress(addr)) ?? 0n);
  },
  getMinimumBalanceForRentExemption: ([len] = []) => {
    if (!Number.isInteger(len) || len < 0) throw invalidParams('data length');
    return svm.minimumBalanceForRentExemption(BigInt(len));
  },
  getAccountInfo: ([addr, config = {}] = []) => {
    commitmentOk(config);
    const acc = svm.getAccount(toAddress(addr));
    if (!acc.exists) return context(null);
    return context(uiAccount(acc, encodeData(acc.data, config.encoding ?? 'base64')));
  },
  getMultipleAccounts: ([keys, config = {}] = []) => {
    commitmentOk(config);
    if (!Array.isArray(keys)) throw invalidParams('keys');
    if (keys.length > 100) throw new RpcError(-32602, 'Too many inputs provided; max 100');
    if ((config.encoding ?? 'base64') !== 'base64') throw invalidParams('only base64 is served');
    const slice = config.dataSlice;
    return context(keys.map((k) => {
      const acc = svm.getAccount(toAddress(k));
      if (!acc.exists) return null;
      const data = slice ? acc.data.subarray(slice.offset, slice.offset + slice.length) : acc.data;
      return uiAccount(acc, [Buffer.from(data).toString('base64'), 'base64']);
    }));
  },
  getTokenSupply: ([mint, config] = []) => {
    commitmentOk(config);
    const m = mintOf(toAddress(mint));
    return context(uiAmount(m.supply, m.decimals));
  },
  getTokenAccountsByOwner: ([owner, filter, config = {}] = []) => {
    commitmentOk(config);
    const ownerAddress = toAddress(owner);
    if (config.encoding !== 'jsonParsed') throw invalidParams('only jsonParsed is served');
    if (!filter || typeof filter !== 'object') throw invalidParams('filter');
    let program;
    let mint;
    if (filter.programId !== undefined) {
      program = filter.programId;
      if (![TOKEN, TOKEN_2022].includes(program)) throw invalidParams('Invalid param: unrecognized Token program id');
    } else if (filter.mint !== undefined) {
      mint = toAddress(filter.mint);
      program = mintOf(mint).program;
    } else {
      throw invalidParams('filter');
    }
    const value = [];
    for (const acc of svm.getProgramAccounts(address(program))) {
      if (!isTokenAccount(acc)) continue;
      if (base58.encode(acc.data.subarray(32, 64)) !== ownerAddress) continue;
      if (mint !== undefined && base58.encode(acc.data.subarray(0, 32)) !== mint) continue;
      value.push({ pubkey: acc.address, account: uiAccount(acc, parsedTokenAccount(acc)) });
    }
    return context(value);
  },
  sendTransaction: ([wire, config = {}] = []) => {
    if (typeof wire !== 'string') throw invalidParams('transaction is not a string');
    if ((config.encoding ?? 'base58') !== 'base64') throw invalidParams('only base64 transactions are served');
    let tx;
    try {
      tx = txDecoder.decode(Buffer.from(wire, 'base64'));
    } catch (e) {
      throw invalidParams(`failed to deserialize transaction: ${e.message}`);
    }
    // Preflight as a node does it: a transaction that fails simulation is refused and never
    // lands, so it pays no fee.
    if (!config.skipPreflight) {
      const simulated = svm.simulateTransaction(tx);
      if (typeof simulated.err === 'function') {
        const err = errorJson(simulated.err());
        const meta = simulated.meta();
        throw new RpcError(-32002, `Transaction simulation failed: ${describe(err)}`, {
          accounts: null, err, innerInstructions: null, logs: meta.logs(), replacementBlockhash: null,
          returnData: null, unitsConsumed: meta.computeUnitsConsumed(),
        });
      }
    }
    const result = svm.sendTransaction(tx);
    if (typeof result.err === 'function') {
      const sig = base58.encode(result.meta().signature());
      landed.set(sig, { slot: slot(), err: errorJson(result.err()) });
      return sig;
    }
    const sig = base58.encode(result.signature());
    landed.set(sig, { slot: slot(), err: null });
    return sig;
  },
  getSignatureStatuses: ([signatures] = []) => {
    if (!Array.isArray(signatures)) throw invalidParams('signatures');
    return context(signatures.map((s) => {
      const t = landed.get(s);
      if (!t) return null;
      return { slot: t.slot, confirmations: null, err: t.err, status: t.err === null ? { Ok: null } : { Err: t.err },
               confirmationStatus: 'finalized' };
    }));
  },
  test_airdrop: ([addr, amount] = []) => {
    const a = toAddress(addr);
    if (!(Number.isInteger(amount) && amount > 0) && typeof amount !== 'bigint') throw invalidParams('lamports');
    // A direct balance change: an airdrop transaction would repeat (AlreadyProcessed) for the
    // same amount under the same blockhash.
    const acc = svm.getAccount(a);
    const next = acc.exists
      ? { ...acc, lamports: acc.lamports + BigInt(amount) }
      : { address: a, data: new Uint8Array(), executable: false, lamports: BigInt(amount), programAddress: address(SYSTEM), space: 0n };
    svm.setAccount(next);
    return svm.getBalance(a);
  },
  test_expireBlockhash: () => {
    svm.expireBlockhash();
    return svm.latestBlockhash();
  },
  test_reset: () => {
    reset();
    return null;
  },
};

// JSON with u64 values written as plain integers.
const stringify = (value) =>
  JSON.stringify(value, (_, v) => (typeof v === 'bigint' ? `__u64:${v}__` : v)).replace(/"__u64:(\d+)__"/g, '$1');

function answer(request) {
  const id = request?.id ?? null;
  if (!request || typeof request !== 'object' || request.jsonrpc !== '2.0' || typeof request.method !== 'string')
    return { jsonrpc: '2.0', error: { code: -32600, message: 'Invalid request' }, id };
  const method = methods[request.method];
  if (!method) return { jsonrpc: '2.0', error: { code: -32601, message: 'Method not found' }, id };
  const params = request.params ?? [];
  if (!Array.isArray(params)) return { jsonrpc: '2.0', error: { code: -32602, message: 'Invalid params' }, id };
  try {
    return { jsonrpc: '2.0', result: method(params), id };
  } catch (e) {
    if (e instanceof RpcError) {
      const error = { code: e.code, message: e.message };
      if (e.data !== undefined) error.data = e.data;
      return { jsonrpc: '2.0', error, id };
    }
    return { jsonrpc: '2.0', error: { code: -32603, message: `Internal error: ${e.message}` }, id };
  }
}

const server = http.createServer((req, res) => {
  if (req.method !== 'POST') {
    res.writeHead(405).end();
    return;
  }
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    let body;
    try {
      const request = JSON.parse(Buffer.concat(chunks).toString('utf8'));
      if (Array.isArray(request) && request.length > 0) body = request.map(answer);
      else body = answer(Array.isArray(request) ? null : request);
    } catch {
      body = { jsonrpc: '2.0', error: { code: -32700, message: 'Parse error' }, id: null };
    }
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(stringify(body));
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`PORT=${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
