// Wallets page benchmark in the real window (the automation build under Xvfb, driven through
// WebKitWebDriver): a box of 10 and one of 1,000 wallets, filled through the windowless driver
// (halvek-invoke), their balances read from the local chain peer behind a proxy that holds every
// answer for the round trip. From the home page to the wallets page: the time until every card is
// on screen with its balance, and the web process's CPU time over the same span, per wallet.
// Baseline: the 10-wallet page in the same run. Prints min/median/max and ratios.
//
// usage: node bench/shell/wallets.mjs [BUILD_DIR] [RUNS] [RTT_MS]   (BUILD_DIR defaults to build;
// the window embeds ui/dist, so scripts/build-ui.sh and a rebuild of halvek come first)
import { execFileSync, spawnSync } from "node:child_process";
import http from "node:http";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const build = resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 3);
const rtt = Number(process.argv[4] ?? 100);
const KEY = "Str0ng!pass#2026";
const BIG = 1000;
const SMALL = 10;
process.env.HALVEK_BINARY ??= join(build, "halvek");
const repo = resolve(import.meta.dirname, "../..");
process.chdir(join(repo, "ui"));
const { startWindow, startVm, windowProcesses, invokeInPage, offlineEnv } =
  await import("../../tests/window/support.mjs");
const { button, sleep } = await import("../../tests/window/webdriver.mjs");
const ticksPerSecond = Number(
  execFileSync("getconf", ["CLK_TCK"]).toString().trim(),
);

// Runs request lines through halvek-invoke against the store folder; every answer must be ok.
function driver(store, requests) {
  const input = requests.map((r) => JSON.stringify(r)).join("\n") + "\n";
  const r = spawnSync(join(build, "halvek-invoke"), ["--store", store], {
    input,
    encoding: "utf8",
    maxBuffer: 256 << 20,
  });
  if (r.status !== 0)
    throw new Error(`halvek-invoke exited with ${r.status}: ${r.stderr}`);
  const answers = r.stdout
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line))
    .filter((m) => !("event" in m));
  answers.forEach((a, i) => {
    if (!("ok" in a)) throw new Error(`${requests[i].cmd}: ${a.err}`);
  });
  return answers.map((a) => a.ok);
}

// Forwards each request to the peer and holds its answer for the round trip.
function delayingProxy(upstream, ms) {
  const target = new URL(upstream);
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      const out = http.request(
        {
          hostname: target.hostname,
          port: target.port,
          path: req.url,
          method: req.method,
          headers: {
            "content-type": "application/json",
            "content-length": body.length,
          },
        },
        (up) => {
          const parts = [];
          up.on("data", (c) => parts.push(c));
          up.on("end", () =>
            setTimeout(() => {
              res.writeHead(up.statusCode, {
                "content-type": "application/json",
              });
              res.end(Buffer.concat(parts));
            }, ms),
          );
        },
      );
      out.on("error", () => res.destroy());
      out.end(body);
    });
  });
  return new Promise((ok) =>
    server.listen(0, "127.0.0.1", () =>
      ok({
        url: `http://127.0.0.1:${server.address().port}`,
        close: () => server.close(),
      }),
    ),
  );
}

/** A database with one box of `count` wallets; the stored endpoint answers nothing. */
function fill(count) {
  const home = mkdtempSync(join(tmpdir(), "halvek-bench-wallets-"));
  const store = join(home, "data", "com.halvek");
  mkdirSync(store, { recursive: true });
  writeFileSync(
    join(store, "store.json"),
    JSON.stringify({ db_path: join(home, "wallets.db") }),
  );
  const pad = (i) => String(i + 1).padStart(4, "0");
  const unseal = {
    cmd: "unseal_database_with_encryption_key",
    args: { encryptionKey: KEY },
  };
  const [host] = driver(store, [
    {
      cmd: "db_init_with_encryption_key_cmd",
      args: { encryptionKey: KEY, cluster: "devnet" },
    },
    unseal,
    {
      cmd: "config_set",
      args: { key: "rpc_url", value: "http://127.0.0.1:9" },
    },
    {
      cmd: "wallet_box_create",
      args: { title: "Box", description: "Savings" },
    },
  ]).slice(3);
  driver(store, [
    unseal,
    ...Array.from({ length: count }, (_, i) => ({
      cmd: "wallet_create",
      args: {
        boxId: host.id,
        title: `Wallet ${pad(i)}`,
        description: `Day to day, part ${pad(i)}`,
        keyScheme: "solana_ed25519",
      },
    })),
  ]);
  return {
    home,
    path: `/boxes/${encodeURIComponent(host.id)}/wallets?title=${encodeURIComponent(host.title)}`,
  };
}

