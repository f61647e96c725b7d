// Shell benchmark: start-up to the first painted frame of the packed page, the median of 1,000
// invoke round trips, and the idle window's resident memory (program + web processes), for the
// real shell against the baseline "bare GTK + WebKitGTK" program in the same run. Prints ratios.
//
// usage: node bench/shell/run.mjs [BUILD_DIR] [RUNS]   (BUILD_DIR defaults to build)
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startXvfb } from "../../tests/window/webdriver.mjs";
import { endedError, groupEnded, retriedWithoutDisplay, spawnInGroup } from "./group.mjs";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 7);
execFileSync("cmake", ["--build", build, "--target", "halvek_bench_shell", "halvek_bench_bare", "-j8"], {
  stdio: ["ignore", "ignore", "inherit"],
});
const programs = { shell: join(build, "halvek_bench_shell"), bare: join(build, "halvek_bench_bare") };

const xvfb = await startXvfb("2560x1440x24");

const once = (binary) => retriedWithoutDisplay(() => startOnce(binary));

async function startOnce(binary) {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-"));
  const env = {
    ...process.env,
    DISPLAY: xvfb.display,
    NO_AT_BRIDGE: "1",
    LANG: "C.UTF-8",
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
  // Both clocks are CLOCK_MONOTONIC: node's hrtime and the program's steady_clock.
  const started = process.hrtime.bigint();
  const child = spawnInGroup(binary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let said = "";
  child.stdout.on("data", (d) => (out += d));
  child.stderr.on("data", (d) => (said += d));
  const code = await new Promise((res) => child.on("exit", res));
  await groupEnded(child);
  rmSync(home, { recursive: true, force: true });
  if (code !== 0) throw endedError(binary, code, said);
  const r = JSON.parse(out.trim().split("\n").pop());
  if (r.calls < 1000) throw new Error(`${binary}: only ${r.calls} bridge messages seen in the loop`);
  return {
    startup_ms: Number(BigInt(r.painted_ns) - started) / 1e6,
    rtt_us: r.median_gap_us,
    rtt_mean_us: r.rtt.mean_ms * 1000,
    rss_mb: r.rss_kb / 1024,
  };
}

const results = { shell: [], bare: [] };
for (let i = 0; i < runs; i++)
  for (const name of i % 2 ? ["bare", "shell"] : ["shell", "bare"]) results[name].push(await once(programs[name]));
xvfb.stop();

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const m = (name, key) => median(results[name].map((r) => r[key]));
const row = (label, key, unit, digits) =>
  console.log(
    `${label.padEnd(34)} shell ${m("shell", key).toFixed(digits).padStart(8)} ${unit}   bare ${m("bare", key)
      .toFixed(digits)
      .padStart(8)} ${unit}   ratio ${(m("shell", key) / m("bare", key)).toFixed(2)}x`,
  );

console.log(`baseline: bare GTK + WebKitGTK program, same packed page; ${runs} runs each, medians`);
row("start-up to first painted frame", "startup_ms", "ms", 1);
row("invoke round trip (median of 1000)", "rtt_us", "us", 1);
row("invoke round trip (mean of 1000)", "rtt_mean_us", "us", 1);
const rss = m("shell", "rss_mb") - m("bare", "rss_mb");
console.log(`${"idle resident memory".padEnd(34)} shell ${m("shell", "rss_mb").toFixed(1).padStart(8)} MB   bare ${m(
  "bare", "rss_mb").toFixed(1).padStart(8)} MB   difference ${rss.toFixed(1)} MB`);
console.log("targets: start-up within 1.3x, round trip within 1.5x, memory within 30 MB of the baseline");
