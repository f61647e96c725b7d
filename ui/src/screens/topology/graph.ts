// The topology graph as data: nodes and edges built from the core's records, laid out, merged
// with a stored snapshot and refreshed with new balances. Nothing here touches the page.
import type { Edge, Node, Viewport } from "@xyflow/react";
import type { Box, MintAddress, TokenAccount, WalletWithBox } from "../../bridge";
import { links } from "../../routes";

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

type Rect = { x: number; y: number; w: number; h: number };

// Free space is checked with this much room around every node.
const MARGIN = 10;
const CELL = 200;

/** The rectangles of placed nodes, in a coarse grid, so that a new place is checked against its neighbours only. */
class Occupancy {
  private cells = new Map<string, Rect[]>();

  private *keys(r: Rect) {
    for (let cx = Math.floor(r.x / CELL); cx <= Math.floor((r.x + r.w) / CELL); cx++)
      for (let cy = Math.floor(r.y / CELL); cy <= Math.floor((r.y + r.h) / CELL); cy++) yield `${cx},${cy}`;
  }

  add(r: Rect) {
    for (const k of this.keys(r)) {
      const list = this.cells.get(k);
      if (list) list.push(r);
      else this.cells.set(k, [r]);
    }
  }

  free(r: Rect) {
    const grown = { x: r.x - MARGIN, y: r.y - MARGIN, w: r.w + 2 * MARGIN, h: r.h + 2 * MARGIN };
    for (const k of this.keys(grown))
      for (const o of this.cells.get(k) ?? [])
        if (grown.x < o.x + o.w && o.x < grown.x + grown.w && grown.y < o.y + o.h && o.y < grown.y + grown.h) return false;
    return true;
  }

  /** The first free place at x, from y down in steps; the place is then taken. */
  take(x: number, y: number, step: number): { x: number; y: number } {
    let at = y;
    while (!this.free({ x, y: at, w: NODE_WIDTH, h: NODE_HEIGHT })) at += step;
    this.add({ x, y: at, w: NODE_WIDTH, h: NODE_HEIGHT });
    return { x, y: at };
  }

  static of(nodes: readonly TopologyNode[]) {
    const o = new Occupancy();
    for (const n of nodes) {
      const w = Math.max(NODE_WIDTH, Number(n.measured?.width) || 0);
      const h = Math.max(NODE_HEIGHT, Number(n.measured?.height) || 0);
      o.add({ x: n.position.x, y: n.position.y, w, h });
    }
    return o;
  }
}

/** Nodes and edges under construction, with their ids indexed. */
type Builder = {
  nodes: TopologyNode[];
  edges: TopologyEdge[];
  index: Map<string, number>;
  edgeIds: Set<string>;
  mintByAddress: Map<string, MintAddress>;
  occupancy?: Occupancy;
};

const builder = (nodes: TopologyNode[], edges: TopologyEdge[], mints: readonly MintAddress[]): Builder => ({
  nodes,
  edges,
  index: new Map(nodes.map((n, i) => [n.id, i])),
  edgeIds: new Set(edges.map((e) => e.id)),
  mintByAddress: new Map(mints.map((m) => [m.address, m])),
});

function addAccounts(b: Builder, walletId: string, accounts: readonly TokenAccount[]) {
  const wi = b.index.get(walletNodeId(walletId));
  const wallet = wi === undefined ? undefined : b.nodes[wi];
  const at = wallet?.position ?? { x: 0, y: 0 };
  const record = wallet?.data.kind === "wallet" ? wallet.data.wallet : undefined;
  const walletTitle = record?.title ?? "";
  const boxId = record?.box_id ?? "";
  accounts.forEach((account, i) => {
    const id = accountNodeId(account.address);
    if (!b.index.has(id)) {
      const mint = b.mintByAddress.get(account.mint);
      const data: TokenAccountData = { kind: "tokenAccount", account, walletId, walletTitle, boxId };
      if (mint) data.mint = mint;
      // Below the wallet, further down when that place is taken.
      const position = b.occupancy ? b.occupancy.take(at.x, at.y + 80 + 80 * i, 80) : { x: at.x, y: at.y + 80 + 80 * i };
      b.index.set(id, b.nodes.length);
      b.nodes.push({ id, type: "tokenAccount", position, className: "node-token", data });
    }
    const eid = accountEdgeId(walletId, account.address);
    if (!b.edgeIds.has(eid)) {
      b.edgeIds.add(eid);
      b.edges.push(edge(eid, walletNodeId(walletId), id));
    }
  });
}

/** Adds the wallet's missing account nodes below it (80 + 80·i) and their missing edges. */
export function addTokenAccountNodes(
  nodes: TopologyNode[],
  edges: TopologyEdge[],
  walletId: string,
  accounts: readonly TokenAccount[],
  mints: readonly MintAddress[],
) {
  const b = builder(nodes.slice(), edges.slice(), mints);
  addAccounts(b, walletId, accounts);
  return { nodes: b.nodes, edges: b.edges };
}

