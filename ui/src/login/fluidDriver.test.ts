import { describe, expect, it } from "vitest";
import { AutoDriver, DEFAULT_DRIVER, FrameCostProbe, isSoftwareRendererName, smoothstep } from "./fluidDriver";

describe("fluid auto driver", () => {
  const origin = { x: 0, y: 0 };
  it("waits 3000 ms of idleness, and not while the pointer is over the area", () => {
    const d = new AutoDriver(DEFAULT_DRIVER, 0, () => 0.75);
    expect(d.step(2999, 0.016, origin, origin, false)).toBeNull();
    expect(d.step(3500, 0.016, origin, origin, true)).toBeNull();
    const s = d.step(3500, 0.016, origin, origin, false);
    expect(d.active).toBe(true);
    expect(s?.scale).toBe(2.2);
  });

  it("eases in and moves towards a target inside the inner 80 %", () => {
    const d = new AutoDriver(DEFAULT_DRIVER, 0, () => 1);
    d.step(3000, 0.016, origin, origin, false);
    let pos = origin;
    for (let t = 3016; t < 8000; t += 16) pos = d.step(t, 0.016, pos, origin, false)!.pos;
    expect(pos.x).toBeCloseTo(0.8, 1);
    expect(pos.y).toBeCloseTo(0.8, 1);
    expect(Math.abs(pos.x)).toBeLessThanOrEqual(0.8 + 1e-9);
  });

  it("hands over to the real pointer over the take-over time and restarts the delay", () => {
    const d = new AutoDriver(DEFAULT_DRIVER, 0, () => 0.9);
    d.step(3000, 0.016, origin, origin, false);
    d.interact(4000, { x: -1, y: -1 }, { x: 0.2, y: 0.2 });
    expect(d.active).toBe(false);
    const mid = d.step(4125, 0.016, { x: 0.2, y: 0.2 }, { x: -1, y: -1 }, true)!;
    expect(mid.pos.x).toBeCloseTo(0.2 + (-1 - 0.2) * smoothstep(0.5), 5);
    expect(d.step(4250, 0.016, mid.pos, { x: -1, y: -1 }, true)!.pos).toEqual({ x: -1, y: -1 });
    expect(d.step(6000, 0.016, origin, origin, false)).toBeNull();
    expect(d.step(7001, 0.016, origin, origin, false)).not.toBeNull();
  });
});

describe("software renderer names", () => {
  it.each([
    ["llvmpipe (LLVM 15.0.6, 256 bits)", true],
    ["ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)", true],
    ["Mesa softpipe", true],
    ["Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false],
    ["AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false],
    ["NVIDIA GeForce GTX 1660/PCIe/SSE2", false],
  ])("%s", (name, software) => {
    expect(isSoftwareRendererName(name)).toBe(software);
  });
});

describe("frame cost probe", () => {
  it.each([
    { name: "GPU", costs: [40, 30, 1, 2, 1, 1.5, 0.8], verdict: "gpu" },
    { name: "CPU rasteriser", costs: [90, 60, 35, 41, 38, 30, 44], verdict: "software" },
    { name: "GPU with two slow frames", costs: [40, 30, 1, 25, 1, 30, 1], verdict: "gpu" },
    { name: "CPU rasteriser with two quick frames", costs: [90, 60, 35, 5, 38, 4, 44], verdict: "software" },
  ])("$name: $verdict after the warm-up and five timed frames", ({ costs, verdict }) => {
    const probe = new FrameCostProbe();
    costs.slice(0, -1).forEach((c) => expect(probe.add(c)).toBeNull());
    expect(probe.add(costs[costs.length - 1])).toBe(verdict);
  });
});
