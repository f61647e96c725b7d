// The maker's update server for tests/package/debian-root.sh: serves the files under DIR at their
// paths over HTTPS on 127.0.0.1:443 (inside the test's own network namespace), logs each request
// line to standard output, and writes READY once it listens.
//
// usage: node update-server.mjs DIR CERT KEY READY
import { createServer } from 'node:https';
import { readFileSync, writeFileSync } from 'node:fs';
import { resolve, sep } from 'node:path';

const [dir, cert, key, ready] = process.argv.slice(2);
const root = resolve(dir);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  console.log(`${req.method} ${req.url}`);
  const file = resolve(root, '.' + decodeURIComponent(new URL(req.url, 'https://127.0.0.1').pathname));
  let body;
  try {
    if (!file.startsWith(root + sep)) throw new Error('outside');
    body = readFileSync(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Length': body.length }).end(body);
});
server.listen(443, '127.0.0.1', () => writeFileSync(ready, 'listening\n'));
