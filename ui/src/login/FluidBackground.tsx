import { useEffect, useRef } from "react";
import { drawnInSoftware } from "../bridge";
import { afterNextPaint } from "../lib/afterPaint";
import { AutoDriver, DEFAULT_DRIVER, FrameCostProbe, isSoftwareRendererName } from "./fluidDriver";
import classes from "./FluidBackground.module.css";

export type FluidSettings = {
  colors: string[];
  mouseForce: number;
  cursorSize: number;
  isViscous: boolean;
  viscous: number;
  iterationsViscous: number;
  iterationsPoisson: number;
  dt: number;
  BFECC: boolean;
  resolution: number;
  isBounce: boolean;
};

export const LOGIN_FLUID: FluidSettings = {
  colors: ["#5227FF", "#FF9FFC", "#B19EEF"],
  mouseForce: 20,
  cursorSize: 100,
  isViscous: false,
  viscous: 30,
  iterationsViscous: 32,
  iterationsPoisson: 32,
  dt: 0.014,
  BFECC: true,
  resolution: 0.5,
  isBounce: false,
};

/** The palette as texel bytes; one colour counts twice, none gives two white entries. */
export function paletteTexels(colors: string[]): Uint8Array {
  const list = colors.length === 0 ? ["#ffffff", "#ffffff"] : colors.length === 1 ? [colors[0], colors[0]] : colors;
  const out = new Uint8Array(list.length * 4);
  list.forEach((c, i) => {
    const hex = c.replace("#", "");
    const full =
      hex.length === 3
        ? hex
            .split("")
            .map((h) => h + h)
            .join("")
        : hex.padEnd(6, "0");
    out[i * 4] = parseInt(full.slice(0, 2), 16);
    out[i * 4 + 1] = parseInt(full.slice(2, 4), 16);
    out[i * 4 + 2] = parseInt(full.slice(4, 6), 16);
    out[i * 4 + 3] = 255;
  });
  return out;
}

const VERT = `#version 300 es
in vec2 aPos;
uniform vec2 uCenter;
uniform vec2 uScale;
out vec2 vUv;
void main() {
  vUv = aPos * 0.5 + 0.5;
  gl_Position = vec4(aPos * uScale + uCenter, 0.0, 1.0);
}`;

const ADVECT = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uVelocity;
uniform vec2 uRatio;
uniform float uDt;
uniform bool uBFECC;
out vec4 o;
void main() {
  vec2 vel = texture(uVelocity, vUv).xy;
  vec2 back = vUv - uDt * uRatio * vel;
  if (!uBFECC) { o = vec4(texture(uVelocity, back).xy, 0.0, 0.0); return; }
  vec2 forward = back + uDt * uRatio * texture(uVelocity, back).xy;
  vec2 start = vUv - (forward - vUv) * 0.5;
  vec2 back2 = start - uDt * uRatio * texture(uVelocity, start).xy;
  o = vec4(texture(uVelocity, back2).xy, 0.0, 0.0);
}`;

const FORCE = `#version 300 es
precision highp float;
in vec2 vUv;
uniform vec2 uForce;
out vec4 o;
void main() {
  vec2 c = (vUv - 0.5) * 2.0;
  float d = 1.0 - min(length(c), 1.0);
  o = vec4(uForce * d * d, 0.0, 1.0);
}`;

const VISCOUS = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uVelocity;
uniform sampler2D uVelocityNew;
uniform float uV;
uniform vec2 uPx;
uniform float uDt;
out vec4 o;
void main() {
  vec2 old = texture(uVelocity, vUv).xy;
  vec2 n0 = texture(uVelocityNew, vUv + vec2(uPx.x * 2.0, 0.0)).xy;
  vec2 n1 = texture(uVelocityNew, vUv - vec2(uPx.x * 2.0, 0.0)).xy;
  vec2 n2 = texture(uVelocityNew, vUv + vec2(0.0, uPx.y * 2.0)).xy;
  vec2 n3 = texture(uVelocityNew, vUv - vec2(0.0, uPx.y * 2.0)).xy;
  vec2 v = 4.0 * old + uV * uDt * (n0 + n1 + n2 + n3);
  o = vec4(v / (4.0 * (1.0 + uV * uDt)), 0.0, 0.0);
}`;

