// The zoomed-out graph as drawing: node boxes, edge curves, hit tests and the minimap's frame, in
// graph coordinates. The page draws them on canvases (FarView.tsx); nothing here touches the page.
import type { Viewport } from "@xyflow/react";
import { curvePoints, detour, RectIndex, tracePoints, type PathSink, type Point } from "./route";
import { NODE_HEIGHT, NODE_WIDTH, type TopologyEdge, type TopologyNode } from "./graph";

/** Below this zoom a node's text is too small to read: the graph is drawn on a canvas instead. */
export const FAR_ZOOM = 0.35;

export type Rect = { x: number; y: number; w: number; h: number };
export type Kind = "box" | "wallet" | "tokenAccount";
export type FarNode = Rect & { id: string; kind: Kind; selected: boolean; label?: string };
/** An edge as drawn: a curve from (sx, sy) to (tx, ty), or, with points, a path of straight runs. */
export type Curve = {
  sx: number;
  sy: number;
  c1y: number;
  c2y: number;
  tx: number;
  ty: number;
  selected: boolean;
  points?: Point[];
};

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
    if (!f) {
      f = { ...boxOf(n), id: n.id, kind: n.data.kind, selected: !!n.selected };
      const label = n.data.kind === "box" || n.data.kind === "wallet" ? String(n.data.label ?? "").trim() : "";
      if (label) f.label = label;
      drawn.set(n, f);
    }
    return f;
  });
}

const offset = (distance: number) => (distance >= 0 ? 0.5 * distance : CURVATURE * 25 * Math.sqrt(-distance));

/** The area a curve or path covers. */
export function curveBox(c: Curve): Rect {
  if (c.points) {
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (const p of c.points) {
      x0 = Math.min(x0, p.x);
      y0 = Math.min(y0, p.y);
      x1 = Math.max(x1, p.x);
      y1 = Math.max(y1, p.y);
    }
    return { x: x0, y: y0, w: x1 - x0, h: y1 - y0 };
  }
  const y0 = Math.min(c.sy, c.c1y, c.c2y, c.ty);
  const x0 = Math.min(c.sx, c.tx);
  return { x: x0, y: y0, w: Math.abs(c.tx - c.sx), h: Math.max(c.sy, c.c1y, c.c2y, c.ty) - y0 };
}

/** Traces an edge: its curve, or its path around the nodes; far out, straight. */
export function traceCurve(sink: PathSink, c: Curve, curved = true) {
  if (c.points) tracePoints(sink, c.points, curved);
  else {
    sink.moveTo(c.sx, c.sy);
    if (curved) sink.bezierCurveTo(c.sx, c.c1y, c.tx, c.c2y, c.tx, c.ty);
    else sink.lineTo(c.tx, c.ty);
  }
}

type Routed = { source: string; target: string; s: Rect; t: Rect; curve: Curve; box: Rect };
const sameRect = (a: Rect, b: Rect) => a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;
const touches = (a: Rect, b: Rect, m: number) =>
  a.x - m <= b.x + b.w && b.x <= a.x + a.w + m && a.y - m <= b.y + b.h && b.y <= a.y + a.h + m;

/**
 * Edges as drawn, from the bottom point of the source to the top point of the target: the view's
 * curve, or, where that passes through a node, a path around the nodes. The returned function
 * keeps the paths of its last call and works out again only those that a moved node may touch.
 */
export type EdgeRouter = (nodes: readonly FarNode[], edges: readonly TopologyEdge[]) => Curve[];

