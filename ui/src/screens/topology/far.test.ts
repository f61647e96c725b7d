import { describe, expect, it } from "vitest";
import { curves, farNodes, hit, inside, minimapFrame } from "./far";
import type { TopologyNode } from "./graph";

const node = (id: string, x: number, y: number, over: Partial<TopologyNode> = {}): TopologyNode =>
  ({ id, type: "wallet", position: { x, y }, data: { kind: "wallet" }, ...over }) as TopologyNode;

describe("the zoomed-out drawing", () => {
  const nodes = farNodes([
    node("a", 0, 0, { measured: { width: 200, height: 30 } }),
    node("b", 100, 10, { initialWidth: 180, initialHeight: 40 }),
    node("c", 0, 200),
  ]);

  it("sizes a node as measured, else as first given, else as laid out", () => {
    expect(nodes.map((n) => [n.w, n.h])).toEqual([
      [200, 30],
      [180, 40],
      [180, 40],
    ]);
  });

  it.each([
    [50, 15, "a"],
    [150, 20, "b"], // both hold it: the later one is drawn on top
    [90, 220, "c"],
    [250, 100, undefined],
  ])("a press at (%d, %d) finds %s", (x, y, id) => {
    expect(hit(nodes, x, y)?.id).toBe(id);
  });

  it("a rectangle selects only the nodes wholly inside it, from either corner", () => {
    expect(inside(nodes, { x: -1, y: -1 }, { x: 201, y: 31 })).toEqual(["a"]);
    expect(inside(nodes, { x: 300, y: 300 }, { x: -1, y: -1 })).toEqual(["a", "b", "c"]);
  });

  it("an edge runs from the bottom point of its source to the top point of its target", () => {
    const [c] = curves(nodes, [{ id: "e", source: "a", target: "c" }]);
    expect(c).toEqual({ sx: 100, sy: 32, c1y: 32 + 83, c2y: 198 - 83, tx: 90, ty: 198, selected: false });
    expect(curves(nodes, [{ id: "e", source: "a", target: "c", selected: true }])[0].selected).toBe(true);
    expect(curves(nodes, [{ id: "gone", source: "a", target: "x" }])).toEqual([]);
  });

  it("the minimap frames the nodes and the view together, centred, with a margin", () => {
    const frame = minimapFrame({ x: 0, y: 0, w: 400, h: 150 }, { x: 0, y: 0, w: 100, h: 100 }, 200, 150);
    expect(frame.scale).toBe(2);
    expect(frame).toEqual({ x: -10, y: -85, w: 420, h: 320, scale: 2 });
  });
});
