/** The idle driver of the fluid: a virtual pointer that wanders when the user leaves it alone. */
export type DriverOptions = {
  speed: number; // units per second, in the -1..1 pointer space
  intensity: number;
  takeoverSeconds: number;
  resumeDelayMs: number;
  rampSeconds: number;
};

export const DEFAULT_DRIVER: DriverOptions = {
  speed: 0.5,
  intensity: 2.2,
  takeoverSeconds: 0.25,
  resumeDelayMs: 3000,
  rampSeconds: 0.6,
};

export const smoothstep = (t: number) => {
  const x = Math.min(1, Math.max(0, t));
  return x * x * (3 - 2 * x);
};

type Vec = { x: number; y: number };

export class AutoDriver {
  active = false;
  private target: Vec = { x: 0, y: 0 };
  private activeSince = 0;
  private lastInteraction: number;
  private takeover: { from: Vec; start: number } | null = null;

  constructor(
    private readonly opts: DriverOptions = DEFAULT_DRIVER,
    now: number,
    private readonly random: () => number = Math.random,
  ) {
    this.lastInteraction = now;
  }

  /** A real pointer event; over is whether the pointer is over the area. */
  interact(now: number, pointer: Vec, current: Vec) {
    if (this.active) {
      // The pointer glides from the virtual to the real position.
      this.takeover = { from: { ...current }, start: now };
    }
    this.active = false;
    this.lastInteraction = now;
    void pointer;
  }

  /** Pointer position for this frame, or null when neither the driver nor a takeover moves it. */
  step(now: number, dt: number, current: Vec, pointer: Vec, pointerOver: boolean): { pos: Vec; scale: number } | null {
    if (this.takeover) {
      const t = (now - this.takeover.start) / 1000 / this.opts.takeoverSeconds;
      const k = smoothstep(t);
      const pos = {
        x: this.takeover.from.x + (pointer.x - this.takeover.from.x) * k,
        y: this.takeover.from.y + (pointer.y - this.takeover.from.y) * k,
      };
      if (t >= 1) this.takeover = null;
      return { pos, scale: 1 };
    }
    if (!this.active) {
      if (!pointerOver && now - this.lastInteraction >= this.opts.resumeDelayMs) {
        this.active = true;
        this.activeSince = now;
        this.pickTarget();
      } else {
        return null;
      }
    }
    const dx = this.target.x - current.x;
    const dy = this.target.y - current.y;
    const dist = Math.hypot(dx, dy);
    if (dist < 0.01) {
      this.pickTarget();
      return { pos: current, scale: this.opts.intensity };
    }
    const ramp = smoothstep((now - this.activeSince) / 1000 / this.opts.rampSeconds);
    const stepLen = Math.min(dist, this.opts.speed * dt * ramp);
    return {
      pos: { x: current.x + (dx / dist) * stepLen, y: current.y + (dy / dist) * stepLen },
      scale: this.opts.intensity,
    };
  }

  private pickTarget() {
    this.target = { x: (this.random() * 2 - 1) * 0.8, y: (this.random() * 2 - 1) * 0.8 };
  }
}

/** Whether a WebGL renderer name is that of a CPU rasteriser. */
export function isSoftwareRendererName(name: string): boolean {
  return /llvmpipe|softpipe|swiftshader|swrast|software|lavapipe/i.test(name);
}

/**
 * Tells a CPU rasteriser from a GPU by what the first frames cost when waited for to the end: the
 * engine may hide the renderer's name. The first frames (shader set-up) are not counted.
 */
export class FrameCostProbe {
  private readonly costs: number[] = [];

  constructor(
    private readonly warmup = 2,
    private readonly frames = 5,
    private readonly limitMs = 12,
  ) {}

  /** One frame's cost in ms; the verdict once enough frames were timed, else null. */
  add(ms: number): "gpu" | "software" | null {
    this.costs.push(ms);
    if (this.costs.length < this.warmup + this.frames) return null;
    const timed = this.costs.slice(this.warmup).sort((a, b) => a - b);
    return timed[Math.floor(timed.length / 2)] > this.limitMs ? "software" : "gpu";
  }
}
