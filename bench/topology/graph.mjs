// Topology graph code at many wallets: the fresh layout (build, account nodes, layout), the
// merge of a stored snapshot with the current data (a new wallet per box, a new account per
// wallet), and the edges of the fresh layout as drawn (routed around the nodes they do not join). Baseline: the same graph with 10 wallets, measured in the same run. Prints medians and,
// per size, the time ratio against the baseline and that ratio per wallet (1.0 = linear).
//
// usage: node bench/topology/graph.mjs [RUNS]
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { ACCOUNTS_PER_WALLET, holdings, mints } from "./holdings.mjs";

const runs = Number(process.argv[2] ?? 9);
const repo = resolve(import.meta.dirname, "../..");
const { build } = await import(
  pathToFileURL(
    createRequire(join(repo, "ui", "package.json")).resolve("rolldown"),
  ).href
);

// The page's own module, bundled as the interface's build does (type annotations removed).
const dir = mkdtempSync(join(tmpdir(), "topology-bench-"));
await build({
  input: join(repo, "ui/src/screens/topology/graph.ts"),
  output: { file: join(dir, "graph.mjs"), format: "esm" },
  logLevel: "silent",
});
await build({
  input: join(repo, "ui/src/screens/topology/far.ts"),
  output: { file: join(dir, "far.mjs"), format: "esm" },
  logLevel: "silent",
});
const { freshGraph, mergeSnapshot } = await import(
  pathToFileURL(join(dir, "graph.mjs")).href
);
const { curves, farNodes } = await import(
  pathToFileURL(join(dir, "far.mjs")).href
);
rmSync(dir, { recursive: true, force: true });

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function measure(wallets) {
  const h = holdings(wallets);
  const fresh = [];
  const merge = [];
  const route = [];
  // Repeats per run keep the small graph above the timer's resolution.
  const repeat = Math.max(1, Math.round(3000 / wallets));
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    let graph;
    for (let i = 0; i < repeat; i++)
      graph = freshGraph(h.boxList, h.walletList, h.accounts, mints);
    fresh.push((performance.now() - t) / repeat);
    const snapshot = JSON.parse(JSON.stringify(graph));
    t = performance.now();
    for (let i = 0; i < repeat; i++)
      mergeSnapshot(snapshot, h.boxList, h.moreWallets, h.moreAccounts, mints);
    merge.push((performance.now() - t) / repeat);
    t = performance.now();
    for (let i = 0; i < repeat; i++) curves(farNodes(graph.nodes), graph.edges);
    route.push((performance.now() - t) / repeat);
  }
  return {
    nodes: h.boxList.length + wallets * (1 + ACCOUNTS_PER_WALLET),
    fresh: median(fresh),
    merge: median(merge),
    route: median(route),
  };
}

measure(300); // warm-up
const SIZES = [10, 300, 1000];
const results = SIZES.map((n) => ({ wallets: n, ...measure(n) }));
const base = results[0];
console.log(
  `topology graph code, median of ${runs} runs; baseline: ${base.wallets} wallets (${base.nodes} nodes)`,
);
for (const r of results) {
  const per = r.wallets / base.wallets;
  console.log(
    `${String(r.wallets).padStart(5)} wallets ${String(r.nodes).padStart(6)} nodes | fresh layout ${r.fresh.toFixed(3).padStart(9)} ms  x${(r.fresh / base.fresh).toFixed(1).padStart(6)}  per wallet x${(r.fresh / base.fresh / per).toFixed(2)}` +
      ` | merge ${r.merge.toFixed(3).padStart(9)} ms  x${(r.merge / base.merge).toFixed(1).padStart(6)}  per wallet x${(r.merge / base.merge / per).toFixed(2)}` +
      ` | edges ${r.route.toFixed(3).padStart(9)} ms  x${(r.route / base.route).toFixed(1).padStart(6)}  per wallet x${(r.route / base.route / per).toFixed(2)}`,
  );
}
