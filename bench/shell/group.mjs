// A benchmarked program runs in a process group of its own, so a run can wait until the web
// processes it started have ended too before the next start or the removal of its directories.
import { spawn } from "node:child_process";

const sleep = (ms) => new Promise((res) => setTimeout(res, ms));

export function spawnInGroup(binary, args, options) {
  return spawn(binary, args, { ...options, detached: true });
}

export function killGroup(child, signal = "SIGKILL") {
  try {
    process.kill(-child.pid, signal);
  } catch (e) {
    if (e.code !== "ESRCH") throw e;
  }
}

export async function groupEnded(child, timeoutMs = 60000) {
  for (const deadline = Date.now() + timeoutMs; ; await sleep(50)) {
    try {
      process.kill(-child.pid, 0);
    } catch (e) {
      if (e.code === "ESRCH") return;
      throw e;
    }
    if (Date.now() > deadline) {
      killGroup(child);
      throw new Error(`processes of ${child.spawnfile} still running ${timeoutMs / 1000} s after it ended`);
    }
  }
}

// The error for a program that ended with `code`, its standard error as it said it; marked when it
// could not reach the X server.
export function endedError(what, code, said) {
  const e = new Error(`${what} exited with ${code}: ${said.trim()}`);
  e.displayRefused = /cannot open (the )?display/.test(said);
  return e;
}

// Runs `start` again (up to five times in all) while it fails for want of the X server; each start
// waits for the last one's processes to end, so this is rare.
export async function retriedWithoutDisplay(start) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await start();
    } catch (e) {
      if (!e.displayRefused || attempt === 5) throw e;
    }
  }
}
