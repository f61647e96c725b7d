// Login page benchmark: start-up to the first frame painted with the login card, and the CPU the
// idle login window burns (program + web and network processes, from /proc/<pid>/stat) with
// software rendering, for the real shell against the bare GTK + WebKitGTK program showing a tiny
// page with one card. Font and shader caches are warm, as on a machine in use. Prints medians and
// ratios.
//
// usage: node bench/shell/login.mjs [BUILD_DIR] [RUNS] [IDLE_SECONDS]   (BUILD_DIR defaults to build;
// IDLE_SECONDS 0 measures the start-up alone)
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startXvfb } from "../../tests/window/webdriver.mjs";
import { endedError, groupEnded, killGroup, retriedWithoutDisplay, spawnInGroup } from "./group.mjs";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
const idleSeconds = Number(process.argv[4] ?? 10);
// Long enough for the background to have decided, from its first frames, to stay plain.
const settleSeconds = 20;
execFileSync("cmake", ["--build", build, "--target", "halvek_bench_shell", "halvek_bench_bare", "-j3"], {
  stdio: ["ignore", "ignore", "inherit"],
});
const programs = { shell: join(build, "halvek_bench_shell"), bare: join(build, "halvek_bench_bare") };
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

const xvfb = await startXvfb("1280x800x24");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// utime + stime of one process, in clock ticks; fields after the parenthesised name.
function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

// CPU ticks of the process and all its descendants, by pid.
function treeTicks(root) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    const pid = Number(name);
    if (!pid) continue;
    const s = stat(pid);
    if (s) all.set(pid, s);
  }
  const out = new Map();
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 10; p = all.get(p)?.ppid ?? 0, hops++) if (p === root) return true;
    return false;
  };
  for (const [pid, s] of all) if (inTree(pid)) out.set(pid, s.ticks);
  return out;
}

// One cache folder per program for the whole run, warmed by a first run that is not counted: a
// fresh one per run would measure the font and shader caches being built.
const caches = { shell: mkdtempSync(join(tmpdir(), "halvek-bench-cache-")), bare: mkdtempSync(join(tmpdir(), "halvek-bench-cache-")) };

const once = (name, mode) => retriedWithoutDisplay(() => startOnce(name, mode));

