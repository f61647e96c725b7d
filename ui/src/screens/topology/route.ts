// Edges that keep clear of the nodes they do not join: an edge's curve when it passes no node,
// else a path of straight runs through the gaps between the nodes.
import type { Rect } from "./far";

export type Point = { x: number; y: number };

const CELL = 240;
// A path keeps this far from a node's border at least.
const PAD = 1;
// How far below its source and above its target a path may turn, first choice first.
const STUBS = [24, 14, 7, 0];
// How far beside a node a path may run down, first choice first.
const SIDES = [25, 10];
// How far to either side of its ends a path looks for a way down, then once more further.
const REACH = [600, 2400];
const MAX_WAYS = 80;

const cellKey = (cx: number, cy: number) => cx * 131071 + cy;

/** Node rectangles in a coarse grid, so that a segment is checked against its neighbours only. */
export class RectIndex {
  private cells = new Map<number, Rect[]>();

  constructor(rects: readonly Rect[]) {
    for (const r of rects) {
      for (let cx = Math.floor(r.x / CELL); cx <= Math.floor((r.x + r.w) / CELL); cx++)
        for (let cy = Math.floor(r.y / CELL); cy <= Math.floor((r.y + r.h) / CELL); cy++) {
          const k = cellKey(cx, cy);
          const list = this.cells.get(k);
          if (list) list.push(r);
          else this.cells.set(k, [r]);
        }
    }
  }

  /** Calls fn with the rectangles near the area (some more than once) until it answers true. */
  some(area: Rect, fn: (r: Rect) => boolean): boolean {
    for (let cx = Math.floor(area.x / CELL); cx <= Math.floor((area.x + area.w) / CELL); cx++)
      for (let cy = Math.floor(area.y / CELL); cy <= Math.floor((area.y + area.h) / CELL); cy++) {
        const list = this.cells.get(cellKey(cx, cy));
        if (list) for (const r of list) if (fn(r)) return true;
      }
    return false;
  }

  /** Whether the segment from a to b passes through a rectangle. */
  blocks(a: Point, b: Point): boolean {
    const area = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
    return this.some(area, (r) => crosses(a, b, r));
  }
}

/** Whether the segment a-b meets the rectangle grown by PAD (Liang-Barsky clipping). */
export function crosses(a: Point, b: Point, r: Rect, pad = PAD): boolean {
  const x0 = r.x - pad;
  const x1 = r.x + r.w + pad;
  const y0 = r.y - pad;
  const y1 = r.y + r.h + pad;
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  let lo = 0;
  let hi = 1;
  const clip = (p: number, q: number) => {
    if (p === 0) return q >= 0;
    const t = q / p;
    if (p < 0) {
      if (t > hi) return false;
      if (t > lo) lo = t;
    } else {
      if (t < lo) return false;
      if (t < hi) hi = t;
    }
    return true;
  };
  return clip(-dx, a.x - x0) && clip(dx, x1 - a.x) && clip(-dy, a.y - y0) && clip(dy, y1 - a.y) && lo <= hi;
}

/** The points of a cubic curve from s to t with vertical tangents, in `steps` straight pieces. */
export function curvePoints(sx: number, sy: number, c1y: number, c2y: number, tx: number, ty: number, steps = 12): Point[] {
  const out: Point[] = [];
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    const u = 1 - t;
    const a = u * u * u;
    const b = 3 * u * u * t;
    const c = 3 * u * t * t;
    const d = t * t * t;
    out.push({ x: (a + b) * sx + (c + d) * tx, y: a * sy + b * c1y + c * c2y + d * ty });
  }
  return out;
}

/**
 * A path from s (below its source) to t (above its target) that meets no rectangle of the index:
 * down from s, across to a gap, along it, across above the target and down into t. Null when no
 * such path is found nearby. Only the path found is built: a large graph tries many.
 */
