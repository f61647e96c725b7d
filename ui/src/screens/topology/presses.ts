import { useEffect, type RefObject } from "react";
import { useReactFlow, useStoreApi, type NodeChange } from "@xyflow/react";
import { hit, type FarNode } from "./far";
import type { TopologyEdge, TopologyNode } from "./graph";

// A press that moves less than this many pixels is a click.
const CLICK_DISTANCE = 2;

/** What the zoomed-out drawing shows now: the view's nodes and their drawn records. */
export type Drawn = { nodes: readonly TopologyNode[]; geometry: readonly FarNode[]; far: boolean };

/**
 * Zoomed out, presses on drawn nodes, caught on the holder before the view's pane sees them (which
 * would pan): a click selects, Shift adds, and a drag moves the node or the selection it is in.
 */
export function useDrawnNodePresses(
  holder: RefObject<HTMLElement | null>,
  latest: RefObject<Drawn>,
  changes: RefObject<(changes: NodeChange<TopologyNode>[]) => void>,
) {
  const store = useStoreApi<TopologyNode, TopologyEdge>();
  const { screenToFlowPosition } = useReactFlow<TopologyNode, TopologyEdge>();
  useEffect(() => {
    const el = holder.current;
    if (!el) return;
    let gesture: {
      start: { x: number; y: number };
      origins: Map<string, { x: number; y: number }>;
      moved: boolean;
      frame: number;
      at: { x: number; y: number };
    } | null = null;
    let swallowClick = false;

    const flowAt = (e: { clientX: number; clientY: number }) => screenToFlowPosition({ x: e.clientX, y: e.clientY });
    // The dragged nodes moved by the pointer's path since the press, in graph units.
    const moveTo = (g: NonNullable<typeof gesture>, at: { x: number; y: number }, dragging: boolean) => {
      const zoom = store.getState().transform[2];
      const dx = (at.x - g.start.x) / zoom;
      const dy = (at.y - g.start.y) / zoom;
      const out: NodeChange<TopologyNode>[] = [];
      for (const [id, p] of g.origins) out.push({ id, type: "position", position: { x: p.x + dx, y: p.y + dy }, dragging });
      changes.current(out);
    };
    const move = () => {
      if (!gesture) return;
      gesture.frame = 0;
      moveTo(gesture, gesture.at, true);
    };
    const onMove = (e: PointerEvent) => {
      if (!gesture) return;
      gesture.at = { x: e.clientX, y: e.clientY };
      if (!gesture.moved && Math.hypot(e.clientX - gesture.start.x, e.clientY - gesture.start.y) < CLICK_DISTANCE) return;
      gesture.moved = true;
      if (!gesture.frame) gesture.frame = requestAnimationFrame(move);
    };
    const onUp = (e: PointerEvent) => {
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onUp, true);
      const g = gesture;
      gesture = null;
      if (!g) return;
      cancelAnimationFrame(g.frame);
      if (g.moved) moveTo(g, { x: e.clientX, y: e.clientY }, false);
    };
    const onDown = (e: PointerEvent) => {
      const { geometry: ns, far: isFar } = latest.current;
      if (!isFar || e.button !== 0 || !(e.target instanceof Element) || !e.target.closest(".react-flow__pane")) return;
      const p = flowAt(e);
      const node = hit(ns, p.x, p.y);
      if (!node) return;
      e.preventDefault();
      e.stopPropagation();
      swallowClick = true;
      // Selected as a click selects it; Shift adds to the selection. A selected node drags the selection along.
      const selection = node.selected ? ns.filter((n) => n.selected) : [node];
      if (!node.selected) {
        const out: NodeChange<TopologyNode>[] = [{ id: node.id, type: "select", selected: true }];
        if (!e.shiftKey) for (const n of ns) if (n.selected) out.push({ id: n.id, type: "select", selected: false });
        changes.current(out);
      }
      const byId = new Map(latest.current.nodes.map((n) => [n.id, n.position]));
      const origins = new Map(selection.map((n) => [n.id, byId.get(n.id) ?? { x: n.x, y: n.y }]));
      gesture = { start: { x: e.clientX, y: e.clientY }, at: { x: e.clientX, y: e.clientY }, origins, moved: false, frame: 0 };
      window.addEventListener("pointermove", onMove, true);
      window.addEventListener("pointerup", onUp, true);
      window.addEventListener("pointercancel", onUp, true);
    };
    // The mouse events that follow a caught press would start a pan, and its click would clear the selection.
    const onMouse = (e: MouseEvent) => {
      if (gesture || (e.type === "click" && swallowClick)) e.stopPropagation();
      if (e.type === "click") swallowClick = false;
    };
    el.addEventListener("pointerdown", onDown, true);
    el.addEventListener("mousedown", onMouse, true);
    el.addEventListener("click", onMouse, true);
    return () => {
      el.removeEventListener("pointerdown", onDown, true);
      el.removeEventListener("mousedown", onMouse, true);
      el.removeEventListener("click", onMouse, true);
      window.removeEventListener("pointermove", onMove, true);
      window.removeEventListener("pointerup", onUp, true);
      window.removeEventListener("pointercancel", onUp, true);
      if (gesture) cancelAnimationFrame(gesture.frame);
    };
  }, [holder, screenToFlowPosition, store, latest, changes]);
}
