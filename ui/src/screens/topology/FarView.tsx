import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, type RefObject } from "react";
import { Panel, useStore, useStoreApi, type NodeChange, type ReactFlowState } from "@xyflow/react";
import {
  bounds,
  curveBox,
  FAR_ZOOM,
  farNodes,
  inside,
  labelRooms,
  minimapFrame,
  traceCurve,
  viewRect,
  type Curve,
  type EdgeRouter,
  type FarNode,
  type Kind,
  type Rect,
} from "./far";
import type { TopologyEdge, TopologyNode } from "./graph";
import { useDrawnNodePresses } from "./presses";

// Zoomed out, a graph of thousands of nodes is drawn on one canvas instead of as thousands of
// elements: a frame of a pan then costs one redraw, not the engine's style, layout and paint of
// every node. The view keeps the nodes (hidden), so fitting, the controls and Backspace work as
// before; a press on a drawn node selects and drags it here, and a Shift rectangle selects.

const MINIMAP_WIDTH = 200;
const MINIMAP_HEIGHT = 150;
const MINIMAP_EVERY = 250;

type Look = {
  fill: Record<Kind, string>;
  border: Record<Kind, string>;
  radius: Record<Kind, number>;
  edge: string;
  edgeSelected: string;
  selected: string;
  minimapNode: string;
  minimapMask: string;
  text: string;
  font: string;
};

function readLook(root: HTMLElement): Look {
  const page = getComputedStyle(document.documentElement);
  const flow = getComputedStyle(root);
  const v = (style: CSSStyleDeclaration, name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return {
    fill: {
      box: v(page, "--mantine-color-violet-0", "#f3f0ff"),
      wallet: v(page, "--mantine-color-gray-0", "#f8f9fa"),
      tokenAccount: v(page, "--mantine-color-teal-0", "#e6fcf5"),
    },
    border: {
      box: v(page, "--mantine-color-violet-6", "#7950f2"),
      wallet: v(page, "--mantine-color-gray-6", "#868e96"),
      tokenAccount: v(page, "--mantine-color-teal-6", "#12b886"),
    },
    radius: { box: 8, wallet: 8, tokenAccount: 6 },
    edge: v(flow, "--xy-edge-stroke", v(flow, "--xy-edge-stroke-default", "#b1b1b7")),
    edgeSelected: v(flow, "--xy-edge-stroke-selected", v(flow, "--xy-edge-stroke-selected-default", "#555")),
    selected: v(page, "--mantine-color-blue-6", "#228be6"),
    text: v(page, "--mantine-color-black", "#000"),
    font: getComputedStyle(root).fontFamily || "sans-serif",
    minimapNode: v(flow, "--xy-minimap-node-background-color", v(flow, "--xy-minimap-node-background-color-default", "#e2e2e2")),
    minimapMask: v(
      flow,
      "--xy-minimap-mask-background-color",
      v(flow, "--xy-minimap-mask-background-color-default", "rgba(240, 240, 240, 0.6)"),
    ),
  };
}

const meets = (a: Rect, b: Rect) => a.x <= b.x + b.w && b.x <= a.x + a.w && a.y <= b.y + b.h && b.y <= a.y + a.h;

function sizeCanvas(canvas: HTMLCanvasElement, width: number, height: number): number {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(width * dpr));
  const h = Math.max(1, Math.round(height * dpr));
  if (canvas.width !== w) canvas.width = w;
  if (canvas.height !== h) canvas.height = h;
  return dpr;
}

// The selection ring: as the node view draws it (topology.css), in graph units, and its least width
// on screen.
const SELECTED_RING_UNITS = 2;
const SELECTED_RING = 3;

// A name is drawn far out when it can be this many CSS pixels high, and never larger than the
// node view draws it; at least this many of its characters must fit.
const LABEL_MIN_PX = 9;
const LABEL_MAX_PX = 14;
const LABEL_MIN_CHARS = 3;
const WEIGHT: Record<Kind, number> = { box: 600, wallet: 500, tokenAccount: 400 };

// Text widths at 100 px, per font and text.
const widths = new Map<string, number>();
function widthAt100(ctx: CanvasRenderingContext2D, font: string, text: string): number {
  const key = `${font}\n${text}`;
  let w = widths.get(key);
  if (w === undefined) {
    if (widths.size > 20000) widths.clear();
    ctx.font = font;
    widths.set(key, (w = ctx.measureText(text).width));
  }
  return w;
}

