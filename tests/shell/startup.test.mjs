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