function ticks(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const f = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return Number(f[11]) + Number(f[12]);
}

// From the home page to the wallets page, until every card shows its balance.
async function open(session, web, path, count) {
  await session.go("/");
  const gone = await session.asyncScript(
    () =>
      new Promise((done) => {
        const check = () =>
          document.querySelector('[data-testid="wallet-card"]')
            ? requestAnimationFrame(check)
            : done(true);
        check();
      }),
  );
  if (gone?.ok !== true)
    throw new Error(`leaving the page: ${JSON.stringify(gone)}`);
  await session.asyncScript(
    () =>
      new Promise((done) =>
        setTimeout(() => requestAnimationFrame(() => setTimeout(done, 200)), 0),
      ),
  );
  const before = ticks(web);
  const wall = performance.now();
  await session.script(
    (p, n) => {
      window.__walletsResult = null;
      const t0 = performance.now();
      // Where the time goes: when the last card mounted, and the frames until every balance.
      let cardsAt = null;
      let viewAt = null;
      let last = t0;
      const frames = [];
      const shown = () => {
        const now = performance.now();
        frames.push(now - last);
        last = now;
        const cells = document.querySelectorAll(
          '[data-testid="wallet-balance"]',
        );
        if (cardsAt === null && cells.length >= n) cardsAt = now - t0;
        // The cards in the window, at the top of the page, all with their balance.
        if (viewAt === null && cells.length > 0) {
          let inView = 0;
          for (const c of cells) {
            if (c.getBoundingClientRect().top >= window.innerHeight) break;
            if (!c.textContent.includes("SOL")) break;
            inView++;
          }
          if (inView > 0 && (inView === cells.length || cells[inView].getBoundingClientRect().top >= window.innerHeight))
            viewAt = now - t0;
        }
        let known = 0;
        for (const c of cells) if (c.textContent.includes("SOL")) known++;
        if (known < n) return requestAnimationFrame(shown);
        // Drawn: a task queued behind the frame that has it.
        requestAnimationFrame(() =>
          setTimeout(() => {
            const s = frames.slice(1).sort((a, b) => a - b);
            window.__walletsResult = {
              all: performance.now() - t0,
              cards: cardsAt,
              view: viewAt,
              frames: frames.length,
              frame: s[Math.floor(s.length / 2)] ?? 0,
              longest: s.at(-1) ?? 0,
            };
          }, 0),
        );
      };
      requestAnimationFrame(shown);
      window.history.pushState(null, "", p);
      window.dispatchEvent(new PopStateEvent("popstate", { state: null }));
    },
    path,
    count,
  );
  for (let failed = 0; ;) {
    const r = await session
      .script(() => window.__walletsResult ?? null)
      .catch((e) => {
        if (++failed > 60)
          throw new Error(`the window stopped answering (${e.message})`);
        return null;
      });
    if (r) {
      const seconds = (performance.now() - wall) / 1000;
      return {
        ...r,
        cpu: (ticks(web) - before) / ticksPerSecond,
        seconds,
      };
    }
    if (performance.now() - wall > 300000)
      throw new Error("balances still missing after 300 s");
    await sleep(100);
  }
}