/** The name cut with an ellipsis to fit width at px, or null when too little of it fits. */
function fitted(ctx: CanvasRenderingContext2D, font: string, text: string, px: number, width: number): string | null {
  if ((widthAt100(ctx, font, text) * px) / 100 <= width) return text;
  const chars = [...text];
  let n = Math.floor((chars.length * width) / ((widthAt100(ctx, font, text) * px) / 100));
  for (; n >= LABEL_MIN_CHARS; n--) {
    const cut = chars.slice(0, n).join("").trimEnd() + "\u2026";
    if ((widthAt100(ctx, font, cut) * px) / 100 <= width) return cut;
  }
  return null;
}

/**
 * The names of boxes and wallets, where they fit at a legible size in their room (labelRooms), on
 * a plate of their node's colour, in device pixels.
 */
function drawLabels(
  ctx: CanvasRenderingContext2D,
  [scale, ox, oy]: readonly [number, number, number],
  dpr: number,
  nodes: readonly FarNode[],
  rooms: ReadonlyMap<string, Rect>,
  view: Rect,
  look: Look,
) {
  const zoom = scale / dpr;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  for (const n of nodes) {
    const room = n.label ? rooms.get(n.id) : undefined;
    if (!room || !meets(room, view)) continue;
    // Whole pixel sizes only: the engine keeps glyphs per font size, and a zoom passes through many.
    const px = Math.min(LABEL_MAX_PX, Math.floor(room.h * zoom * 0.75));
    if (px < LABEL_MIN_PX) continue;
    const pad = px * 0.3;
    const family = `${WEIGHT[n.kind]} 100px ${look.font}`;
    const text = fitted(ctx, family, n.label!, px, room.w * zoom - 2 * pad);
    if (!text) continue;
    const w = (widthAt100(ctx, family, text) * px) / 100;
    const cx = (room.x + room.w / 2) * scale + ox;
    const cy = (room.y + room.h / 2) * scale + oy;
    const h = px * 1.3;
    ctx.fillStyle = look.fill[n.kind];
    ctx.fillRect(cx - (w / 2 + pad) * dpr, cy - (h / 2) * dpr, (w + 2 * pad) * dpr, h * dpr);
    ctx.font = `${WEIGHT[n.kind]} ${px * dpr}px ${look.font}`;
    ctx.fillStyle = look.text;
    ctx.fillText(text, cx, cy);
  }
}

/**
 * The graph's edges and boxes in ctx at a graph-to-device transform of (scale, ox, oy), leaving out
 * what lies outside `view` (graph coordinates). Drawn with fills only: the engines stroke paths of
 * thousands of shapes several times slower than they fill them.
 */
function drawGraph(
  ctx: CanvasRenderingContext2D,
  [scale, ox, oy]: readonly [number, number, number],
  nodes: readonly FarNode[],
  lines: readonly Curve[],
  view: Rect,
  look: Look,
) {
  ctx.setTransform(scale, 0, 0, scale, ox, oy);
  // A curve only a few pixels high reads as a line, which is much cheaper.
  const curved = scale >= 0.15;
  ctx.lineWidth = 1.5;
  for (const selected of [false, true]) {
    ctx.beginPath();
    for (const c of lines) {
      if (c.selected !== selected || !meets(curveBox(c), view)) continue;
      traceCurve(ctx, c, curved);
    }
    ctx.strokeStyle = selected ? look.edgeSelected : look.edge;
    ctx.stroke();
  }
  // A selected node has the node view's ring around it, here at least SELECTED_RING device pixels
  // wide so that it shows however far out.
  const ring = Math.max(SELECTED_RING_UNITS, SELECTED_RING / scale);
  ctx.beginPath();
  for (const n of nodes) if (n.selected && meets(n, view)) ctx.rect(n.x - ring, n.y - ring, n.w + 2 * ring, n.h + 2 * ring);
  ctx.fillStyle = look.selected;
  ctx.fill();
  // Under a pixel, corners are not seen: plain boxes draw much faster. The border, a box of its
  // colour under the filling, stays at least a device pixel wide, as the engine draws the
  // elements' borders.
  const rounded = scale * 6 >= 1 && !!ctx.roundRect;
  const b = Math.max(1, 1 / scale);
  for (const kind of ["box", "wallet", "tokenAccount"] as const) {
    const r = look.radius[kind];
    for (const inner of [false, true]) {
      ctx.beginPath();
      const d = inner ? b : 0;
      for (const n of nodes) {
        if (n.kind !== kind || !meets(n, view)) continue;
        const w = Math.max(0, n.w - 2 * d);
        const h = Math.max(0, n.h - 2 * d);
        if (rounded) ctx.roundRect(n.x + d, n.y + d, w, h, Math.max(0, r - d));
        else ctx.rect(n.x + d, n.y + d, w, h);
      }
      ctx.fillStyle = inner ? look.fill[kind] : look.border[kind];
      ctx.fill();
    }
  }
}