async function startOnce(name, mode) {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-"));
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_CACHE_HOME: caches[name],
    LIBGL_ALWAYS_SOFTWARE: "1",
    HALVEK_BENCH_MODE: mode,
    ...(name === "bare" ? { HALVEK_BENCH_TINY: "1" } : {}),
  };
  // Both clocks are CLOCK_MONOTONIC: node's hrtime and the program's steady_clock.
  const started = process.hrtime.bigint();
  const child = spawnInGroup(programs[name], [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  child.stderr.on("data", (d) => (said += d));
  const exited = new Promise((res) => child.on("exit", res));
  // The first line is the painted card; later ones report the background's canvas coming or going,
  // and the caret when asked.
  const later = [];
  let caretSeen = null;
  const line = await new Promise((res, rej) => {
    let out = "";
    let first = true;
    child.stdout.on("data", (d) => {
      out += d;
      for (let nl = out.indexOf("\n"); nl >= 0; nl = out.indexOf("\n")) {
        const parsed = JSON.parse(out.slice(0, nl));
        out = out.slice(nl + 1);
        if (first) res(parsed);
        else if ("caret_px" in parsed) caretSeen?.(parsed.caret_px);
        else later.push(parsed);
        first = false;
      }
    });
    child.on("exit", (code) => {
      if (!first) return;
      const e = endedError(`${name}, before the card was painted,`, code, said);
      groupEnded(child)
        .then(() => rmSync(home, { recursive: true, force: true }))
        .then(() => rej(e), rej);
    });
  });
  const result = {
    startup_ms: Number(BigInt(line.painted_ns) - started) / 1e6,
    canvas: line.page.canvas,
    phases: line.page.phases,
  };
  if (mode === "idle") {
    await sleep(settleSeconds * 1000);
    const before = treeTicks(child.pid);
    const t0 = process.hrtime.bigint();
    await sleep(idleSeconds * 1000);
    const after = treeTicks(child.pid);
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    let ticks = 0;
    for (const [pid, t] of after) ticks += t - (before.get(pid) ?? 0);
    result.cpu_percent = (100 * ticks) / ticksPerSecond / seconds;
    // Whether the fluid canvas was on the page while the CPU was measured.
    for (const l of later) if (BigInt(l.fluid_ns) < BigInt(line.painted_ns) + BigInt(settleSeconds * 1e9)) result.canvas = l.page.fluid;
    result.fluidChanges = later.map((l) => [Number(BigInt(l.fluid_ns) - BigInt(line.painted_ns)) / 1e6, l.page.fluid]);
    result.processes = after.size;
    // The caret of the focused key field, read from the window after the idle time: a caret the
    // engine left in its hidden phase has no dark pixels.
    if (line.page.field) {
      const caret = new Promise((res) => (caretSeen = res));
      const gone = exited.then((code) => Promise.reject(endedError(`${name}, before the caret was read,`, code, said)));
      process.kill(child.pid, "SIGUSR1");
      result.caret_px = await Promise.race([caret, gone]);
    }
    killGroup(child);
  }
  await exited;
  await groupEnded(child);
  rmSync(home, { recursive: true, force: true });
  return result;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
for (const name of ["shell", "bare"]) await once(name, "card");
const results = { card: { shell: [], bare: [] }, idle: { shell: [], bare: [] } };
for (const mode of idleSeconds > 0 ? ["card", "idle"] : ["card"])
  for (let i = 0; i < runs; i++)
    for (const name of i % 2 ? ["bare", "shell"] : ["shell", "bare"]) results[mode][name].push(await once(name, mode));
xvfb.stop();
for (const dir of Object.values(caches)) rmSync(dir, { recursive: true, force: true });

const m = (mode, name, key) => median(results[mode][name].map((r) => r[key]));
console.log(`baseline: bare GTK + WebKitGTK program showing a tiny page with one card; ${runs} runs each, medians`);
const start = { shell: m("card", "shell", "startup_ms"), bare: m("card", "bare", "startup_ms") };
console.log(
  `${"start-up to painted login card".padEnd(34)} shell ${start.shell.toFixed(1).padStart(8)} ms   bare ${start.bare
    .toFixed(1)
    .padStart(8)} ms   ratio ${(start.shell / start.bare).toFixed(2)}x (target <= 1.5x)`,
);
// Where the shell's start-up went: before the page began (program, context, window, web process)
// and, inside the page, ms since its navigation began.
const phaseNames = [...new Set(results.card.shell.flatMap((r) => Object.keys(r.phases ?? {})))].filter(
  (k) => typeof results.card.shell[0].phases[k] === "number",
);
const before = (name) => median(results.card[name].map((r) => r.startup_ms - r.phases.card_ms));
console.log(`  before the page began${"".padEnd(13)}shell ${before("shell").toFixed(1).padStart(8)} ms   bare ${before("bare").toFixed(1).padStart(8)} ms`);
for (const name of phaseNames) {
  const shell = median(results.card.shell.map((r) => r.phases[name] ?? NaN));
  const bare = results.card.bare.every((r) => typeof r.phases?.[name] === "number")
    ? `   bare ${median(results.card.bare.map((r) => r.phases[name])).toFixed(1).padStart(8)} ms`
    : "";
  console.log(`  page: ${name.padEnd(27)} shell ${shell.toFixed(1).padStart(8)} ms${bare}`);
}
if (idleSeconds > 0) {
  const cpu = { shell: m("idle", "shell", "cpu_percent"), bare: m("idle", "bare", "cpu_percent") };
  console.log(
    `${`idle CPU, ${idleSeconds} s (software GL)`.padEnd(34)} shell ${cpu.shell.toFixed(2).padStart(8)} %    bare ${cpu.bare
      .toFixed(2)
      .padStart(8)} %    difference ${(cpu.shell - cpu.bare).toFixed(2)} % of one core (target: shell <= 5 %)`,
  );
  console.log(`  measured from ${settleSeconds} s after the card was painted, once the page has settled`);
  const each = (name) => results.idle[name].map((r) => r.cpu_percent.toFixed(2)).join(", ");
  console.log(`  per run: shell ${each("shell")} %; bare ${each("bare")} %`);
  const canvas = results.idle.shell.filter((r) => r.canvas).length;
  console.log(`  fluid canvas on the idle login page: ${canvas ? `yes, in ${canvas} of ${runs} runs` : "no (plain background)"}`);
  const carets = results.idle.shell.map((r) => r.caret_px);
  const shown = carets.filter((n) => n > 0).length;
  console.log(`  caret of the focused key field after the idle time: shown in ${shown} of ${carets.length} runs (dark pixels ${carets.join(", ")})`);
  const changes = results.idle.shell.map((r) => r.fluidChanges.map(([ms, on]) => `${on ? "on" : "off"} at ${ms.toFixed(0)} ms`).join(", "));
  console.log(`  canvas changes after the card's paint, per run: ${changes.map((c) => c || "none").join(" | ")}`);
}
