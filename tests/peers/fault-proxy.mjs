// A JSON-RPC proxy in front of another endpoint (its first argument) for the C++ tests, which
// loses the answer to a transaction the way networks do. Listens on 127.0.0.1 with an ephemeral
// port, prints "PORT=<n>" once ready, and exits when its standard input closes.
//
// Every request is forwarded as it is, except that the next sendTransaction meets the fault
// set with the proxy's own method proxy_fault([name, ms]):
//   "drop-after-forward": forwarded, then the client's connection is closed without an answer;
//   "die-after-receive":  forwarded, then the listener and every connection close (requests are
//                         refused) for `ms` milliseconds before it listens again on the same port;
//   "hold":               not forwarded yet, the client's connection closed without an answer;
//                         proxy_release() forwards it later, as a stalled chain takes it late.
// proxy_stats() answers {"sends": n}: the sendTransaction requests that reached the proxy.
import http from 'node:http';

const upstream = new URL(process.argv[2]);
let fault = null;
let held = [];
let sends = 0;
const sockets = new Set();

function forward(body) {
  return new Promise((resolve, reject) => {
    const req = http.request(
      { hostname: upstream.hostname, port: upstream.port, path: upstream.pathname, method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(chunks) }));
      });
    req.on('error', reject);
    req.end(body);
  });
}

const answer = (res, id, result) => {
  const text = JSON.stringify({ jsonrpc: '2.0', id, result });
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(text);
};

let server;
function listen(port) {
  server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const body = Buffer.concat(chunks).toString();
      let call = {};
      try { call = JSON.parse(body); } catch { /* forwarded as it is */ }
      if (call.method === 'proxy_fault') {
        fault = { name: call.params[0], ms: call.params[1] ?? 0 };
        return answer(res, call.id, null);
      }
      if (call.method === 'proxy_release') {
        const waiting = held;
        held = [];
        for (const b of waiting) await forward(b);
        return answer(res, call.id, waiting.length);
      }
      if (call.method === 'proxy_stats') return answer(res, call.id, { sends });
      let now = null;
      if (call.method === 'sendTransaction') {
        sends += 1;
        now = fault;
        fault = null;
      }
      if (now?.name === 'hold') {
        held.push(body);
        return req.socket.destroy();
      }
      let reply;
      try {
        reply = await forward(body);
      } catch {
        return req.socket.destroy();
      }
      if (now?.name === 'drop-after-forward') return req.socket.destroy();
      if (now?.name === 'die-after-receive') {
        const port = server.address().port;
        server.close();
        for (const s of sockets) s.destroy();
        setTimeout(() => listen(port), now.ms);
        return;
      }
      res.writeHead(reply.status, { 'Content-Type': 'application/json' });
      res.end(reply.body);
    });
  });
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  server.listen(port, '127.0.0.1', () => {
    if (port === 0) process.stdout.write(`PORT=${server.address().port}\n`);
  });
}
listen(0);
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