const DIVERGENCE = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uVelocity;
uniform vec2 uPx;
uniform float uDt;
out vec4 o;
void main() {
  float x0 = texture(uVelocity, vUv - vec2(uPx.x, 0.0)).x;
  float x1 = texture(uVelocity, vUv + vec2(uPx.x, 0.0)).x;
  float y0 = texture(uVelocity, vUv - vec2(0.0, uPx.y)).y;
  float y1 = texture(uVelocity, vUv + vec2(0.0, uPx.y)).y;
  o = vec4((x1 - x0 + y1 - y0) / 2.0 / uDt);
}`;

const POISSON = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uPressure;
uniform sampler2D uDivergence;
uniform vec2 uPx;
out vec4 o;
void main() {
  float p0 = texture(uPressure, vUv + vec2(uPx.x * 2.0, 0.0)).r;
  float p1 = texture(uPressure, vUv - vec2(uPx.x * 2.0, 0.0)).r;
  float p2 = texture(uPressure, vUv + vec2(0.0, uPx.y * 2.0)).r;
  float p3 = texture(uPressure, vUv - vec2(0.0, uPx.y * 2.0)).r;
  o = vec4((p0 + p1 + p2 + p3) / 4.0 - texture(uDivergence, vUv).r);
}`;

const GRADIENT = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uPressure;
uniform sampler2D uVelocity;
uniform vec2 uPx;
uniform float uDt;
out vec4 o;
void main() {
  float p0 = texture(uPressure, vUv + vec2(uPx.x, 0.0)).r;
  float p1 = texture(uPressure, vUv - vec2(uPx.x, 0.0)).r;
  float p2 = texture(uPressure, vUv + vec2(0.0, uPx.y)).r;
  float p3 = texture(uPressure, vUv - vec2(0.0, uPx.y)).r;
  vec2 v = texture(uVelocity, vUv).xy - vec2(p0 - p1, p2 - p3) * 0.5 * uDt;
  o = vec4(v, 0.0, 0.0);
}`;

const OUTPUT = `#version 300 es
precision highp float;
in vec2 vUv;
uniform sampler2D uVelocity;
uniform sampler2D uPalette;
out vec4 o;
void main() {
  float s = clamp(length(texture(uVelocity, vUv).xy), 0.0, 1.0);
  vec3 c = texture(uPalette, vec2(s, 0.5)).rgb;
  // Mixed with a transparent background by s, premultiplied for the page.
  o = vec4(c * s, s);
}`;

const MAX_FPS = 30;
const DORMANT_AFTER_MS = 30_000;

function isSoftwareRenderer(gl: WebGL2RenderingContext): boolean {
  const info = gl.getExtension("WEBGL_debug_renderer_info");
  const name = gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
  return typeof name === "string" && isSoftwareRendererName(name);
}

type Target = { tex: WebGLTexture; fbo: WebGLFramebuffer };
type Program = { prog: WebGLProgram; loc: (name: string) => WebGLUniformLocation | null };

/** Animated fluid behind the login card, stirred by the pointer; renders nothing without WebGL2. */
export function FluidBackground({ settings = LOGIN_FLUID }: { settings?: FluidSettings }) {
  const host = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = host.current;
    // A decorative animation: with reduced motion asked for, or where the window says it is
    // drawn in software, the plain background stays.
    if (!el || window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
    if (drawnInSoftware()) return;
    // Started once the page around it has been painted: setting up the simulation is costly.
    let stop: (() => void) | undefined;
    const cancel = afterNextPaint(() => {
      try {
        stop = startFluid(el, settings);
      } catch {
        stop = undefined;
      }
    });
    return () => {
      cancel();
      stop?.();
    };
  }, [settings]);

  return <div ref={host} className={classes.fluid} aria-hidden="true" />;
}

function startFluid(el: HTMLDivElement, s: FluidSettings): (() => void) | undefined {
  const canvas = document.createElement("canvas");
  const gl = canvas.getContext("webgl2", { alpha: true, premultipliedAlpha: true, antialias: false, depth: false });
  if (!gl || !gl.getExtension("EXT_color_buffer_float")) return undefined;
  // Drawn in software the simulation costs whole cores: the plain background stays instead.
  if (isSoftwareRenderer(gl)) {
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    return undefined;
  }
  gl.getExtension("OES_texture_float_linear");
  el.appendChild(canvas);

  const compile = (type: number, src: string) => {
    const sh = gl.createShader(type)!;
    gl.shaderSource(sh, src);
    gl.compileShader(sh);
    if (!gl.getShaderParameter(sh, gl.COMPILE_STATUS)) throw new Error("shader");
    return sh;
  };
  const vert = compile(gl.VERTEX_SHADER, VERT);
  const program = (frag: string): Program => {
    const prog = gl.createProgram()!;
    gl.attachShader(prog, vert);
    gl.attachShader(prog, compile(gl.FRAGMENT_SHADER, frag));
    gl.bindAttribLocation(prog, 0, "aPos");
    gl.linkProgram(prog);
    if (!gl.getProgramParameter(prog, gl.LINK_STATUS)) throw new Error("link");
    const cache = new Map<string, WebGLUniformLocation | null>();
    return {
      prog,
      loc: (n) => {
        if (!cache.has(n)) cache.set(n, gl.getUniformLocation(prog, n));
        return cache.get(n)!;
      },
    };
  };
  const P = {
    advect: program(ADVECT),
    force: program(FORCE),
    viscous: program(VISCOUS),
    divergence: program(DIVERGENCE),
    poisson: program(POISSON),
    gradient: program(GRADIENT),
    output: program(OUTPUT),
  };

  const quad = gl.createBuffer();
  gl.bindBuffer(gl.ARRAY_BUFFER, quad);
  gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
  gl.enableVertexAttribArray(0);
  gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);

  const palette = gl.createTexture()!;
  const texels = paletteTexels(s.colors);
  gl.bindTexture(gl.TEXTURE_2D, palette);
  gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, texels.length / 4, 1, 0, gl.RGBA, gl.UNSIGNED_BYTE, texels);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);

  let gw = 1;
  let gh = 1;
  let targets: Record<string, Target> = {};
  const makeTarget = (w: number, h: number): Target => {
    const tex = gl.createTexture()!;
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, null);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.LINEAR);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    const fbo = gl.createFramebuffer()!;
    gl.bindFramebuffer(gl.FRAMEBUFFER, fbo);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
    gl.clearColor(0, 0, 0, 0);
    gl.clear(gl.COLOR_BUFFER_BIT);
    return { tex, fbo };
  };
  const resize = () => {
    const dpr = Math.min(window.devicePixelRatio || 1, 2);
    const w = Math.max(1, Math.floor(el.clientWidth * dpr));
    const h = Math.max(1, Math.floor(el.clientHeight * dpr));
    canvas.width = w;
    canvas.height = h;
    gw = Math.max(1, Math.round(el.clientWidth * s.resolution));
    gh = Math.max(1, Math.round(el.clientHeight * s.resolution));
    Object.values(targets).forEach((t) => {
      gl.deleteTexture(t.tex);
      gl.deleteFramebuffer(t.fbo);
    });
    targets = {};
    for (const name of ["vel0", "vel1", "visc0", "visc1", "div", "p0", "p1"]) targets[name] = makeTarget(gw, gh);
  };
  resize();

  const draw = (p: Program, target: Target | null, uniforms: (p: Program) => void, center = [0, 0], scale = [1, 1]) => {
    gl.useProgram(p.prog);
    gl.bindFramebuffer(gl.FRAMEBUFFER, target ? target.fbo : null);
    if (target) gl.viewport(0, 0, gw, gh);
    else gl.viewport(0, 0, canvas.width, canvas.height);
    gl.uniform2f(p.loc("uCenter"), center[0], center[1]);
    gl.uniform2f(p.loc("uScale"), scale[0], scale[1]);
    uniforms(p);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
  };
  const bind = (p: Program, name: string, unit: number, tex: WebGLTexture) => {
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, tex);
    gl.uniform1i(p.loc(name), unit);
  };

  // Pointer state in -1..1, y upwards.
  const pointer = { x: 0, y: 0 };
  const drawn = { x: 0, y: 0 };
  const prev = { x: 0, y: 0 };
  let pointerOver = false;
  let moved = false;
  const driver = new AutoDriver(DEFAULT_DRIVER, performance.now());
  const toLocal = (cx: number, cy: number) => {
    const r = el.getBoundingClientRect();
    return { x: ((cx - r.left) / Math.max(1, r.width)) * 2 - 1, y: -(((cy - r.top) / Math.max(1, r.height)) * 2 - 1) };
  };
  const onMove = (cx: number, cy: number) => {
    const p = toLocal(cx, cy);
    pointerOver = p.x >= -1 && p.x <= 1 && p.y >= -1 && p.y <= 1;
    driver.interact(performance.now(), p, drawn);
    pointer.x = p.x;
    pointer.y = p.y;
    moved = true;
  };
  const onMouse = (e: MouseEvent) => onMove(e.clientX, e.clientY);
  const onTouch = (e: TouchEvent) => {
    if (e.touches.length === 1) onMove(e.touches[0].clientX, e.touches[0].clientY);
  };
  const onLeave = () => {
    pointerOver = false;
  };
  const onOther = () => driver.interact(performance.now(), pointer, drawn);
  window.addEventListener("mousemove", onMouse);
  window.addEventListener("touchmove", onTouch, { passive: true });
  window.addEventListener("touchstart", onTouch, { passive: true });
  document.addEventListener("mouseleave", onLeave);
  window.addEventListener("keydown", onOther);
  window.addEventListener("mousedown", onOther);

  let needsResize = false;
  const ro = new ResizeObserver(() => {
    needsResize = true;
  });
  ro.observe(el);
  let visible = true;
  const io = new IntersectionObserver((entries) => {
    visible = entries.some((e) => e.isIntersecting);
    schedule();
  });
  io.observe(el);
  const onVisibility = () => schedule();
  document.addEventListener("visibilitychange", onVisibility);

  // A window left inactive for a while stops the simulation until it is active again.
  let dormant = false;
  let dormantTimer = 0;
  const onBlur = () => {
    window.clearTimeout(dormantTimer);
    dormantTimer = window.setTimeout(() => {
      dormant = true;
    }, DORMANT_AFTER_MS);
  };
  const onFocus = () => {
    window.clearTimeout(dormantTimer);
    dormant = false;
    schedule();
  };
  window.addEventListener("blur", onBlur);
  window.addEventListener("focus", onFocus);
  if (!document.hasFocus()) onBlur();

  let raf = 0;
  let last = performance.now();
  let stopped = false;
  // The renderer's name can be masked: the first frames' cost decides too.
  let probe: FrameCostProbe | null = new FrameCostProbe();
  const probePixel = new Uint8Array(4);
  function schedule() {
    if (stopped || raf || document.hidden || !visible || dormant) return;
    raf = requestAnimationFrame(frame);
  }

  const frame = (now: number) => {
    raf = 0;
    if (stopped) return;
    // At most MAX_FPS simulated frames a second, whatever the display's rate.
    if (now - last < 1000 / MAX_FPS - 1) {
      schedule();
      return;
    }
    const dt = Math.min(0.1, (now - last) / 1000);
    last = now;
    const began = probe ? performance.now() : 0;
    if (needsResize) {
      needsResize = false;
      resize();
    }
    const auto = driver.step(now, dt, drawn, pointer, pointerOver);
    let scale = 1;
    if (auto) {
      drawn.x = auto.pos.x;
      drawn.y = auto.pos.y;
      scale = auto.scale;
    } else if (moved) {
      drawn.x = pointer.x;
      drawn.y = pointer.y;
    }
    moved = false;
    const diff = { x: (drawn.x - prev.x) * scale, y: (drawn.y - prev.y) * scale };
    prev.x = drawn.x;
    prev.y = drawn.y;

    const px = [1 / gw, 1 / gh];
    const ratio = [Math.max(gw, gh) / gw, Math.max(gw, gh) / gh];
    const swapVelocity = () => {
      const t = targets.vel0;
      targets.vel0 = targets.vel1;
      targets.vel1 = t;
    };

    // (1) advection, leaving a one-cell border out
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(1, 1, Math.max(0, gw - 2), Math.max(0, gh - 2));
    draw(P.advect, targets.vel1, (p) => {
      bind(p, "uVelocity", 0, targets.vel0.tex);
      gl.uniform2f(p.loc("uRatio"), ratio[0], ratio[1]);
      gl.uniform1f(p.loc("uDt"), s.dt);
      gl.uniform1i(p.loc("uBFECC"), s.BFECC ? 1 : 0);
    });
    gl.disable(gl.SCISSOR_TEST);
    swapVelocity();

    // (2) the pointer's force over a disc kept inside the grid
    if (diff.x !== 0 || diff.y !== 0) {
      const sx = s.cursorSize * px[0];
      const sy = s.cursorSize * px[1];
      const cx = Math.min(Math.max(drawn.x, -1 + sx + px[0] * 2), 1 - sx - px[0] * 2);
      const cy = Math.min(Math.max(drawn.y, -1 + sy + px[1] * 2), 1 - sy - px[1] * 2);
      gl.enable(gl.BLEND);
      gl.blendFunc(gl.ONE, gl.ONE);
      draw(
        P.force,
        targets.vel0,
        (p) => gl.uniform2f(p.loc("uForce"), (diff.x / 2) * s.mouseForce, (diff.y / 2) * s.mouseForce),
        [cx, cy],
        [sx, sy],
      );
      gl.disable(gl.BLEND);
    }

    // (3) optional viscosity: Jacobi iterations of the implicit diffusion
    let current = targets.vel0;
    if (s.isViscous) {
      let write = targets.visc0;
      let other = targets.visc1;
      for (let i = 0; i < s.iterationsViscous; i++) {
        const src = current;
        draw(P.viscous, write, (p) => {
          bind(p, "uVelocity", 0, targets.vel0.tex);
          bind(p, "uVelocityNew", 1, src.tex);
          gl.uniform1f(p.loc("uV"), s.viscous);
          gl.uniform2f(p.loc("uPx"), px[0], px[1]);
          gl.uniform1f(p.loc("uDt"), s.dt);
        });
        current = write;
        [write, other] = [other, write];
      }
    }

    // (4) divergence, (5) pressure starting from the previous frame's, (6) gradient subtraction
    const velocity = current;
    draw(P.divergence, targets.div, (p) => {
      bind(p, "uVelocity", 0, velocity.tex);
      gl.uniform2f(p.loc("uPx"), px[0], px[1]);
      gl.uniform1f(p.loc("uDt"), s.dt);
    });
    for (let i = 0; i < s.iterationsPoisson; i++) {
      draw(P.poisson, targets.p1, (p) => {
        bind(p, "uPressure", 0, targets.p0.tex);
        bind(p, "uDivergence", 1, targets.div.tex);
        gl.uniform2f(p.loc("uPx"), px[0], px[1]);
      });
      const t = targets.p0;
      targets.p0 = targets.p1;
      targets.p1 = t;
    }
    draw(P.gradient, targets.vel1, (p) => {
      bind(p, "uPressure", 0, targets.p0.tex);
      bind(p, "uVelocity", 1, velocity.tex);
      gl.uniform2f(p.loc("uPx"), px[0], px[1]);
      gl.uniform1f(p.loc("uDt"), s.dt);
    });
    swapVelocity();

    gl.clearColor(0, 0, 0, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clear(gl.COLOR_BUFFER_BIT);
    draw(P.output, null, (p) => {
      bind(p, "uVelocity", 0, targets.vel0.tex);
      bind(p, "uPalette", 1, palette);
    });
    if (probe) {
      // Reading a pixel waits for the frame's drawing to end (finish() need not).
      gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, probePixel);
      const verdict = probe.add(performance.now() - began);
      if (verdict === "software") return stop();
      if (verdict) probe = null;
    }
    schedule();
  };
  schedule();

  const stop = () => {
    if (stopped) return;
    stopped = true;
    if (raf) cancelAnimationFrame(raf);
    window.clearTimeout(dormantTimer);
    window.removeEventListener("blur", onBlur);
    window.removeEventListener("focus", onFocus);
    ro.disconnect();
    io.disconnect();
    document.removeEventListener("visibilitychange", onVisibility);
    window.removeEventListener("mousemove", onMouse);
    window.removeEventListener("touchmove", onTouch);
    window.removeEventListener("touchstart", onTouch);
    document.removeEventListener("mouseleave", onLeave);
    window.removeEventListener("keydown", onOther);
    window.removeEventListener("mousedown", onOther);
    gl.getExtension("WEBGL_lose_context")?.loseContext();
    canvas.remove();
  };
  return stop;
}
