// Start-up failure of the real program: without a display the shell cannot build its window.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

test("no display: exit status 101 and the shell's message", () => {
  const home = mkdtempSync(join(tmpdir(), "halvek-startup-"));
  try {
    const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const r = spawnSync(process.env.HALVEK_BINARY, [], { env, encoding: "utf8", timeout: 30000 });
    assert.equal(r.status, 101);
    assert.match(r.stderr, /^error while running the window shell: cannot open the display$/m);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

// The options it knows, and the usage text for any other argument, all before any window.
test("--help and --version answer; an unknown option gets the usage text and status 2", () => {
  const home = mkdtempSync(join(tmpdir(), "halvek-startup-"));
  try {
    const env = { ...process.env, XDG_DATA_HOME: join(home, "data"), XDG_CACHE_HOME: join(home, "cache") };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const run = (...args) => spawnSync(process.env.HALVEK_BINARY, args, { env, encoding: "utf8", timeout: 30000 });
    const help = run("--help");
    assert.equal(help.status, 0);
    assert.match(help.stdout, /^Usage: halvek \[--help\] \[--version\]$/m);
    const version = run("--version");
    assert.equal(version.status, 0);
    assert.match(version.stdout, /^halvek \d+\.\d+\.\d+$/m);
    for (const args of [["--verbose"], ["-x"], ["somefile.db"], ["--help", "--bogus"], ["--versions"]]) {
      const r = run(...args);
      assert.equal(r.status, 2, args.join(" "));
      assert.equal(r.stdout, "", args.join(" "));
      assert.match(r.stderr, new RegExp(`^halvek: unknown option '${args.at(-1)}'$`, "m"), args.join(" "));
      assert.match(r.stderr, /^Usage: halvek \[--help\] \[--version\]$/m, args.join(" "));
      assert.doesNotMatch(r.stderr, /cannot open the display/, args.join(" "));
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