async function measure(count, rpcUrl) {
  const { home, path } = fill(count);
  const list = [];
  try {
    for (let windows = 0; list.length < runs && windows < runs * 3; windows++) {
      const cleanups = [];
      try {
        const win = await startWindow(
          { after: (fn) => cleanups.push(fn), diagnostic: () => {} },
          { extraEnv: { ...offlineEnv, XDG_DATA_HOME: join(home, "data") } },
        );
        const { session } = win;
        await session.cmd("POST", "/timeouts", { script: 600000 });
        await session.find(`//*[@data-testid="login-card"]`, 60000);
        await session.type(`//input[@type="password"]`, KEY + "\uE007");
        await session.find(button("Logout"), 60000);
        await session.waitText("Cluster:", 60000);
        const moved = await invokeInPage(session, "set_rpc_url_cmd", {
          url: rpcUrl,
        });
        if (moved?.ok !== null)
          throw new Error(`set_rpc_url_cmd: ${JSON.stringify(moved)}`);
        const { web } = await windowProcesses(win.driver.pid);
        // Once, not counted: the first visit loads the page's code and texts.
        await open(session, web, path, count);
        if (count === BIG && windows === 0)
          await win.shot("bench-wallets-1000");
        while (list.length < runs)
          list.push(await open(session, web, path, count));
      } catch (e) {
        console.error(
          `${count} wallets: window ${windows + 1} ended after ${list.length} visits: ${e.message}`,
        );
      } finally {
        for (const fn of cleanups.reverse()) await fn().catch(() => undefined);
      }
    }
    console.error(`${count} wallets measured: ${JSON.stringify(list)}`);
    return list;
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

const vm = await startVm();
const proxy = await delayingProxy(vm.url, rtt);
let small, big;
try {
  small = await measure(SMALL, proxy.url);
  big = await measure(BIG, proxy.url);
} finally {
  proxy.close();
  await vm.stop();
}
const sorted = (xs) => [...xs].sort((a, b) => a - b);
const spread = (xs) => {
  const s = sorted(xs);
  return {
    min: s[0],
    median: s[Math.floor(s.length / 2)],
    max: s[s.length - 1],
  };
};
const f = (o, d, unit) =>
  `${o.min.toFixed(d)} / ${o.median.toFixed(d)} / ${o.max.toFixed(d)}${unit}`;
const smallPer = spread(small.map((r) => (1000 * r.cpu) / SMALL));
const ratio = (xs) => spread(xs.map((x) => x / smallPer.median));
const allBig = spread(big.map((r) => r.all / 1000));
console.log(
  `real window, ${rtt} ms round trip to the local chain peer; ${runs} runs each, min / median / max`,
);
console.log(
  `every balance on screen    ${SMALL} wallets ${f(spread(small.map((r) => r.all / 1000)), 2, " s")}   ${BIG} wallets ${f(allBig, 2, " s")}   goal <= 3 s ${allBig.max <= 3 ? "met" : "MISSED"}`,
);
const bigPer = big.map((r) => (1000 * r.cpu) / BIG);
const per = ratio(bigPer);
console.log(
  `balances of the cards in view ${SMALL} wallets ${f(spread(small.map((r) => r.view / 1000)), 2, " s")}   ${BIG} wallets ${f(spread(big.map((r) => r.view / 1000)), 2, " s")}`,
);
console.log(
  `web process CPU per wallet ${SMALL} wallets ${f(smallPer, 2, " ms")}   ${BIG} wallets ${f(spread(bigPer), 2, " ms")}   ratio ${f(per, 2, "x")} (baseline: the ${SMALL}-wallet median)   goal <= 2x ${per.max <= 2 ? "met" : "MISSED"}`,
);
console.log(
  `last card mounted          ${SMALL} wallets ${f(spread(small.map((r) => r.cards / 1000)), 2, " s")}   ${BIG} wallets ${f(spread(big.map((r) => r.cards / 1000)), 2, " s")}`,
);
console.log(
  `frames until all shown    ${BIG} wallets ${f(spread(big.map((r) => r.frames)), 0, "")}; median frame ${f(spread(big.map((r) => r.frame)), 0, " ms")}; longest ${f(spread(big.map((r) => r.longest)), 0, " ms")}`,
);
console.log(
  `web process CPU / wall     ${BIG} wallets ${f(spread(big.map((r) => r.cpu / r.seconds)), 2, " cores")}`,
);