export const NODE_WIDTH = 180;
export const NODE_HEIGHT = 40;
const GAP = 50;
const PITCH_X = NODE_WIDTH + GAP;
const PITCH_Y = NODE_HEIGHT + GAP;
// The shape of the view the graph is laid out for, width over height, when none is given.
const ASPECT = 2;
// Band widths tried grow by this factor from the widest block to a single row.
const WIDTH_STEP = 1.12;

type Block = { w: number; h: number; place(x: number, y: number): void };

/**
 * Top to bottom: every node above its children, spaced like a layered layout (ranks 50 apart,
 * nodes 50 apart). Leaf children stand in a grid of rows under their parent; the blocks of inner
 * children, and the roots, wrap into bands of the width that lets the whole graph fill a view of
 * the given shape (width over height) best. Positions are top-left corners.
 */
export function layoutGraph(
  nodes: readonly TopologyNode[],
  edges: readonly TopologyEdge[],
  aspect: number = ASPECT,
): TopologyNode[] {
  const ids = new Set(nodes.map((n) => n.id));
  const children = new Map<string, string[]>();
  const hasParent = new Set<string>();
  for (const e of edges) {
    if (!ids.has(e.source) || !ids.has(e.target) || e.source === e.target || hasParent.has(e.target)) continue;
    hasParent.add(e.target);
    const list = children.get(e.source);
    if (list) list.push(e.target);
    else children.set(e.source, [e.target]);
  }
  // Each node has one parent at most, so what hangs below the roots is a forest.
  const at = new Map<string, { x: number; y: number }>();
  const kids = (id: string) => children.get(id) ?? [];
  const self = (id: string, x: number, y: number, w: number) => at.set(id, { x: x + Math.max(0, (w - NODE_WIDTH) / 2), y });

  // The blocks of a node and its leaves do not depend on the band width.
  const fixed = new Map<string, Block>();
  const fixedBlock = (id: string): Block | null => {
    const list = kids(id);
    if (list.some((k) => kids(k).length > 0)) return null;
    let b = fixed.get(id);
    if (b) return b;
    if (list.length === 0) b = { w: NODE_WIDTH, h: NODE_HEIGHT, place: (x, y) => self(id, x, y, NODE_WIDTH) };
    else {
      const cols = gridColumns(list.length);
      const w = cols * PITCH_X - GAP;
      const h = NODE_HEIGHT + Math.ceil(list.length / cols) * PITCH_Y;
      b = {
        w,
        h,
        place(x, y) {
          self(id, x, y, w);
          list.forEach((k, i) => at.set(k, { x: x + (i % cols) * PITCH_X, y: y + PITCH_Y * (1 + Math.floor(i / cols)) }));
        },
      };
    }
    fixed.set(id, b);
    return b;
  };
  const block = (id: string, width: number): Block => {
    const leafy = fixedBlock(id);
    if (leafy) return leafy;
    const inner = wrap(
      kids(id).map((k) => block(k, width)),
      width,
    );
    const w = Math.max(NODE_WIDTH, inner.w);
    return {
      w,
      h: PITCH_Y + inner.h,
      place(x, y) {
        self(id, x, y, w);
        inner.place(x, y + PITCH_Y);
      },
    };
  };

  const roots = nodes.filter((n) => !hasParent.has(n.id)).map((n) => n.id);
  const banded = (width: number) =>
    wrap(
      roots.map((id) => block(id, width)),
      width,
    );
  // From the narrowest band (the widest block alone) to one row; the one whose graph, fitted
  // into the view's shape, is drawn largest, the wider one of equals.
  const single = banded(Infinity);
  let best = single;
  let bestScore = Math.max(single.w, single.h * aspect);
  for (let width = narrowest(roots, block); width < single.w; width *= WIDTH_STEP) {
    const top = banded(width);
    const score = Math.max(top.w, top.h * aspect);
    if (score < bestScore) {
      best = top;
      bestScore = score;
    }
  }
  best.place(0, 0);
  // Whatever a cycle left unreached goes below.
  let y = best.h + GAP;
  for (const n of nodes)
    if (!at.has(n.id)) {
      at.set(n.id, { x: 0, y });
      y += PITCH_Y;
    }
  return nodes.map((n) => ({ ...n, position: at.get(n.id)!, style: {} }));
}

/** The width of the widest block when every band holds one block. */
function narrowest(roots: readonly string[], block: (id: string, width: number) => Block): number {
  return roots.reduce((m, id) => Math.max(m, block(id, 0).w), NODE_WIDTH);
}

/** Columns of a grid of n leaves: a row for up to three, else about square. */
const gridColumns = (n: number) => (n <= 3 ? Math.max(1, n) : Math.ceil(Math.sqrt(n)));

