// The topology page in the real window with many wallets: a store filled through the windowless
// driver (halvek-invoke) and its token accounts written straight into the file, a signed-in window
// of a given size on it, and the real pointer and wheel of WebDriver's input actions.
import { spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { BINARY, startWindow, waitFor, windowProcesses } from "./support.mjs";
import { button, run } from "./webdriver.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const KEY = "Str0ng!pass#2026";
const INVOKE =
  process.env.HALVEK_INVOKE ??
  join(dirname(resolve(BINARY ?? "build/halvek")), "halvek-invoke");

function invoke(store, requests) {
  const r = spawnSync(INVOKE, ["--store", store], {
    input: requests.map((q) => JSON.stringify(q)).join("\n") + "\n",
    encoding: "utf8",
    maxBuffer: 256 << 20,
  });
  if (r.status !== 0)
    throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  const answers = r.stdout
    .trim()
    .split("\n")
    .map((l) => JSON.parse(l))
    .filter((m) => !("event" in m));
  answers.forEach((a, i) => {
    if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
  });
  return answers.map((a) => a.ok);
}

const BASE58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
const address = () =>
  Array.from(randomBytes(44), (b) => BASE58[b % 58]).join("");

/**
 * A store of `wallets` wallets, a box per five, with `accounts` token accounts each; resolves
 * with its home (the XDG data folder is home/data) and a cleanup.
 */
export function fillHoldings(wallets, accounts = 3) {
  const home = mkdtempSync(join(tmpdir(), "halvek-topology-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  const dbPath = join(home, "topology.db");
  writeFileSync(join(store, "store.json"), JSON.stringify({ db_path: dbPath }));
  const unseal = {
    cmd: "unseal_database_with_encryption_key",
    args: { encryptionKey: KEY },
  };
  const boxCount = Math.max(1, Math.round(wallets / 5));
  const boxes = invoke(store, [
    {
      cmd: "db_init_with_encryption_key_cmd",
      args: { encryptionKey: KEY, cluster: "devnet" },
    },
    unseal,
    {
      cmd: "config_set",
      args: { key: "rpc_url", value: "http://127.0.0.1:9" },
    },
    ...Array.from({ length: boxCount }, (_, i) => ({
      cmd: "wallet_box_create",
      args: { title: `Box ${i + 1}`, description: "" },
    })),
  ]).slice(3);
  const made = invoke(store, [
    unseal,
    ...Array.from({ length: wallets }, (_, i) => ({
      cmd: "wallet_create",
      args: {
        boxId: boxes[i % boxCount].id,
        title: `Wallet ${i + 1}`,
        description: "",
        keyScheme: "solana_ed25519",
      },
    })),
  ]).slice(1);
  const require = createRequire(join(root, "tests/sqlite-oracle/package.json"));
  const Database = require("better-sqlite3-multiple-ciphers");
  const db = new Database(dbPath);
  db.pragma("cipher='aes256cbc'");
  db.pragma(`key='${KEY.replaceAll("'", "''")}'`);
  const mints = Array.from({ length: 5 }, address);
  const insert = db.prepare(
    "INSERT INTO accounts (id, wallet_id, ata_address, mint_address, program, raw_balance, decimals) VALUES (?, ?, ?, ?, 'classic', ?, 6)",
  );
  db.transaction(() => {
    made.forEach((w, i) => {
      for (let k = 0; k < accounts; k++)
        insert.run(
          `acc-${i}-${k}`,
          w.id,
          address(),
          mints[(i + k) % mints.length],
          1_000_000 * (k + 1),
        );
    });
  })();
  db.close();
  return {
    home,
    cleanup: () => rmSync(home, { recursive: true, force: true }),
  };
}

/**
 * A signed-in window of `width` x `height` on the store of `fillHoldings`, with the topology page
 * open and drawn. `t` is a test context (or anything with after() and diagnostic()).
 */
export async function openTopology(
  t,
  home,
  { width = 2048, height = 1080 } = {},
) {
  const win = await startWindow(t, {
    extraEnv: { XDG_DATA_HOME: join(home, "data") },
    screen: `${width + 64}x${height + 128}x24`,
  });
  const { session } = win;
  await session
    .cmd("POST", "/window/rect", { x: 0, y: 0, width, height })
    .catch(() => undefined);
  await session.find(`//*[@data-testid="login-card"]`, 120000);
  await session.type(`//input[@type="password"]`, KEY + "\uE007");
  await session.find(button("Logout"), 120000);
  await session.go("/topology");
  await waitFor(
    () =>
      session.script(() =>
        document.querySelector(
          ".topology-far-canvas[data-drawn], .react-flow__node",
        )
          ? true
          : null,
      ),
    120000,
  );
  const procs = await windowProcesses(win.driver.pid);
  return { ...win, ...procs };
}

/** The middle of the graph view, in viewport pixels. */
export const paneMiddle = (session) =>
  session.script(() => {
    const r = document
      .querySelector(".react-flow__pane")
      .getBoundingClientRect();
    return {
      x: Math.round(r.left + r.width / 2),
      y: Math.round(r.top + r.height / 2),
    };
  });

/**
 * `clicks` real wheel notches at the page point `at`, `every` ms apart, through the X server (the
 * driver's wheel actions do not reach the view); `up` zooms in.
 */
export async function wheel({ session, env }, at, clicks, every, up = true) {
  const w = await session.script(() => ({
    x: window.screenX,
    y: window.screenY,
    ow: outerWidth,
    oh: outerHeight,
    iw: innerWidth,
    ih: innerHeight,
  }));
  const x = Math.round(w.x + (w.ow - w.iw) / 2 + at.x);
  const y = Math.round(w.y + (w.oh - w.ih) + at.y);
  await run("xdotool", ["mousemove", String(x), String(y)], { env });
  await run(
    "xdotool",
    [
      "click",
      "--repeat",
      String(clicks),
      "--delay",
      String(every),
      up ? "4" : "5",
    ],
    { env },
  );
}

/** A real pointer drag on the empty pane from `at` by (dx, dy) over `ms` ms, in `steps` moves. */
export function drag(session, at, dx, dy, ms, steps = 20) {
  const moves = Array.from({ length: steps }, () => ({
    type: "pointerMove",
    origin: "pointer",
    x: Math.round(dx / steps),
    y: Math.round(dy / steps),
    duration: Math.round(ms / steps),
  }));
  return session.cmd("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", origin: "viewport", x: at.x, y: at.y },
          { type: "pointerDown", button: 0 },
          ...moves,
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
}

/** The view's zoom, from its viewport transform. */
export const zoomOf = (session) =>
  session.script(() => {
    const m = /scale\(([-\d.e]+)\)/.exec(
      document.querySelector(".react-flow__viewport")?.style.transform ?? "",
    );
    return m ? Number(m[1]) : null;
  });
