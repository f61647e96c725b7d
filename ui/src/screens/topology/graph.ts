// The topology graph as data: nodes and edges built from the core's records, laid out, merged
// with a stored snapshot and refreshed with new balances. Nothing here touches the page.
import dagre from "@dagrejs/dagre";
import type { Edge, Node, Viewport } from "@xyflow/react";
import type { Box, MintAddress, TokenAccount, WalletWithBox } from "../../bridge";

export type BoxData = { kind: "box"; box: Box; label: string };
export type WalletData = { kind: "wallet"; wallet: WalletWithBox; label: string };
export type TokenAccountData = {
  kind: "tokenAccount";
  account: TokenAccount;
  mint?: MintAddress;
  walletId: string;
  walletTitle: string;
  boxId: string;
};
export type TopologyData = BoxData | WalletData | TokenAccountData;
export type TopologyNode = Node<TopologyData>;
export type TopologyEdge = Edge;
export type AccountsByWallet = Record<string, TokenAccount[]>;

export type TopologySnapshot = {
  nodes: TopologyNode[];
  edges: TopologyEdge[];
  mints: MintAddress[];
  edgeType: "default";
  viewport?: Viewport;
};

export const boxNodeId = (boxId: string) => `box:${boxId}`;
export const walletNodeId = (walletId: string) => `wallet:${walletId}`;
export const accountNodeId = (address: string) => `ta:${address}`;
export const boxEdgeId = (boxId: string, walletId: string) => `edge:box:${boxId}->wallet:${walletId}`;
export const accountEdgeId = (walletId: string, address: string) => `edge:wallet:${walletId}->ta:${address}`;

const edge = (id: string, source: string, target: string): TopologyEdge => ({ id, source, target, type: "default" });

function boxNode(box: Box, position = { x: 0, y: 0 }): TopologyNode {
  return { id: boxNodeId(box.id), type: "box", position, className: "node-box", data: { kind: "box", box, label: box.title } };
}

function walletNode(wallet: WalletWithBox, position = { x: 0, y: 0 }): TopologyNode {
  return {
    id: walletNodeId(wallet.id),
    type: "wallet",
    position,
    className: "node-wallet",
    data: { kind: "wallet", wallet, label: wallet.title },
  };
}

/** One node per box and per wallet, all at the origin, and the edge of every wallet in a box. */
export function buildGraph(boxes: readonly Box[], wallets: readonly WalletWithBox[]) {
  const nodes: TopologyNode[] = [...boxes.map((b) => boxNode(b)), ...wallets.map((w) => walletNode(w))];
  const edges = wallets
    .filter((w) => w.box_id)
    .map((w) => edge(boxEdgeId(w.box_id, w.id), boxNodeId(w.box_id), walletNodeId(w.id)));
  return { nodes, edges };
}

/** Adds the wallet's missing account nodes below it (80 + 80·i) and their missing edges. */
export function addTokenAccountNodes(
  nodes: TopologyNode[],
  edges: TopologyEdge[],
  walletId: string,
  accounts: readonly TokenAccount[],
  mints: readonly MintAddress[],
) {
  const wallet = nodes.find((n) => n.id === walletNodeId(walletId));
  const at = wallet?.position ?? { x: 0, y: 0 };
  const record = wallet?.data.kind === "wallet" ? wallet.data.wallet : undefined;
  const walletTitle = record?.title ?? "";
  const boxId = record?.box_id ?? "";
  const nodeIds = new Set(nodes.map((n) => n.id));
  const edgeIds = new Set(edges.map((e) => e.id));
  const outNodes = nodes.slice();
  const outEdges = edges.slice();
  accounts.forEach((account, i) => {
    const id = accountNodeId(account.address);
    if (!nodeIds.has(id)) {
      nodeIds.add(id);
      const mint = mints.find((m) => m.address === account.mint);
      const data: TokenAccountData = { kind: "tokenAccount", account, walletId, walletTitle, boxId };
      if (mint) data.mint = mint;
      outNodes.push({ id, type: "tokenAccount", position: { x: at.x, y: at.y + 80 + 80 * i }, className: "node-token", data });
    }
    const eid = accountEdgeId(walletId, account.address);
    if (!edgeIds.has(eid)) {
      edgeIds.add(eid);
      outEdges.push(edge(eid, walletNodeId(walletId), id));
    }
  });
  return { nodes: outNodes, edges: outEdges };
}

export const NODE_WIDTH = 180;
export const NODE_HEIGHT = 40;