export function edgeRouter(): EdgeRouter {
  const routed = new Map<string, Routed>();
  let last: readonly FarNode[] = [];
  let placed = new Map<string, Rect>();
  let byId = new Map<string, FarNode>();
  let index = new RectIndex([]);
  return (nodes, edges) => {
    // Other records than last time: the paths that moved nodes may touch are dropped.
    if (nodes.length !== last.length || nodes.some((n, i) => n !== last[i])) {
      byId = new Map(nodes.map((n) => [n.id, n]));
      const moved = nodes.filter((n) => {
        const was = placed.get(n.id);
        return !was || !sameRect(was, n);
      });
      placed = new Map(nodes.map((n) => [n.id, { x: n.x, y: n.y, w: n.w, h: n.h }]));
      index = new RectIndex(nodes);
      if (moved.length * 2 > nodes.length) routed.clear();
      else if (moved.length) {
        const near = new RectIndex(moved);
        for (const [id, r] of routed) {
          const s = placed.get(r.source);
          const t = placed.get(r.target);
          if (!s || !t || !sameRect(r.s, s) || !sameRect(r.t, t) || near.some(r.box, (m) => touches(m, r.box, 2)))
            routed.delete(id);
        }
      }
      last = nodes;
    }
    const out: Curve[] = [];
    for (const e of edges) {
      const s = byId.get(e.source);
      const t = byId.get(e.target);
      if (!s || !t) continue;
      const selected = !!e.selected;
      let r = routed.get(e.id);
      if (!r || r.source !== e.source || r.target !== e.target) {
        const curve = routeEdge(s, t, selected, index);
        r = {
          source: e.source,
          target: e.target,
          s: { x: s.x, y: s.y, w: s.w, h: s.h },
          t: { x: t.x, y: t.y, w: t.w, h: t.h },
          curve,
          box: curveBox(curve),
        };
        routed.set(e.id, r);
      } else if (r.curve.selected !== selected) {
        r = { ...r, curve: { ...r.curve, selected } };
        routed.set(e.id, r);
      }
      out.push(r.curve);
    }
    return out;
  };
}

function routeEdge(s: Rect, t: Rect, selected: boolean, index: RectIndex): Curve {
  const sx = s.x + s.w / 2;
  const sy = s.y + s.h + POINT_OUT;
  const tx = t.x + t.w / 2;
  const ty = t.y - POINT_OUT;
  const d = offset(ty - sy);
  const curve: Curve = { sx, sy, c1y: sy + d, c2y: ty - d, tx, ty, selected };
  // Nothing within the curve's bounds: clear without following it.
  const box = curveBox(curve);
  if (!index.some(box, (r) => touches(r, box, 1))) return curve;
  const along = curvePoints(sx, sy, curve.c1y, curve.c2y, tx, ty);
  for (let i = 1; i < along.length; i++)
    if (index.blocks(along[i - 1], along[i])) {
      const points = detour({ x: sx, y: sy }, { x: tx, y: ty }, index);
      return points ? { ...curve, points } : curve;
    }
  return curve;
}

/** Each edge as drawn (see edgeRouter), worked out afresh. */
export const curves = (nodes: readonly FarNode[], edges: readonly TopologyEdge[]): Curve[] => edgeRouter()(nodes, edges);

// A name may reach this far beside its node, and rise this far above it, where nothing else is.
const LABEL_SPREAD = 3 * NODE_WIDTH;
const LABEL_LIFT = 50;
const LABEL_CLEARANCE = 6;

/**
 * Where each box's and wallet's name may be drawn far out: its node's row, widened on both sides
 * (evenly) up to the nearest other node, and raised into the free space above it.
 */
export function labelRooms(nodes: readonly FarNode[]): Map<string, Rect> {
  const index = new RectIndex(nodes);
  const out = new Map<string, Rect>();
  for (const n of nodes) {
    if (!n.label) continue;
    const cx = n.x + n.w / 2;
    let left = n.x - LABEL_SPREAD;
    let right = n.x + n.w + LABEL_SPREAD;
    index.some({ x: left, y: n.y, w: right - left, h: n.h }, (r) => {
      if (r === n || r.y >= n.y + n.h || r.y + r.h <= n.y) return false;
      if (r.x + r.w <= n.x) left = Math.max(left, r.x + r.w + LABEL_CLEARANCE);
      else if (r.x >= n.x + n.w) right = Math.min(right, r.x - LABEL_CLEARANCE);
      return false;
    });
    const half = Math.max(n.w / 2, Math.min(cx - left, right - cx));
    let top = n.y - LABEL_LIFT;
    index.some({ x: cx - half, y: top, w: 2 * half, h: LABEL_LIFT }, (r) => {
      if (r === n || r.y >= n.y || r.x >= cx + half || r.x + r.w <= cx - half) return false;
      top = Math.max(top, Math.min(n.y, r.y + r.h + LABEL_CLEARANCE));
      return false;
    });
    out.set(n.id, { x: cx - half, y: top, w: 2 * half, h: n.y + n.h - top });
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
