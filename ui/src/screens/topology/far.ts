// The zoomed-out graph as drawing: node boxes, edge curves, hit tests and the minimap's frame, in
// graph coordinates. The page draws them on canvases (FarView.tsx); nothing here touches the page.
import type { Viewport } from "@xyflow/react";
import { NODE_HEIGHT, NODE_WIDTH, type TopologyEdge, type TopologyNode } from "./graph";

/** Below this zoom a node's text is too small to read: the graph is drawn on a canvas instead. */
export const FAR_ZOOM = 0.35;

export type Rect = { x: number; y: number; w: number; h: number };
export type Kind = "box" | "wallet" | "tokenAccount";
export type FarNode = Rect & { id: string; kind: Kind; selected: boolean };
export type Curve = { sx: number; sy: number; c1y: number; c2y: number; tx: number; ty: number; selected: boolean };

// A node's connection points (nodes.tsx): 6 px squares centred on its top and bottom edges' inner
// sides; the view starts an edge at the bottom point's lower edge and ends it at the top point's
// upper edge, 2 px outside the node.
export const POINT_SIZE = 6;
const POINT_OUT = 2;
// The view's default curve.
const CURVATURE = 0.25;

export function boxOf(n: TopologyNode): Rect {
  return {
    x: n.position.x,
    y: n.position.y,
    w: n.measured?.width ?? n.width ?? n.initialWidth ?? NODE_WIDTH,
    h: n.measured?.height ?? n.height ?? n.initialHeight ?? NODE_HEIGHT,
  };
}

// One drawing record per node object: a drag changes a few nodes, and the rest keep theirs.
const drawn = new WeakMap<TopologyNode, FarNode>();

export function farNodes(nodes: readonly TopologyNode[]): FarNode[] {
  return nodes.map((n) => {
    let f = drawn.get(n);
    if (!f) drawn.set(n, (f = { ...boxOf(n), id: n.id, kind: n.data.kind, selected: !!n.selected }));
    return f;
  });
}

const offset = (distance: number) => (distance >= 0 ? 0.5 * distance : CURVATURE * 25 * Math.sqrt(-distance));

/** Each edge as the view draws it: from the bottom point of its source to the top point of its target. */
export function curves(nodes: readonly FarNode[], edges: readonly TopologyEdge[]): Curve[] {
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const out: Curve[] = [];
  for (const e of edges) {
    const s = byId.get(e.source);
    const t = byId.get(e.target);
    if (!s || !t) continue;
    const sx = s.x + s.w / 2;
    const sy = s.y + s.h + POINT_OUT;
    const tx = t.x + t.w / 2;
    const ty = t.y - POINT_OUT;
    const d = offset(ty - sy);
    out.push({ sx, sy, c1y: sy + d, c2y: ty - d, tx, ty, selected: !!e.selected });
  }
  return out;
}

/** The topmost node under a graph point: the last drawn wins, as in the view. */
export function hit(nodes: readonly FarNode[], x: number, y: number): FarNode | undefined {
  for (let i = nodes.length - 1; i >= 0; i--) {
    const n = nodes[i];
    if (x >= n.x && x <= n.x + n.w && y >= n.y && y <= n.y + n.h) return n;
  }
  return undefined;
}

/** The nodes wholly inside a rectangle given by two corners in graph coordinates. */
export function inside(nodes: readonly FarNode[], a: { x: number; y: number }, b: { x: number; y: number }): string[] {
  const x0 = Math.min(a.x, b.x);
  const x1 = Math.max(a.x, b.x);
  const y0 = Math.min(a.y, b.y);
  const y1 = Math.max(a.y, b.y);
  return nodes.filter((n) => n.x >= x0 && n.y >= y0 && n.x + n.w <= x1 && n.y + n.h <= y1).map((n) => n.id);
}

export function bounds(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const r of rects) {
    x0 = Math.min(x0, r.x);
    y0 = Math.min(y0, r.y);
    x1 = Math.max(x1, r.x + r.w);
    y1 = Math.max(y1, r.y + r.h);
  }
  return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
}

/** The part of the graph a view of width x height shows. */
export const viewRect = (vp: Viewport, width: number, height: number): Rect => ({
  x: -vp.x / vp.zoom,
  y: -vp.y / vp.zoom,
  w: width / vp.zoom,
  h: height / vp.zoom,
});

/**
 * The graph area a minimap of width x height shows: the nodes and the view together, centred,
 * with a margin of 5 minimap pixels, as the view's own minimap frames them.
 */
export function minimapFrame(nodesBox: Rect | null, view: Rect, width: number, height: number): Rect & { scale: number } {
  const all = nodesBox ? bounds([nodesBox, view])! : view;
  const scale = Math.max(all.w / width, all.h / height) || 1;
  const w = scale * width;
  const h = scale * height;
  const margin = 5 * scale;
  return {
    x: all.x - (w - all.w) / 2 - margin,
    y: all.y - (h - all.h) / 2 - margin,
    w: w + 2 * margin,
    h: h + 2 * margin,
    scale,
  };
}