// The largest picture kept of the whole graph (device pixels, 4 bytes each), and the room left
// around it (screen pixels).
const PICTURE_PIXELS = 12_000_000;
const PICTURE_MARGIN = 4;
const SETTLE_MS = 150;
// Zooming, the picture stands in scaled up or down by up to this factor.
const ZOOM_SCALED = 4;

type Picture = {
  canvas: HTMLCanvasElement;
  nodes: readonly FarNode[];
  lines: readonly Curve[];
  zoom: number;
  dpr: number;
  look: Look;
  box: Rect;
  scale: number;
};

/**
 * The whole graph drawn once at a settled zoom, into the given canvas when there is one: the boxes,
 * and the edges where they run out of them, with room for the lines' width. "too large" past
 * PICTURE_PIXELS; null when the canvas gives no context.
 */
function settledPicture(
  ns: readonly FarNode[],
  ls: readonly Curve[],
  nodesBox: Rect,
  rooms: ReadonlyMap<string, Rect>,
  zoom: number,
  style: Look,
  reuse: HTMLCanvasElement | undefined,
): Picture | "too large" | null {
  const dpr = window.devicePixelRatio || 1;
  const scale = dpr * zoom;
  const all = bounds([nodesBox, ...ls.map(curveBox)])!;
  const margin = PICTURE_MARGIN / zoom;
  const box = { x: all.x - margin, y: all.y - margin, w: all.w + 2 * margin, h: all.h + 2 * margin };
  const width = Math.ceil(box.w * scale);
  const height = Math.ceil(box.h * scale);
  if (width * height > PICTURE_PIXELS) return "too large";
  const canvas = reuse ?? document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  drawGraph(ctx, [scale, -box.x * scale, -box.y * scale], ns, ls, box, style);
  drawLabels(ctx, [scale, -box.x * scale, -box.y * scale], dpr, ns, rooms, box, style);
  return { canvas, nodes: ns, lines: ls, zoom, dpr, look: style, box, scale };
}

type Layer = { canvas: HTMLCanvasElement; box: Rect; scale: number };

/** The minimap's nodes, drawn once per node list at twice the map's resolution. */
function minimapLayer(nodes: readonly FarNode[], box: Rect, dpr: number, look: Look): Layer {
  const scale = Math.min((2 * dpr * MINIMAP_WIDTH) / Math.max(box.w, 1), (2 * dpr * MINIMAP_HEIGHT) / Math.max(box.h, 1));
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.ceil(box.w * scale));
  canvas.height = Math.max(1, Math.ceil(box.h * scale));
  const ctx = canvas.getContext("2d");
  if (ctx) {
    ctx.setTransform(scale, 0, 0, scale, -box.x * scale, -box.y * scale);
    ctx.beginPath();
    for (const n of nodes) ctx.rect(n.x, n.y, n.w, n.h);
    ctx.fillStyle = look.minimapNode;
    ctx.fill();
  }
  return { canvas, box, scale };
}

// The boxes' names in the minimap: CSS pixels high, and apart from each other.
const MINIMAP_NAME_PX = 9;
const MINIMAP_NAME_GAP = 2;

