// Compatibility of the database file with an independent build of the codec: the npm module
// better-sqlite3-multiple-ciphers reads what our build wrote, and our build reads what the
// module wrote. Our side runs through the real command table (halvek-invoke).
//
//   node oracle.mjs <path to halvek-invoke>
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

let Database;
try {
  Database = (await import('better-sqlite3-multiple-ciphers')).default;
} catch (e) {
  console.log(`SKIP: better-sqlite3-multiple-ciphers is not installed here (run scripts/setup.sh): ${e.message}`);
  process.exit(77);
}

const invokeBin = process.argv[2];
assert.ok(invokeBin && fs.existsSync(invokeBin), `halvek-invoke not found: ${invokeBin}`);

// Non-ASCII on purpose: the key reaches the cipher as its UTF-8 bytes, unchanged.
const KEY = 'clé de test ü 🔑';
const TESTNET = 'https://api.testnet.solana.com';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'halvek-oracle-'));

// Runs commands through our build against `dbPath`; answers one {ok}|{err} per command.
function ours(dbPath, commands) {
  const storeDir = path.join(work, `store-${path.basename(dbPath)}`);
  fs.mkdirSync(storeDir, { recursive: true });
  fs.writeFileSync(path.join(storeDir, 'store.json'), JSON.stringify({ db_path: dbPath }));
  const input = commands.map((c) => JSON.stringify(c)).join('\n') + '\n';
  const r = spawnSync(invokeBin, ['--store', storeDir], { input, encoding: 'utf8', timeout: 60_000 });
  assert.equal(r.status, 0, `halvek-invoke failed: ${r.stderr}`);
  return r.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

// The module's own pragmas, the way any other program would open the file.
function theirs(file, { key = KEY, cipher = 'aes256cbc' } = {}) {
  const db = new Database(file);
  if (cipher) db.pragma(`cipher='${cipher}'`);
  db.pragma(`key='${key.replaceAll("'", "''")}'`);
  return db;
}

function refusedAsNotADatabase(open) {
  assert.throws(
    () => {
      const db = open();
      try {
        db.prepare('SELECT count(*) FROM sqlite_master').get();
      } finally {
        db.close();
      }
    },
    (e) => e.code === 'SQLITE_NOTADB' && /file is not a database/.test(e.message),
  );
}

const checks = [];
function check(name, fn) {
  checks.push([name, fn]);
}

check('a file written by our build opens in the module with cipher aes256cbc and the same key', () => {
  const file = path.join(work, 'ours.db');
  const topology = { nodes: [{ id: 'w1', x: 1.5 }], label: 'ü' };
  const answers = ours(file, [
    { cmd: 'db_init_with_encryption_key_cmd', args: { encryptionKey: KEY, cluster: ' TestNet ' } },
    { cmd: 'unseal_database_with_encryption_key', args: { encryptionKey: KEY } },
    { cmd: 'save_topology_config', args: { topology } },
    { cmd: 'config_set', args: { key: 'probe', value: 'MARKER-PLAINTEXT-PROBE' } },
  ]);
  assert.deepEqual(answers, [{ ok: null }, { ok: null }, { ok: null }, { ok: null }]);

  const bytes = fs.readFileSync(file);
  assert.notEqual(bytes.subarray(0, 15).toString('latin1'), 'SQLite format 3');
  assert.equal(bytes.indexOf('MARKER-PLAINTEXT-PROBE'), -1);

  const db = theirs(file);
  try {
    assert.equal(db.pragma('user_version', { simple: true }), 3);
    const tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").pluck().all();
    assert.deepEqual(tables, ['accounts', 'boxes', 'config', 'mints', 'tokens', 'transactions', 'wallet_balances',
      'wallet_box_vault', 'wallet_vault', 'wallets']);
    const config = Object.fromEntries(db.prepare('SELECT key, value FROM config').raw().all());
    assert.deepEqual(config, {
      cluster: ' TestNet ',
      rpc_url: TESTNET,
      topology_cache: JSON.stringify(topology),
      probe: '"MARKER-PLAINTEXT-PROBE"',
    });
    assert.equal(db.pragma('integrity_check', { simple: true }), 'ok');
  } finally {
    db.close();
  }
  refusedAsNotADatabase(() => theirs(file, { key: 'wrong key' }));
  refusedAsNotADatabase(() => theirs(file, { cipher: 'chacha20' }));
});

check('a file written by the module unseals in our build and is upgraded in place', () => {
  const file = path.join(work, 'theirs.db');
  const db = theirs(file);
  db.exec(`CREATE TABLE config (key TEXT PRIMARY KEY, value TEXT NOT NULL);
           CREATE TABLE boxes (id TEXT PRIMARY KEY, title TEXT NOT NULL, description TEXT,
                               CONSTRAINT uq_boxes_title UNIQUE (title));`);
  db.prepare('INSERT INTO config VALUES (?, ?)').run('rpc_url', 'http://127.0.0.1:1/from-node');
  db.prepare('INSERT INTO config VALUES (?, ?)').run('topology_cache', JSON.stringify({ from: 'node', n: [1, 2] }));
  db.prepare('INSERT INTO boxes VALUES (?, ?, ?)').run('b1', 'Node box', null);
  db.close();

  const answers = ours(file, [
    { cmd: 'unseal_database_with_encryption_key', args: { encryptionKey: 'wrong key' } },
    { cmd: 'unseal_database_with_encryption_key', args: { encryptionKey: KEY } },
    { cmd: 'load_topology_config' },
    { cmd: 'config_get', args: { key: 'rpc_url' } },
  ]);
  assert.deepEqual(answers[0], { err: 'Unseal failure: migration error: SQLite failure: `file is not a database`' });
  assert.deepEqual(answers[1], { ok: null });
  assert.deepEqual(answers[2], { ok: { from: 'node', n: [1, 2] } });
  assert.match(answers[3].err, /^json decode failed for key `rpc_url`: /);

  const again = theirs(file);
  try {
    assert.equal(again.pragma('user_version', { simple: true }), 3);
    const walletColumns = again.prepare("SELECT name FROM pragma_table_info('wallets')").pluck().all();
    assert.equal(walletColumns.at(-1), 'key_scheme');
    assert.equal(again.prepare('SELECT title FROM boxes').pluck().get(), 'Node box');
    assert.equal(again.pragma('integrity_check', { simple: true }), 'ok');
  } finally {
    again.close();
  }
});

let failed = 0;
for (const [name, fn] of checks) {
  try {
    fn();
    console.log(`ok - ${name}`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name}\n${e.stack}`);
  }
}
fs.rmSync(work, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