export function detour(s: Point, t: Point, index: RectIndex): Point[] | null {
  const blocked = (ax: number, ay: number, bx: number, by: number) => index.blocks({ x: ax, y: ay }, { x: bx, y: by });
  const top = Math.min(s.y, t.y - STUBS[0]);
  const bottom = Math.max(s.y + STUBS[0], t.y);
  for (const reach of REACH) {
    const xs = ways(s.x, t.x, top, bottom, reach, index);
    for (const down of STUBS) {
      const ay = s.y + down;
      if (blocked(s.x, s.y, s.x, ay)) continue;
      for (const up of STUBS) {
        const by = t.y - up;
        if (blocked(t.x, by, t.x, t.y)) continue;
        // Straight across, just below the source or just above the target.
        if (by >= ay)
          for (const y of [ay, by])
            if (!blocked(s.x, s.y, s.x, y) && !blocked(s.x, y, t.x, y) && !blocked(t.x, y, t.x, t.y))
              return tidy([s, { x: s.x, y }, { x: t.x, y }, t]);
        for (const x of xs)
          if (!blocked(s.x, ay, x, ay) && !blocked(x, ay, x, by) && !blocked(x, by, t.x, by))
            return tidy([s, { x: s.x, y: ay }, { x, y: ay }, { x, y: by }, { x: t.x, y: by }, t]);
      }
    }
  }
  return null;
}

/** Where a path from sx to tx may run up or down: beside the nodes around them, nearest first. */
function ways(sx: number, tx: number, top: number, bottom: number, reach: number, index: RectIndex): number[] {
  const area = { x: Math.min(sx, tx) - reach, y: top, w: Math.abs(sx - tx) + 2 * reach, h: bottom - top };
  const xs = new Set<number>();
  index.some(area, (r) => {
    for (const side of SIDES) {
      xs.add(r.x - side);
      xs.add(r.x + r.w + side);
    }
    return false;
  });
  const cost = (x: number) => Math.abs(sx - x) + Math.abs(x - tx);
  return [...xs].sort((p, q) => cost(p) - cost(q)).slice(0, MAX_WAYS);
}

/** The path without repeated points and without points in the middle of a straight run. */
function tidy(points: Point[]): Point[] {
  const out: Point[] = [];
  for (const p of points) {
    const last = out.at(-1);
    if (last && last.x === p.x && last.y === p.y) continue;
    const before = out.at(-2);
    if (last && before && ((before.x === last.x && last.x === p.x) || (before.y === last.y && last.y === p.y))) out.pop();
    out.push(p);
  }
  return out;
}

/** Something a path can be traced into: a canvas context, a Path2D, or an SVG path builder. */
export type PathSink = {
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  quadraticCurveTo(cx: number, cy: number, x: number, y: number): void;
  bezierCurveTo(ax: number, ay: number, bx: number, by: number, x: number, y: number): void;
};

// The corners of a path are rounded with this radius at most.
const CORNER = 6;

/** Traces a path of straight runs with rounded corners. */
export function tracePoints(sink: PathSink, points: readonly Point[], rounded = true) {
  if (points.length === 0) return;
  sink.moveTo(points[0].x, points[0].y);
  for (let i = 1; i < points.length - 1; i++) {
    const p = points[i];
    if (!rounded) {
      sink.lineTo(p.x, p.y);
      continue;
    }
    const before = points[i - 1];
    const after = points[i + 1];
    const din = Math.hypot(p.x - before.x, p.y - before.y);
    const dout = Math.hypot(after.x - p.x, after.y - p.y);
    const r = Math.min(CORNER, din / 2, dout / 2);
    if (r <= 0) continue;
    sink.lineTo(p.x - ((p.x - before.x) / din) * r, p.y - ((p.y - before.y) / din) * r);
    sink.quadraticCurveTo(p.x, p.y, p.x + ((after.x - p.x) / dout) * r, p.y + ((after.y - p.y) / dout) * r);
  }
  const last = points[points.length - 1];
  sink.lineTo(last.x, last.y);
}

/** An SVG path's text, traced as into a canvas. */
export class SvgPath implements PathSink {
  text = "";
  moveTo(x: number, y: number) {
    this.text += `M${x},${y}`;
  }
  lineTo(x: number, y: number) {
    this.text += ` L${x},${y}`;
  }
  quadraticCurveTo(cx: number, cy: number, x: number, y: number) {
    this.text += ` Q${cx},${cy} ${x},${y}`;
  }
  bezierCurveTo(ax: number, ay: number, bx: number, by: number, x: number, y: number) {
    this.text += ` C${ax},${ay} ${bx},${by} ${x},${y}`;
  }
}