function drawMinimap(
  ctx: CanvasRenderingContext2D,
  dpr: number,
  layer: Layer | null,
  nodesBox: Rect | null,
  view: Rect,
  look: Look,
  names: readonly FarNode[],
) {
  const frame = minimapFrame(nodesBox, view, MINIMAP_WIDTH, MINIMAP_HEIGHT);
  // The frame fitted into the map, centred.
  const s = Math.min(MINIMAP_WIDTH / frame.w, MINIMAP_HEIGHT / frame.h);
  const ox = (MINIMAP_WIDTH - frame.w * s) / 2 - frame.x * s;
  const oy = (MINIMAP_HEIGHT - frame.h * s) / 2 - frame.y * s;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  ctx.setTransform(dpr * s, 0, 0, dpr * s, dpr * ox, dpr * oy);
  if (layer)
    ctx.drawImage(layer.canvas, layer.box.x, layer.box.y, layer.canvas.width / layer.scale, layer.canvas.height / layer.scale);
  // Everything but the view is veiled.
  const margin = 5 * frame.scale;
  ctx.beginPath();
  ctx.rect(frame.x - margin, frame.y - margin, frame.w + 2 * margin, frame.h + 2 * margin);
  ctx.rect(view.x, view.y, view.w, view.h);
  ctx.fillStyle = look.minimapMask;
  ctx.fill("evenodd");
  // Each box's name over its place, in order, as long as it keeps clear of those drawn before.
  ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const font = `${WEIGHT.box} 100px ${look.font}`;
  const taken: Rect[] = [];
  const h = MINIMAP_NAME_PX * 1.3;
  for (const n of names) {
    const text = fitted(ctx, font, n.label!, MINIMAP_NAME_PX, MINIMAP_WIDTH / 2);
    if (!text) continue;
    const w = (widthAt100(ctx, font, text) * MINIMAP_NAME_PX) / 100 + 4;
    const cx = (n.x + n.w / 2) * s + ox;
    const cy = (n.y + n.h / 2) * s + oy;
    const plate = { x: cx - w / 2, y: cy - h / 2, w, h };
    if (plate.x < 0 || plate.y < 0 || plate.x + plate.w > MINIMAP_WIDTH || plate.y + plate.h > MINIMAP_HEIGHT) continue;
    const room = {
      x: plate.x - MINIMAP_NAME_GAP,
      y: plate.y - MINIMAP_NAME_GAP,
      w: w + 2 * MINIMAP_NAME_GAP,
      h: h + 2 * MINIMAP_NAME_GAP,
    };
    if (taken.some((r) => meets(r, room))) continue;
    taken.push(plate);
    ctx.fillStyle = look.fill.box;
    ctx.fillRect(plate.x, plate.y, plate.w, plate.h);
    ctx.font = `${WEIGHT.box} ${MINIMAP_NAME_PX}px ${look.font}`;
    ctx.fillStyle = look.text;
    ctx.fillText(text, cx, cy);
  }
}

/** The selection changes that make the drawn nodes within a screen rectangle the selection. */
function rectangleSelection(
  geometry: readonly FarNode[],
  rect: { x: number; y: number; width: number; height: number },
  [tx, ty, zoom]: readonly [number, number, number],
): NodeChange<TopologyNode>[] {
  const from = { x: (rect.x - tx) / zoom, y: (rect.y - ty) / zoom };
  const to = { x: (rect.x + rect.width - tx) / zoom, y: (rect.y + rect.height - ty) / zoom };
  const chosen = new Set(inside(geometry, from, to));
  const out: NodeChange<TopologyNode>[] = [];
  for (const n of geometry)
    if (n.selected !== chosen.has(n.id)) out.push({ id: n.id, type: "select", selected: chosen.has(n.id) });
  return out;
}

// Unknown until the view has taken its first viewport (its store starts at zoom 1).
const zoomedOut = (s: ReactFlowState) => (s.panZoom ? s.transform[2] < FAR_ZOOM : null);

type Props = {
  /** Zoomed out: the page hands the view hidden nodes, and this draws them. */
  far: boolean;
  /** Just zoomed in: the nodes the view already draws; this draws the others until it is null. */
  shown: ReadonlySet<string> | null;
  nodes: readonly TopologyNode[];
  edges: readonly TopologyEdge[];
  scheme: string;
  /** The element that holds the view: presses on drawn nodes are caught there first. */
  holder: RefObject<HTMLElement | null>;
  /** The zoom crossed FAR_ZOOM; zooming in, with the nodes then in view, nearest the middle first. */
  onFar: (far: boolean, inView: readonly string[]) => void;
  onNodesChange: (changes: NodeChange<TopologyNode>[]) => void;
  /** Works out the edges' paths (edgeRouter), shared with the edge layer. */
  router: EdgeRouter;
  /** The minimap's accessible name. */
  label: string;
};