/** Blocks left to right, wrapping into rows no wider than width (one block at least per row). */
function wrap(blocks: Block[], width: number): Block {
  const rows: { items: Block[]; w: number; h: number }[] = [];
  for (const b of blocks) {
    const row = rows.at(-1);
    if (row && row.w + GAP + b.w <= width) {
      row.items.push(b);
      row.w += GAP + b.w;
      row.h = Math.max(row.h, b.h);
    } else rows.push({ items: [b], w: b.w, h: b.h });
  }
  const w = rows.reduce((m, r) => Math.max(m, r.w), 0);
  const h = rows.reduce((s, r) => s + r.h, 0) + GAP * Math.max(0, rows.length - 1);
  return {
    w,
    h,
    place(x, y) {
      let ry = y;
      for (const r of rows) {
        let rx = x;
        for (const b of r.items) {
          b.place(rx, ry);
          rx += b.w + GAP;
        }
        ry += r.h + GAP;
      }
    },
  };
}

/** The graph laid out afresh, for a run without a stored snapshot. */
export function freshGraph(
  boxes: readonly Box[],
  wallets: readonly WalletWithBox[],
  accounts: AccountsByWallet,
  mints: readonly MintAddress[],
  aspect?: number,
) {
  const { nodes, edges } = buildGraph(boxes, wallets);
  const b = builder(nodes, edges, mints);
  for (const w of wallets) {
    const list = accounts[w.id] ?? [];
    if (list.length) addAccounts(b, w.id, list);
  }
  return { nodes: layoutGraph(b.nodes, b.edges, aspect), edges: b.edges.map((e) => ({ ...e, type: "default" })) };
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
    (e): e is TopologyEdge =>
      isObject(e) && typeof e.id === "string" && typeof e.source === "string" && typeof e.target === "string",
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
  const nodes: TopologyNode[] = snapshot.nodes.filter((n) => nodeIds.has(n.id)).map((n) => ({ ...n }));
  const edges: TopologyEdge[] = snapshot.edges.filter((e) => edgeIds.has(e.id)).map((e) => ({ ...e }));
  const b = builder(nodes, edges, mints);
  const { index } = b;
  // New items go to the first free place at or below their rule's place, never onto another node.
  const occupancy = Occupancy.of(nodes);
  b.occupancy = occupancy;

  let nextBoxY = -Infinity;
  for (const box of boxes) {
    const i = index.get(boxNodeId(box.id));
    if (i !== undefined) nextBoxY = Math.max(nextBoxY, nodes[i].position.y + 140);
  }
  if (nextBoxY === -Infinity) nextBoxY = 0;
  for (const box of boxes) {
    const i = index.get(boxNodeId(box.id));
    if (i !== undefined) {
      nodes[i] = { ...nodes[i], data: { ...nodes[i].data, box, label: box.title } as BoxData };
    } else {
      const position = occupancy.take(0, nextBoxY, 140);
      index.set(boxNodeId(box.id), nodes.length);
      nodes.push(boxNode(box, position));
      nextBoxY = position.y + 140;
    }
  }

  // Wallet nodes per box, kept ones first.
  const boxOf = new Map(wallets.map((w) => [walletNodeId(w.id), w.box_id]));
  const perBox = new Map<string, number>();
  for (const n of nodes) {
    const boxId = boxOf.get(n.id);
    if (boxId !== undefined) perBox.set(boxId, (perBox.get(boxId) ?? 0) + 1);
  }
  for (const wallet of wallets) {
    const i = index.get(walletNodeId(wallet.id));
    if (i !== undefined) {
      nodes[i] = { ...nodes[i], data: { ...nodes[i].data, wallet, label: wallet.title } as WalletData };
    } else {
      // A wallet whose box has no node is placed as if its box sat at the origin; below its box's
      // bottom, so that the edge runs downwards.
      const parent = wallet.box_id ? index.get(boxNodeId(wallet.box_id)) : undefined;
      const at = parent !== undefined ? nodes[parent].position : { x: 0, y: 0 };
      const siblings = perBox.get(wallet.box_id) ?? 0;
      perBox.set(wallet.box_id, siblings + 1);
      const position = occupancy.take(at.x + 240, at.y + 90 * (siblings + 1), 90);
      index.set(walletNodeId(wallet.id), nodes.length);
      nodes.push(walletNode(wallet, position));
    }
    const eid = wallet.box_id ? boxEdgeId(wallet.box_id, wallet.id) : null;
    if (eid && !b.edgeIds.has(eid)) {
      b.edgeIds.add(eid);
      edges.push(edge(eid, boxNodeId(wallet.box_id), walletNodeId(wallet.id)));
    }
    // Its accounts right away, so that the next wallet finds their places taken.
    const list = accounts[wallet.id] ?? [];
    if (list.length) addAccounts(b, wallet.id, list);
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

export const boxLink = (box: Box) => links.wallets(box.id, box.title);
export const walletLink = (w: WalletWithBox) => links.wallets(w.box_id, w.box_title, w.id);
export const accountLink = (d: TokenAccountData) => links.account(d.boxId, d.walletId, d.account.address, d.walletTitle);
