// Loopback stand-ins for the program's outside peers: a JSON-RPC endpoint that answers late or
// never, and a bare listener that counts who connects to it.
import { createServer as createHttpServer } from "node:http";
import { createServer as createTcpServer } from "node:net";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const BLOCKHASH = "4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofM";

function result(method) {
  if (method === "getBalance") return { context: { slot: 1 }, value: 1_500_000_000 };
  if (method === "getLatestBlockhash") return { context: { slot: 1 }, value: { blockhash: BLOCKHASH, lastValidBlockHeight: 10 } };
  return null;
}

// `delayMs`: how long each request waits for its answer (a number, or a function of the request's
// index); null holds every request unanswered until stop().
export async function startRpcPeer({ delayMs = null } = {}) {
  const seen = [];
  const timers = new Set();
  let delay = delayMs;
  const server = createHttpServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      let msg = {};
      try {
        msg = JSON.parse(body);
      } catch {}
      seen.push(msg.method);
      if (delay === null) return;
      const wait = typeof delay === "function" ? delay(seen.length - 1) : delay;
      const timer = setTimeout(() => {
        timers.delete(timer);
        const r = result(msg.method);
        const reply = r === null ? { error: { code: -32601, message: "Method not found" } } : { result: r };
        res.setHeader("content-type", "application/json");
        res.end(JSON.stringify({ jsonrpc: "2.0", id: msg.id ?? 1, ...reply }));
      }, wait);
      timers.add(timer);
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    count: (method) => seen.filter((m) => m === method).length,
    requests: () => seen.length,
    answering: () => timers.size,
    setDelay: (ms) => (delay = ms),
    stop() {
      for (const t of timers) clearTimeout(t);
      server.closeAllConnections();
      server.close();
    },
  };
}

// A TCP listener on `host` that only records connections.
export async function startListener(host = "127.0.0.2") {
  const sockets = new Set();
  let connections = 0;
  const server = createTcpServer((socket) => {
    connections++;
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, host, resolve);
  });
  return {
    host,
    port: server.address().port,
    connections: () => connections,
    stop() {
      for (const s of sockets) s.destroy();
      server.close();
    },
  };
}

// The store file of a run whose data directory is `dataHome`, pointing the login at `dbPath`.
export function writeStore(dataHome, dbPath) {
  const dir = join(dataHome, "com.halvek");
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, "store.json"), JSON.stringify({ db_path: dbPath }));
}