/** Tells onFar when the zoom crosses FAR_ZOOM; zooming in, with the drawn nodes then in view, nearest the middle first. */
function useZoomCrossing(latest: RefObject<{ geometry: readonly FarNode[] }>, onFar: Props["onFar"]) {
  const store = useStoreApi<TopologyNode, TopologyEdge>();
  const zoomFar = useStore(zoomedOut);
  useLayoutEffect(() => {
    if (zoomFar === null) return;
    if (zoomFar) {
      onFar(true, []);
      return;
    }
    // Still the zoomed-out records: the nodes now in view, the middle first.
    const { transform, width, height } = store.getState();
    const view = viewRect({ x: transform[0], y: transform[1], zoom: transform[2] }, width, height);
    const cx = view.x + view.w / 2;
    const cy = view.y + view.h / 2;
    const near = latest.current.geometry.filter((n) => meets(n, view));
    near.sort((a, b) => Math.hypot(a.x + a.w / 2 - cx, a.y + a.h / 2 - cy) - Math.hypot(b.x + b.w / 2 - cx, b.y + b.h / 2 - cy));
    onFar(
      false,
      near.map((n) => n.id),
    );
  }, [zoomFar, onFar, store, latest]);
}

/** Inside the graph view: the canvas of the zoomed-out graph and the minimap, both drawn from the node list. */
export function FarView({ far, shown, nodes, edges, scheme, holder, onFar, onNodesChange, router, label }: Props) {
  const store = useStoreApi<TopologyNode, TopologyEdge>();
  const graph = useRef<HTMLCanvasElement>(null);
  const map = useRef<HTMLCanvasElement>(null);
  // Zoomed in, only the minimap needs the drawing records, and it renews them itself. Just zoomed
  // in, the nodes and edges the view does not draw yet are drawn here.
  const drawing = far || shown !== null;
  const all = useMemo(() => (drawing ? farNodes(nodes) : []), [drawing, nodes]);
  const geometry = useMemo(() => (shown && !far ? all.filter((n) => !shown.has(n.id)) : all), [far, shown, all]);
  const lines = useMemo(() => {
    if (!drawing) return [];
    const left = shown && !far ? edges.filter((e) => !shown.has(e.source) || !shown.has(e.target)) : edges;
    return router(all, left);
  }, [drawing, far, shown, all, edges, router]);
  const nodesBox = useMemo(() => (drawing ? bounds(all) : null), [drawing, all]);
  const rooms = useMemo(() => (drawing ? labelRooms(geometry) : new Map<string, Rect>()), [drawing, geometry]);
  const latest = useRef({ nodes, geometry, lines, nodesBox, far, drawing, rooms });
  latest.current = { nodes, geometry, lines, nodesBox, far, drawing, rooms };
  const look = useRef<{ scheme: string; look: Look } | null>(null);
  const pending = useRef(0);
  const layer = useRef<{
    source: readonly TopologyNode[];
    key: string;
    at: number;
    box: Rect | null;
    layer: Layer | null;
    names: FarNode[];
  } | null>(null);
  const later = useRef<ReturnType<typeof setTimeout> | null>(null);
  const picture = useRef<Picture | null>(null);
  // The settled zoom at which the graph was too large for a picture.
  const unpictured = useRef<number | null>(null);
  const settling = useRef<ReturnType<typeof setTimeout> | null>(null);
  const changes = useRef(onNodesChange);
  changes.current = onNodesChange;

  useZoomCrossing(latest, onFar);

  const drawNow = useRef<() => void>(() => {});
  const schedule = useCallback(() => {
    if (!pending.current) pending.current = requestAnimationFrame(() => drawNow.current());
  }, []);
  // Once the view has stood still for SETTLE_MS, the whole graph is drawn once at its zoom, and a
  // pan only copies that picture.
  const paint = useCallback(() => {
    settling.current = null;
    const { transform, domNode } = store.getState();
    const { geometry: ns, lines: ls, nodesBox: nb, far: isFar, rooms } = latest.current;
    const style = look.current?.look;
    if (!isFar || !nb || !domNode || !style) return;
    const zoom = transform[2];
    const next = settledPicture(ns, ls, nb, rooms, zoom, style, picture.current?.canvas);
    // Too large, it is drawn whole at this zoom; the last picture still stands in while the zoom changes.
    unpictured.current = next === "too large" ? zoom : null;
    if (next && next !== "too large") picture.current = next;
  }, [store]);
  const settle = useCallback(() => {
    if (settling.current) clearTimeout(settling.current);
    settling.current = setTimeout(paint, SETTLE_MS);
  }, [paint]);

  const draw = useCallback(() => {
    pending.current = 0;
    const { transform, width, height, domNode, panZoom } = store.getState();
    if (!width || !height || !domNode || !panZoom) return;
    if (look.current?.scheme !== scheme) look.current = { scheme, look: readLook(domNode) };
    const style = look.current.look;
    const vp = { x: transform[0], y: transform[1], zoom: transform[2] };
    const view = viewRect(vp, width, height);
    const { nodes: source, geometry: ns, lines: ls, nodesBox: nb, far: isFar, drawing } = latest.current;
    const g = graph.current;
    if (g) {
      const ctx = g.getContext("2d");
      if (drawing && ctx) {
        const dpr = sizeCanvas(g, width, height);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, g.width, g.height);
        const c = picture.current;
        const current = c && c.nodes === ns && c.lines === ls && c.dpr === dpr && c.look === style ? c : null;
        const k = current ? vp.zoom / current.zoom : 0;
        if (current && k === 1) {
          // A pan at a settled zoom: one copy of the picture.
          ctx.drawImage(
            current.canvas,
            Math.round(dpr * vp.x + current.box.x * current.scale),
            Math.round(dpr * vp.y + current.box.y * current.scale),
          );
        } else if (current && k >= 1 / ZOOM_SCALED && k <= ZOOM_SCALED && vp.zoom !== unpictured.current) {
          // While the zoom changes, the picture scaled; drawn anew at the zoom once it stands still.
          const { canvas: pic, box, scale } = current;
          ctx.drawImage(pic, dpr * vp.x + box.x * scale * k, dpr * vp.y + box.y * scale * k, pic.width * k, pic.height * k);
          settle();
        } else {
          drawGraph(ctx, [dpr * vp.zoom, dpr * vp.x, dpr * vp.y], ns, ls, view, style);
          drawLabels(ctx, [dpr * vp.zoom, dpr * vp.x, dpr * vp.y], dpr, ns, latest.current.rooms, view, style);
          settle();
        }
        g.dataset.drawn = String(ns.length);
      } else if (g.dataset.drawn) {
        g.width = 1;
        g.height = 1;
        delete g.dataset.drawn;
        picture.current = null;
      }
    }
    const m = map.current?.getContext("2d");
    if (m) {
      const dpr = sizeCanvas(m.canvas, MINIMAP_WIDTH, MINIMAP_HEIGHT);
      const key = `${scheme} ${dpr}`;
      const now = performance.now();
      const stale = layer.current?.source !== source || layer.current.key !== key;
      // While nodes move, the map follows at most every MINIMAP_EVERY ms, and once after the last move.
      if (stale && layer.current && layer.current.key === key && now - layer.current.at < MINIMAP_EVERY) {
        if (!later.current) later.current = setTimeout(() => ((later.current = null), schedule()), MINIMAP_EVERY);
      } else if (stale) {
        const records = isFar ? ns : farNodes(source);
        const box = isFar ? nb : bounds(records);
        const names = records.filter((n) => n.kind === "box" && n.label);
        layer.current = { source, key, at: now, box, layer: box ? minimapLayer(records, box, dpr, style) : null, names };
      }
      drawMinimap(m, dpr, layer.current?.layer ?? null, layer.current?.box ?? null, view, style, layer.current?.names ?? []);
    }
  }, [store, scheme, schedule, settle]);

  useLayoutEffect(() => {
    drawNow.current = draw;
    draw();
  }, [draw, geometry, lines, drawing]);

  useEffect(() => {
    // The view may have taken its first viewport before this subscribed.
    schedule();
    let last = store.getState();
    const stop = store.subscribe((s) => {
      if (s.transform !== last.transform || s.width !== last.width || s.height !== last.height || s.panZoom !== last.panZoom)
        schedule();
      // A Shift rectangle just ended: the view selected none of the hidden nodes, so choose here.
      const rect = last.userSelectionRect;
      if (last.userSelectionActive && !s.userSelectionActive && rect && latest.current.far) {
        const out = rectangleSelection(latest.current.geometry, rect, s.transform);
        if (out.length) queueMicrotask(() => changes.current(out));
      }
      last = s;
    });
    return () => {
      stop();
      cancelAnimationFrame(pending.current);
      pending.current = 0;
      if (later.current) clearTimeout(later.current);
      later.current = null;
      if (settling.current) clearTimeout(settling.current);
      settling.current = null;
      picture.current = null;
    };
  }, [store, schedule]);

  useDrawnNodePresses(holder, latest, changes);

  return (
    <>
      <canvas ref={graph} className="topology-far-canvas" aria-hidden="true" />
      <Panel position="bottom-right" className="react-flow__minimap topology-minimap" role="img" aria-label={label}>
        <canvas ref={map} style={{ width: MINIMAP_WIDTH, height: MINIMAP_HEIGHT, display: "block" }} aria-hidden="true" />
      </Panel>
    </>
  );
}
