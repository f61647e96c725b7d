import { useMemo, useRef, type MouseEvent } from "react";
import { ViewportPortal, useStore, type EdgeChange, type NodeChange, type ReactFlowState } from "@xyflow/react";
import { curveBox, farNodes, traceCurve, type Curve, type EdgeRouter, type Rect } from "./far";
import { SvgPath } from "./route";
import type { TopologyEdge, TopologyNode } from "./graph";

// Zoomed in, the edges are drawn as one SVG over the part of the graph in view, not as one SVG
// each, as the graph view draws them: WebKit paints each of those over the box from the graph's
// origin to its curve, which for a hundred edges of a large graph came to gigabytes.

const viewKey = (s: ReactFlowState) => `${s.transform[0]} ${s.transform[1]} ${s.transform[2]} ${s.width} ${s.height}`;

/** The view's rectangle in graph units, with half a view of room on every side. */
function roomAround(key: string): Rect {
  const [x, y, zoom, width, height] = key.split(" ").map(Number);
  const w = width / zoom;
  const h = height / zoom;
  return { x: -x / zoom - w / 2, y: -y / zoom - h / 2, w: 2 * w, h: 2 * h };
}

const covers = (a: Rect, b: Rect) => a.x <= b.x && a.y <= b.y && a.x + a.w >= b.x + b.w && a.y + a.h >= b.y + b.h;

const paths = new WeakMap<Curve, string>();
/** The SVG path of an edge as drawn, made once per drawing record. */
function pathOf(c: Curve): string {
  let d = paths.get(c);
  if (d === undefined) {
    const sink = new SvgPath();
    traceCurve(sink, c);
    paths.set(c, (d = sink.text));
  }
  return d;
}

type Props = {
  nodes: readonly TopologyNode[];
  /** The edges to draw here. */
  edges: readonly TopologyEdge[];
  /** Works out the edges' paths (edgeRouter), shared with the zoomed-out drawing. */
  router: EdgeRouter;
  onEdgesChange: (changes: EdgeChange<TopologyEdge>[]) => void;
  onNodesChange: (changes: NodeChange<TopologyNode>[]) => void;
};

export function EdgeLayer({ nodes, edges, router, onEdgesChange, onNodesChange }: Props) {
  const key = useStore(viewKey);
  // The drawn area moves only once the view leaves it, so that a pan redraws nothing most frames.
  const area = useRef<Rect | null>(null);
  const [x, y, zoom, width, height] = key.split(" ").map(Number);
  const view = { x: -x / zoom, y: -y / zoom, w: width / zoom, h: height / zoom };
  if (!area.current || !covers(area.current, view) || area.current.w > 4 * view.w) area.current = roomAround(key);
  const box = area.current;
  const records = useMemo(() => farNodes(nodes), [nodes]);
  const lines = useMemo(() => router(records, edges), [router, records, edges]);
  // Those of the edges whose ends exist, in order: the curves' ids.
  const ids = useMemo(() => {
    const byId = new Set(records.map((n) => n.id));
    return edges.filter((e) => byId.has(e.source) && byId.has(e.target)).map((e) => e.id);
  }, [records, edges]);

  const select = (id: string, e: MouseEvent) => {
    e.stopPropagation();
    const out: EdgeChange<TopologyEdge>[] = [{ id, type: "select", selected: true }];
    if (!e.shiftKey) {
      for (const edge of edges) if (edge.selected && edge.id !== id) out.push({ id: edge.id, type: "select", selected: false });
      const off: NodeChange<TopologyNode>[] = nodes
        .filter((n) => n.selected)
        .map((n) => ({ id: n.id, type: "select", selected: false }));
      if (off.length) onNodesChange(off);
    }
    onEdgesChange(out);
  };

  if (!width || !height || lines.length === 0) return null;
  return (
    <ViewportPortal>
      <svg
        className="topology-edges"
        style={{ position: "absolute", zIndex: -1, left: box.x, top: box.y, width: box.w, height: box.h, overflow: "hidden" }}
        viewBox={`${box.x} ${box.y} ${box.w} ${box.h}`}
      >
        {lines.map((c, i) => {
          const b = curveBox(c);
          if (b.x + b.w < box.x || b.x > box.x + box.w || b.y + b.h < box.y || b.y > box.y + box.h) return null;
          const id = ids[i];
          const d = pathOf(c);
          return (
            <g
              key={id}
              className={`react-flow__edge${c.selected ? " selected" : ""}`}
              data-id={id}
              onClick={(e) => select(id, e)}
            >
              <path className="react-flow__edge-path" d={d} />
              <path className="react-flow__edge-interaction" d={d} fill="none" strokeOpacity={0} strokeWidth={20} />
            </g>
          );
        })}
      </svg>
    </ViewportPortal>
  );
}
