import { describe, expect, it } from "vitest";
import type { Box, TokenAccount, WalletWithBox } from "../../bridge";
import { curves, edgeRouter, farNodes, labelRooms, type Curve, type FarNode } from "./far";
import { freshGraph, mergeSnapshot, type TopologyNode } from "./graph";
import { crosses, curvePoints, type Point } from "./route";

const box = (id: string): Box => ({ id, title: `Box ${id}`, description: "" });
const wallet = (id: string, boxId: string): WalletWithBox => ({
  id,
  box_id: boxId,
  box_title: `Box ${boxId}`,
  title: `Wallet ${id}`,
  public_key: `pk-${id}`,
  key_scheme: "solana_ed25519",
});
const account = (address: string, owner: string): TokenAccount => ({
  owner,
  address,
  mint: "MintUSDC",
  token_symbol: "USDC",
  balance: 1,
  raw_balance: 1_000_000,
  decimals: 6,
  is_frozen: false,
  program: "classic",
});

/** A box per five wallets, each wallet with `per` accounts. */
function holdings(wallets: number, per = 3) {
  const boxes = Array.from({ length: Math.max(1, Math.round(wallets / 5)) }, (_, i) => box(`b${i}`));
  const list = Array.from({ length: wallets }, (_, i) => wallet(`w${i}`, boxes[i % boxes.length].id));
  const accounts = Object.fromEntries(
    list.map((w, i) => [w.id, Array.from({ length: per }, (_, k) => account(`A${i}-${k}`, w.public_key))]),
  );
  return { boxes, list, accounts };
}

/** The drawn line of an edge: its path, or its curve in short straight pieces. */
const line = (c: Curve): Point[] => c.points ?? curvePoints(c.sx, c.sy, c.c1y, c.c2y, c.tx, c.ty, 32);

/** Every edge that passes through a node, with that node; each checked against every node. */
function crossings(
  nodes: TopologyNode[],
  edges: { id: string; source: string; target: string }[],
  route: (nodes: readonly FarNode[], edges: { id: string; source: string; target: string }[]) => Curve[] = curves,
) {
  const records = farNodes(nodes);
  const drawn = route(records, edges);
  const out: string[] = [];
  drawn.forEach((c, i) => {
    const pts = line(c);
    const box = {
      x0: Math.min(...pts.map((p) => p.x)),
      x1: Math.max(...pts.map((p) => p.x)),
      y0: Math.min(...pts.map((p) => p.y)),
      y1: Math.max(...pts.map((p) => p.y)),
    };
    for (const n of records) {
      if (n.x > box.x1 || n.x + n.w < box.x0 || n.y > box.y1 || n.y + n.h < box.y0) continue;
      for (let k = 1; k < pts.length; k++)
        if (crosses(pts[k - 1], pts[k], n, 0)) {
          out.push(`${edges[i].id} through ${n.id}`);
          break;
        }
    }
  });
  expect(drawn).toHaveLength(edges.length);
  return out;
}

describe("edges keep clear of the nodes", () => {
  it.each([
    [10, 2],
    [300, 2],
    [300, 800 / 540],
    [60, 1],
  ])("in a fresh layout of %d wallets for a view of shape %d", (wallets, aspect) => {
    const { boxes, list, accounts } = holdings(wallets);
    const graph = freshGraph(boxes, list, accounts, [], aspect);
    expect(crossings(graph.nodes, graph.edges)).toEqual([]);
  });

  it("where new wallets and accounts were placed by the merge rules, stacked under one another", () => {
    const { boxes, list, accounts } = holdings(15, 4);
    const merged = mergeSnapshot({ nodes: [], edges: [] }, boxes, list, accounts, []);
    expect(crossings(merged.nodes, merged.edges)).toEqual([]);
  });

  it("around a node the user dragged onto an edge's way, and after it is moved off again", () => {
    const { boxes, list, accounts } = holdings(5, 3);
    const graph = freshGraph(boxes, list, accounts, []);
    const at = Object.fromEntries(graph.nodes.map((n) => [n.id, n.position]));
    // Wallet w1 right between box b0 and wallet w0.
    const [b, w] = [at["box:b0"], at["wallet:w0"]];
    const moved = graph.nodes.map((n) =>
      n.id === "wallet:w1" ? { ...n, position: { x: (b.x + w.x) / 2, y: (b.y + w.y) / 2 } } : n,
    );
    expect(crossings(moved, graph.edges)).toEqual([]);
  });

  it("one router, called again after a node moved onto a kept path, routes around it", () => {
    const { boxes, list, accounts } = holdings(5, 3);
    const graph = freshGraph(boxes, list, accounts, []);
    const route = edgeRouter();
    const before = route(farNodes(graph.nodes), graph.edges);
    const at = Object.fromEntries(graph.nodes.map((n) => [n.id, n.position]));
    const [b, w] = [at["box:b0"], at["wallet:w0"]];
    const moved = graph.nodes.map((n) =>
      n.id === "wallet:w1" ? { ...n, position: { x: (b.x + w.x) / 2, y: (b.y + w.y) / 2 } } : n,
    );
    const after = route(farNodes(moved), graph.edges);
    expect(after).not.toEqual(before);
    expect(crossings(moved, graph.edges, route)).toEqual([]);
  });

  it("keeps the view's curve where it passes no node", () => {
    const nodes = farNodes([
      { id: "a", type: "box", position: { x: 0, y: 0 }, data: { kind: "box" } } as unknown as TopologyNode,
      { id: "b", type: "wallet", position: { x: 300, y: 200 }, data: { kind: "wallet" } } as unknown as TopologyNode,
      { id: "c", type: "wallet", position: { x: 150, y: 100 }, data: { kind: "wallet" } } as unknown as TopologyNode,
    ]);
    const [free] = curves(nodes.slice(0, 2), [{ id: "e", source: "a", target: "b" }]);
    expect(free.points).toBeUndefined();
    const [around] = curves(nodes, [{ id: "e", source: "a", target: "b" }]);
    expect(around.points?.[0]).toEqual({ x: 90, y: 42 });
    expect(around.points?.at(-1)).toEqual({ x: 390, y: 198 });
    // Straight runs only.
    const pts = around.points!;
    for (let i = 1; i < pts.length; i++) expect(pts[i].x === pts[i - 1].x || pts[i].y === pts[i - 1].y).toBe(true);
  });
});

describe("names in the zoomed-out drawing", () => {
  const rec = (id: string, x: number, y: number, label?: string): FarNode => ({
    id,
    kind: "box",
    x,
    y,
    w: 180,
    h: 40,
    selected: false,
    ...(label ? { label } : {}),
  });

  it("have their node's row up to the next node on either side, evenly, and the free space above", () => {
    const rooms = labelRooms([rec("a", 0, 100, "A"), rec("left", -400, 100), rec("right", 600, 110), rec("above", 0, 20)]);
    // The nearer neighbour (left, 220 away less 6) bounds both sides; above ends 6 below "above".
    expect(rooms.get("a")).toEqual({ x: -214, y: 66, w: 608, h: 74 });
    expect(rooms.has("left")).toBe(false);
  });

  it("rise at most 50 above a node with nothing over it, and reach at most three node widths aside", () => {
    expect(labelRooms([rec("a", 0, 0, "A")]).get("a")).toEqual({ x: -540, y: -50, w: 1260, h: 90 });
  });
});