/** Layered layout, top to bottom, with the layout's default spacing; positions are top-left corners. */
export function layoutGraph(nodes: readonly TopologyNode[], edges: readonly TopologyEdge[]): TopologyNode[] {
  const g = new dagre.graphlib.Graph();
  g.setGraph({ rankdir: "TB", ranksep: 50, nodesep: 50, edgesep: 20 });
  g.setDefaultEdgeLabel(() => ({}));
  for (const n of nodes) g.setNode(n.id, { width: NODE_WIDTH, height: NODE_HEIGHT });
  for (const e of edges) if (g.hasNode(e.source) && g.hasNode(e.target)) g.setEdge(e.source, e.target);
  dagre.layout(g);
  return nodes.map((n) => {
    const p = g.node(n.id);
    return { ...n, position: { x: p.x - NODE_WIDTH / 2, y: p.y - NODE_HEIGHT / 2 }, style: {} };
  });
}

/** The graph laid out afresh, for a run without a stored snapshot. */
export function freshGraph(
  boxes: readonly Box[],
  wallets: readonly WalletWithBox[],
  accounts: AccountsByWallet,
  mints: readonly MintAddress[],
) {
  let { nodes, edges } = buildGraph(boxes, wallets);
  for (const w of wallets) {
    const list = accounts[w.id] ?? [];
    if (list.length) ({ nodes, edges } = addTokenAccountNodes(nodes, edges, w.id, list, mints));
  }
  return { nodes: layoutGraph(nodes, edges), edges: edges.map((e) => ({ ...e, type: "default" })) };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isPoint = (v: unknown): v is { x: number; y: number } =>
  isObject(v) && Number.isFinite(v.x as number) && Number.isFinite(v.y as number);

/** The parts of a stored value that a load reads back; anything unreadable counts as absent. */
export function readSnapshot(value: unknown): { nodes: TopologyNode[]; edges: TopologyEdge[]; viewport?: Viewport } | null {
  if (!isObject(value)) return null;
  const nodes = (Array.isArray(value.nodes) ? value.nodes : []).filter(
    (n): n is TopologyNode => isObject(n) && typeof n.id === "string" && isPoint(n.position) && isObject(n.data),
  );
  const edges = (Array.isArray(value.edges) ? value.edges : []).filter(
    (e): e is TopologyEdge => isObject(e) && typeof e.id === "string" && typeof e.source === "string" && typeof e.target === "string",
  );
  const vp = value.viewport;
  const viewport = isPoint(vp) && Number.isFinite((vp as Record<string, unknown>).zoom as number) ? (vp as Viewport) : undefined;
  return viewport ? { nodes, edges, viewport } : { nodes, edges };
}

/**
 * The stored graph, pruned to what exists now, with new boxes, wallets and accounts placed beside
 * what the user arranged; kept items keep their place.
 */
export function mergeSnapshot(
  snapshot: { nodes: readonly TopologyNode[]; edges: readonly TopologyEdge[] },
  boxes: readonly Box[],
  wallets: readonly WalletWithBox[],
  accounts: AccountsByWallet,
  mints: readonly MintAddress[],
) {
  const nodeIds = new Set<string>([...boxes.map((b) => boxNodeId(b.id)), ...wallets.map((w) => walletNodeId(w.id))]);
  const edgeIds = new Set<string>(wallets.filter((w) => w.box_id).map((w) => boxEdgeId(w.box_id, w.id)));
  for (const [walletId, list] of Object.entries(accounts)) {
    for (const a of list) {
      nodeIds.add(accountNodeId(a.address));
      edgeIds.add(accountEdgeId(walletId, a.address));
    }
  }
  let nodes: TopologyNode[] = snapshot.nodes.filter((n) => nodeIds.has(n.id)).map((n) => ({ ...n }));
  let edges: TopologyEdge[] = snapshot.edges.filter((e) => edgeIds.has(e.id)).map((e) => ({ ...e }));
  const index = new Map(nodes.map((n, i) => [n.id, i]));

  const keptBoxYs = boxes.filter((b) => index.has(boxNodeId(b.id))).map((b) => nodes[index.get(boxNodeId(b.id))!].position.y);
  let nextBoxY = keptBoxYs.length ? Math.max(...keptBoxYs) + 140 : 0;
  for (const box of boxes) {
    const i = index.get(boxNodeId(box.id));
    if (i !== undefined) {
      nodes[i] = { ...nodes[i], data: { ...nodes[i].data, box, label: box.title } as BoxData };
    } else {
      index.set(boxNodeId(box.id), nodes.length);
      nodes.push(boxNode(box, { x: 0, y: nextBoxY }));
      nextBoxY += 140;
    }
  }

  const boxOf = new Map(wallets.map((w) => [walletNodeId(w.id), w.box_id]));
  for (const wallet of wallets) {
    const i = index.get(walletNodeId(wallet.id));
    if (i !== undefined) {
      nodes[i] = { ...nodes[i], data: { ...nodes[i].data, wallet, label: wallet.title } as WalletData };
    } else {
      // A wallet whose box has no node is placed as if its box sat at the origin.
      const parent = wallet.box_id ? index.get(boxNodeId(wallet.box_id)) : undefined;
      const at = parent !== undefined ? nodes[parent].position : { x: 0, y: 0 };
      const siblings = nodes.filter((n) => n.id.startsWith("wallet:") && boxOf.get(n.id) === wallet.box_id).length;
      index.set(walletNodeId(wallet.id), nodes.length);
      nodes.push(walletNode(wallet, { x: at.x + 240, y: at.y + 90 * siblings }));
    }
    const eid = wallet.box_id ? boxEdgeId(wallet.box_id, wallet.id) : null;
    if (eid && !edges.some((e) => e.id === eid)) {
      edges.push(edge(eid, boxNodeId(wallet.box_id), walletNodeId(wallet.id)));
    }
  }

  for (const w of wallets) {
    const list = accounts[w.id] ?? [];
    if (list.length) ({ nodes, edges } = addTokenAccountNodes(nodes, edges, w.id, list, mints));
  }
  return { nodes, edges: edges.map((e) => ({ ...e, type: "default" })) };
}

const ACCOUNT_FIELDS = ["raw_balance", "decimals", "token_symbol", "is_frozen", "program", "mint", "owner", "address"] as const;

const sameMint = (a: MintAddress | undefined, b: MintAddress | undefined) =>
  a === b ||
  (!!a &&
    !!b &&
    a.id === b.id &&
    a.symbol === b.symbol &&
    a.address === b.address &&
    a.decimals === b.decimals &&
    a.supply === b.supply);

/**
 * Token-account nodes with the fresh values of their accounts. Unchanged nodes stay the same
 * objects, and when nothing changed the very same list comes back.
 */
export function applyFreshAccounts(
  nodes: TopologyNode[],
  fresh: readonly TokenAccount[],
  mints: readonly MintAddress[],
): TopologyNode[] {
  const byAddress = new Map(fresh.map((a) => [String(a.address ?? "").trim(), a]));
  const mintByAddress = new Map(mints.map((m) => [String(m.address ?? "").trim(), m]));
  let changed = false;
  const out = nodes.map((n) => {
    if (n.data.kind !== "tokenAccount") return n;
    const data = n.data;
    if (!isObject(data.account)) return n;
    const account = byAddress.get(String(data.account.address ?? "").trim());
    if (!account) return n;
    const mint = mintByAddress.get(String(account.mint ?? "").trim()) ?? data.mint;
    const same = ACCOUNT_FIELDS.every((k) => data.account[k] === account[k]) && sameMint(data.mint, mint);
    if (same) return n;
    changed = true;
    const next: TokenAccountData = { ...data, account: { ...data.account } };
    for (const k of ACCOUNT_FIELDS) (next.account as Record<string, unknown>)[k] = account[k];
    if (mint) next.mint = mint;
    return { ...n, data: next };
  });
  return changed ? out : nodes;
}

/** What the page stores after every change. */
export function snapshotOf(
  nodes: TopologyNode[],
  edges: TopologyEdge[],
  mints: MintAddress[],
  viewport: Viewport | undefined,
): TopologySnapshot {
  const snapshot: TopologySnapshot = { nodes, edges, mints, edgeType: "default" };
  if (viewport) snapshot.viewport = viewport;
  return snapshot;
}

/** Kept whole up to 9 characters, else the first 4, "…" and the last 4. */
export const shortLabel = (s: string) => (s.length <= 9 ? s : `${s.slice(0, 4)}\u2026${s.slice(-4)}`);

/** The symbol label of a token-account node. */
export function tokenLabel(symbol: string | null | undefined, mint: string | null | undefined): string {
  const s = (symbol ?? "").trim();
  const m = (mint ?? "").trim();
  if (s) return s === m || s.length > 12 ? shortLabel(s) : s;
  if (m) return shortLabel(m);
  return "????";
}

const enc = encodeURIComponent;

export const boxLink = (box: Box) => `/boxes/${box.id}/wallets?title=${enc(box.title)}`;
export const walletLink = (w: WalletWithBox) => `/boxes/${w.box_id}/wallets?title=${enc(w.box_title)}&walletId=${w.id}`;
export function accountLink(d: TokenAccountData): string {
  const base = `/boxes/${enc(d.boxId)}/wallets/${enc(d.walletId)}/accounts?accountAddress=${enc(d.account.address)}`;
  return d.walletTitle ? `${base}&title=${enc(d.walletTitle)}` : base;
}
