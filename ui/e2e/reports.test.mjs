import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const WATCHED = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";

function row(i, over = {}) {
  return {
    tx_id: `sig${String(i).padStart(3, "0")}`,
    watched_address: WATCHED,
    mint: null,
    symbol: "SOL",
    network: "solana",
    direction: i % 2 ? "in" : "out",
    status: "confirmed",
    amount: 1_000_000_000 + i,
    network_fee: 5000,
    provider_fee: 150_000,
    native_fee_symbol: "SOL",
    token_decimals: 9,
    from_address: `From${i}`,
    to_address: `To${i}`,
    timestamp: 1_767_000_000 - i * 60,
    created_at: 1_767_000_000 - i * 60,
    slot: null,
    confirmations: null,
    block_height: null,
    internal: false,
    raw_data: null,
    note: null,
    cluster: "devnet",
    ...over,
  };
}

/** Signed in at path; `beforeSignIn(app)` runs first (the viewer's modules are fetched after sign-in). */
async function open(t, path, rows, { beforeSignIn, ...extra } = {}) {
  const app = await openApp(t, {
    store: STORED_DB,
    path,
    ...extra,
    handlers: { list_transactions: { value: rows }, ...extra.handlers },
  });
  await beforeSignIn?.(app);
  await app.signIn();
  return app;
}

const gridRows = (app) => app.page.locator(".ag-row[row-index]");
const summary = (app) => app.page.locator(".ag-paging-row-summary-panel").innerText();

test("grid: 25 rows a page of the loaded history, page sizes, formats, and a count of loaded rows", async (t) => {
  const rows = Array.from({ length: 60 }, (_, i) => row(i));
  rows[0] = row(0, { amount: 1_500_000_000, timestamp: null });
  rows[1] = row(1, { symbol: "USDC", mint: "EPjF", amount: 2_500_000, token_decimals: 6, provider_fee: null, direction: "out" });
  const app = await open(t, "/reports/transactions/ag", rows);
  await app.page.getByRole("heading", { name: "Transactions" }).waitFor();
  assert.deepEqual(await app.calls("list_transactions").then((c) => c.map((x) => x.args)), [{ limit: 200, offset: 0 }]);
  await eventually(async () => /^1 to 25 of 60$/.test((await summary(app)).replace(/\s+/g, " ").trim()), "25 rows on page one");
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "60 records");
  const headers = await app.page.locator(".ag-header-cell-text").allInnerTexts();
  assert.deepEqual(headers, [
    "Time",
    "Symbol",
    "Direction",
    "Status",
    "Amount",
    "Provider Fee",
    "From",
    "To",
    "Cluster",
    "Watched",
  ]);

  const cell = (id, col) => app.page.locator(`.ag-row[row-index="${id}"] .ag-cell[col-id="${col}"]`).first();
  assert.equal(await cell(0, "timestamp").innerText(), "");
  assert.equal(await cell(0, "amount").innerText(), "1.500000 SOL");
  assert.equal(await cell(0, "provider_fee").innerText(), "0.000150 SOL");
  assert.equal(await cell(1, "amount").innerText(), "2.5 USDC");
  assert.equal(await cell(1, "provider_fee").innerText(), "");
  assert.equal(await cell(2, "timestamp").innerText(), new Date((1_767_000_000 - 120) * 1000).toLocaleString("en-US"));

  const sizes = app.page.locator(".ag-paging-page-size select, .ag-paging-page-size .ag-picker-field");
  await sizes.first().click();
  const options = await app.page.locator(".ag-list-item, .ag-select-list-item").allInnerTexts();
  assert.deepEqual(
    options.map((s) => s.trim()),
    ["20", "25", "50", "100"],
  );
  await app.page.locator(".ag-list-item, .ag-select-list-item").filter({ hasText: "100" }).click();
  await eventually(async () => /^1 to 60 of 60$/.test((await summary(app)).replace(/\s+/g, " ").trim()), "one page of 100");

  // Sorting "Amount" goes by the whole units, not the text: 1.000000002 SOL before 1.5 SOL and 2.5 USDC.
  await app.page.locator('.ag-header-cell[col-id="amount"]').click();
  await eventually(async () => (await cell(0, "from_address").innerText()) === "From2", "smallest amount first");
  await app.shot("report-grid");
});

test("grid search: trimmed, across the joined fields, with the count left at the loaded rows", async (t) => {
  const rows = [
    row(0, { direction: "out", tx_id: "aaa" }),
    row(1, { direction: "in", tx_id: "bbb", to_address: "Scout" }),
    row(2, { direction: "in", tx_id: "ccc", symbol: "BONK" }),
  ];
  const app = await open(t, "/reports/transactions/ag", rows);
  await eventually(async () => (await gridRows(app).count()) === 3, "three rows");
  const search = app.page.getByPlaceholder("Search tx, address, symbol…");
  const shownIds = async () =>
    (await app.page.locator('.ag-row[row-index] .ag-cell[col-id="from_address"]').allInnerTexts()).sort();
  for (const [query, expected] of [
    ["  OUT ", ["From0", "From1"]],
    ["sol out", ["From0"]],
    ["bonk", ["From2"]],
    ["", ["From0", "From1", "From2"]],
  ]) {
    await search.fill(query);
    await eventually(
      async () => JSON.stringify(await shownIds()) === JSON.stringify(expected),
      `search ${JSON.stringify(query)}`,
    );
    assert.equal(await app.page.getByTestId("tx-count").innerText(), "3 records");
  }
});

test("grid: a failed load shows an empty grid and 0 records", async (t) => {
  const app = await open(t, "/reports/transactions/ag", [], {
    handlers: { list_transactions: { error: "This App hasn't been unsealed yet. ??????" } },
  });
  await app.page.getByRole("heading", { name: "Transactions" }).waitFor();
  await eventually(async () => (await app.calls("list_transactions")).length === 1, "one load");
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "0 records");
  assert.equal(await gridRows(app).count(), 0);
});

/** The viewer's current view, read from the engine: the total row and the column names. */
const viewerTotals = (app) =>
  app.page.evaluate(async () => {
    const viewer = document.querySelector("perspective-viewer");
    const view = await viewer.getView();
    const cols = await view.to_columns();
    return { amount: cols.amount?.[0], tx_id: cols.tx_id?.[0], paths: cols.__ROW_PATH__, names: Object.keys(cols) };
  });

const analyticsReady = async (app) => {
  await app.page.getByRole("heading", { name: "Transactions (Perspective)" }).waitFor();
  await eventually(async () => /records?$/.test(await app.page.getByTestId("tx-count").innerText()), "loaded", 30000);
};

// To the home page, once the analytics page is gone: a failed visit's "0 records" would pass for
// the next visit's count.
const leave = async (app) => {
  await app.navigate("/");
  await app.page.getByRole("heading", { name: "Transactions (Perspective)" }).waitFor({ state: "detached" });
};

test("analytics: lamport amounts above 2^31 sum exactly, in whole SOL, in the grouped view", async (t) => {
  const rows = [row(0, { amount: 3_000_000_001 }), row(1, { amount: 2_500_000_000, direction: "out" })];
  const app = await open(t, "/reports/transactions/perspective", rows);
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "2 records");
  assert.equal(
    await app.page.getByTestId("tx-totals-note").innerText(),
    "Totals are of the 2 rows shown; amount in whole units, fees in lamports",
  );
  assert.equal(await app.page.getByTestId("tx-error").count(), 0);
  const totals = await viewerTotals(app);
  assert.equal(totals.amount, 5.500000001);
  assert.equal(totals.tx_id, 2);
  await app.page.locator("perspective-viewer-datagrid").getByText("5.500000001").first().waitFor();
  const config = await app.page.evaluate(() => document.querySelector("perspective-viewer").save());
  assert.deepEqual(config.group_by, ["symbol", "direction", "status"]);
  assert.deepEqual(config.sort, [["amount", "desc"]]);
  const requests = await app.page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
  assert.equal(requests.filter((p) => p.endsWith(".wasm")).length, 2);
  assert.ok(requests.filter((p) => p.endsWith(".wasm")).every((p) => p.startsWith("/assets/")));
  await new Promise((r) => setTimeout(r, 300));
  await app.shot("report-analytics");
});

test("analytics: an empty history shows an empty table with every column and no error", async (t) => {
  const app = await open(t, "/reports/transactions/perspective", []);
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "0 records");
  assert.equal(await app.page.getByTestId("tx-error").count(), 0);
  const schema = await app.page.evaluate(async () => {
    const table = await document.querySelector("perspective-viewer").getTable();
    return [await table.schema(), await table.size()];
  });
  assert.equal(Object.keys(schema[0]).length, 23);
  assert.equal(schema[0].amount, "float");
  assert.equal(schema[1], 0);
});

test("analytics: a failed load shows the core's text and no viewer", async (t) => {
  const app = await open(t, "/reports/transactions/perspective", [], {
    handlers: { list_transactions: { error: "This App hasn't been unsealed yet. ??????" } },
  });
  await app.page.getByTestId("tx-error").waitFor();
  assert.equal(await app.page.getByTestId("tx-error").innerText(), "Error: This App hasn't been unsealed yet. ??????");
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "0 records");
  assert.ok(await app.page.getByText("Bootstrapping Perspective…").isVisible());
  assert.equal(await app.page.locator("perspective-viewer").count(), 0);
});

test("analytics: a slow start-up times out with the step's label, and a later visit reuses it without a new download", async (t) => {
  const wasm = [];
  let release;
  const held = new Promise((ok) => (release = ok));
  let heldSeen;
  const seen = new Promise((ok) => (heldSeen = ok));
  const app = await open(t, "/", [row(0)], {
    clock: true,
    beforeSignIn: async (app) => {
      app.page.on("request", (r) => {
        if (r.url().endsWith(".wasm")) wasm.push(new URL(r.url()).pathname);
      });
      await app.context.route("**/assets/perspective-server-*.wasm", async (route) => {
        heldSeen();
        await held;
        await route.continue();
      });
    },
  });
  await app.navigate("/reports/transactions/perspective");
  await seen;
  await app.page.clock.fastForward(15_000);
  const error = app.page.getByTestId("tx-error");
  await error.waitFor();
  assert.equal(await error.innerText(), "Error: bootstrapViewer timed out after 15000ms");
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "0 records");
  assert.equal(await app.page.locator("perspective-viewer").count(), 0);

  release();
  await leave(app);
  await app.navigate("/reports/transactions/perspective");
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "1 record");
  assert.equal(await app.page.getByTestId("tx-error").count(), 0);
  // One download of each module for the whole run.
  assert.equal(wasm.length, 2);
  assert.ok(wasm.some((p) => p.startsWith("/assets/perspective-server-")));
  assert.ok(wasm.some((p) => p.startsWith("/assets/perspective-viewer-")));
});

test("analytics: after sign-in the viewer's code and modules are fetched before the first visit", async (t) => {
  const app = await open(t, "/", [row(0)]);
  const fetched = () => app.page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname));
  await eventually(async () => (await fetched()).filter((p) => p.endsWith(".wasm")).length === 2, "both modules fetched");
  assert.ok((await fetched()).some((p) => /\/assets\/TransactionAnalyticsPage-[\w-]+\.js$/.test(p)));
  assert.deepEqual(await app.calls("list_transactions"), []);
  await app.navigate("/reports/transactions/perspective");
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "1 record");
  assert.equal((await fetched()).filter((p) => p.endsWith(".wasm")).length, 2);
});

test("analytics: the page and its loading state show while the viewer's code is still on its way", async (t) => {
  let release;
  const held = new Promise((ok) => (release = ok));
  const app = await open(t, "/", [row(0)], {
    beforeSignIn: (app) =>
      app.context.route("**/assets/viewer-*.js", async (route) => {
        await held;
        await route.continue();
      }),
  });
  await app.navigate("/reports/transactions/perspective");
  await app.page.getByRole("heading", { name: "Transactions (Perspective)" }).waitFor();
  assert.ok(await app.page.getByText("Bootstrapping Perspective…").isVisible());
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "Loading…");
  release();
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-count").innerText(), "1 record");
});

test("analytics: a failed start-up is forgotten, so reopening the page tries again", async (t) => {
  let fail = true;
  const app = await open(t, "/", [row(0)], {
    allowConsole: ["status of 404 (Not Found)"],
    beforeSignIn: (app) =>
      app.context.route("**/assets/perspective-viewer-*.wasm", (route) =>
        fail ? route.fulfill({ status: 404, body: "" }) : route.continue(),
      ),
  });
  await app.navigate("/reports/transactions/perspective");
  const error = app.page.getByTestId("tx-error");
  await error.waitFor();
  assert.match(await error.innerText(), /^Error: .*perspective-viewer-[\w-]+\.wasm: HTTP 404$/);
  fail = false;
  await leave(app);
  await app.navigate("/reports/transactions/perspective");
  await analyticsReady(app);
  assert.equal(await app.page.getByTestId("tx-error").count(), 0);
  assert.equal((await viewerTotals(app)).tx_id, 1);
});

test("analytics: every visit starts its own worker and leaving ends it", async (t) => {
  const app = await open(t, "/", [row(0), row(1)]);
  await app.page.evaluate(() => {
    const Native = window.Worker;
    window.__workers = { started: 0, ended: 0 };
    window.Worker = class extends Native {
      constructor(...args) {
        super(...args);
        window.__workers.started += 1;
      }
      terminate() {
        window.__workers.ended += 1;
        super.terminate();
      }
    };
  });
  for (let visit = 1; visit <= 3; visit++) {
    await app.navigate("/reports/transactions/perspective");
    await analyticsReady(app);
    assert.equal((await viewerTotals(app)).tx_id, 2);
    await app.navigate("/");
    await eventually(
      async () => (await app.page.evaluate(() => window.__workers.ended)) === visit,
      `worker of visit ${visit} ended`,
    );
  }
  assert.deepEqual(await app.page.evaluate(() => window.__workers), { started: 3, ended: 3 });
  assert.equal(await app.page.locator("perspective-viewer").count(), 0);
});

test("analytics: leaving frees each visit's engine client in the viewer's memory", async (t) => {
  const app = await open(t, "/", [row(0), row(1)]);
  // Every client the page asks for a table, kept to be looked at after the visits.
  await app.page.evaluate(async () => {
    const { Client } = (await customElements.whenDefined("perspective-viewer")).__wasm_module__;
    const table = Client.prototype.table;
    window.__clients = [];
    Client.prototype.table = function (...args) {
      if (!window.__clients.includes(this)) window.__clients.push(this);
      return table.apply(this, args);
    };
  });
  const visits = 3;
  for (let visit = 1; visit <= visits; visit++) {
    await app.navigate("/reports/transactions/perspective");
    await analyticsReady(app);
    assert.equal((await viewerTotals(app)).tx_id, 2);
    await leave(app);
  }
  // A freed object has no pointer into the module's memory left.
  await eventually(
    async () => (await app.page.evaluate(() => window.__clients.filter((c) => c.__wbg_ptr === 0).length)) === visits,
    `the ${visits} clients freed`,
  );
  assert.equal(await app.page.evaluate(() => window.__clients.length), visits);
});

// 10,000 rows behind a core that pages by limit and offset.
const HISTORY = Array.from({ length: 10_000 }, (_, i) => row(i));

for (const [path, name] of [
  ["/reports/transactions/ag", "grid"],
  ["/reports/transactions/perspective", "analytics"],
]) {
  test(`${name}: a history longer than the loaded rows says how much is shown`, async (t) => {
    const app = await open(t, path, [], { handlers: { list_transactions: { slice: HISTORY } } });
    await eventually(
      async () => (await app.page.getByTestId("tx-count").innerText()) === "latest 200 of 10,000 records",
      "the count of the whole history",
      30000,
    );
    const calls = (await app.calls("list_transactions")).map((c) => c.args);
    assert.deepEqual(calls[0], { limit: 200, offset: 0 });
    // Only single-row reads after the page's own one.
    assert.ok(
      calls.slice(1).every((a) => a.limit === 1),
      JSON.stringify(calls),
    );
    if (name === "analytics") {
      assert.equal(
        await app.page.getByTestId("tx-totals-note").innerText(),
        "Totals are of the 200 rows shown; amount in whole units, fees in lamports",
      );
      assert.equal((await viewerTotals(app)).tx_id, 200);
    } else {
      await eventually(async () => /of 200$/.test((await summary(app)).replace(/\s+/g, " ").trim()), "200 rows in the grid");
    }
  });
}

for (const [length, text] of [
  [200, "200 records"],
  [1, "1 record"],
]) {
  test(`grid: a history of ${length} reads "${text}"`, async (t) => {
    const app = await open(t, "/reports/transactions/ag", [], {
      handlers: { list_transactions: { slice: HISTORY.slice(0, length) } },
    });
    // A full page asks once more whether anything lies beyond it.
    await eventually(async () => (await app.calls("list_transactions")).length === (length === 200 ? 2 : 1), "the reads");
    await eventually(async () => (await app.page.getByTestId("tx-count").innerText()) === text, text);
  });
}

test("grid: amounts sort by their whole units across SOL and tokens", async (t) => {
  const rows = [
    row(0, { amount: 1_500_000_000 }), // 1.5 SOL
    row(1, { symbol: "USDC", mint: "EPjF", amount: 2_500_000, token_decimals: 6 }), // 2.5 USDC
    row(2, { amount: 500_000_000 }), // 0.5 SOL
  ];
  const app = await open(t, "/reports/transactions/ag", rows);
  await eventually(async () => (await gridRows(app).count()) === 3, "three rows");
  await app.page.locator('.ag-header-cell[col-id="amount"] .ag-header-cell-label').click();
  const inOrder = () =>
    Promise.all(
      [0, 1, 2].map((i) => app.page.locator(`.ag-row[row-index="${i}"] .ag-cell[col-id="amount"]`).first().innerText()),
    );
  await eventually(
    async () => JSON.stringify(await inOrder()) === JSON.stringify(["0.500000 SOL", "1.500000 SOL", "2.5 USDC"]),
    "ascending in whole units",
  );
});

test("analytics: the Y Bar chart's value-axis names stand whole inside the chart, laid out to wrap", async (t) => {
  const rows = Array.from({ length: 40 }, (_, i) =>
    row(i, { symbol: ["SOL", "USDC", "BONK"][i % 3], token_decimals: i % 3 ? 0 : 9, amount: 1_234_567_890_123 + i * 98_765_432 }),
  );
  const app = await open(t, "/reports/transactions/perspective", rows);
  await analyticsReady(app);
  await app.page.evaluate(() => document.querySelector("perspective-viewer").restore({ plugin: "Y Bar" }));
  const axis = () =>
    app.page.evaluate(() => {
      const chart = document.querySelector("perspective-viewer-d3fc-ybar");
      const label = chart?.shadowRoot?.querySelector(".y-label");
      if (!label || label.textContent === "") return null;
      const area = chart.getBoundingClientRect();
      const box = label.getBoundingClientRect();
      return {
        inside: box.top >= area.top - 0.5 && box.bottom <= area.bottom + 0.5 && box.left >= area.left - 0.5 && box.height > 0,
        writingMode: getComputedStyle(label).writingMode,
        wrap: getComputedStyle(label).flexWrap,
      };
    });
  await eventually(async () => (await axis()) !== null, "the value axis's names");
  assert.deepEqual(await axis(), { inside: true, writingMode: "vertical-rl", wrap: "wrap" });
  await app.shot("report-analytics-ybar");
});

test("analytics: the viewer follows the dark colour scheme", async (t) => {
  const app = await open(t, "/reports/transactions/perspective", [row(0)], { colorScheme: "dark" });
  await analyticsReady(app);
  const viewer = app.page.locator("perspective-viewer");
  assert.equal(await viewer.getAttribute("theme"), "Pro Dark");
  // A dark background: each colour channel well below the middle.
  await eventually(async () => {
    const bg = await viewer.evaluate((el) => getComputedStyle(el).backgroundColor);
    const [r, g, b] = bg.match(/\d+/g).map(Number);
    return Math.max(r, g, b) < 100;
  }, "a dark viewer");
  await app.shot("report-analytics-dark");
});

test("grid: in a 2048 px window every column fits without sideways scrolling", async (t) => {
  const app = await open(t, "/reports/transactions/ag", [row(0), row(1)], { viewport: { width: 2048, height: 1080 } });
  await eventually(async () => (await gridRows(app).count()) === 2, "two rows");
  const sideways = await app.page
    .locator(".ag-body-horizontal-scroll-viewport")
    .first()
    .evaluate((el) => el.scrollWidth - el.clientWidth);
  assert.ok(sideways <= 1, `scrolls ${sideways} px sideways`);
  const page = await app.page.getByTestId("tx-grid-page").evaluate((el) => el.getBoundingClientRect().width);
  assert.ok(page > 1900, `page ${page} px wide`);
  await app.shot("report-grid-2048");
});

test("grid search over a longer history says it searches the latest 200 of all", async (t) => {
  const app = await open(t, "/reports/transactions/ag", [], { handlers: { list_transactions: { slice: HISTORY } } });
  await eventually(async () => (await gridRows(app).count()) > 0, "rows");
  assert.equal(await app.page.getByTestId("tx-search-scope").count(), 0);
  // sig500 exists, past the loaded 200.
  await app.page.getByPlaceholder("Search tx, address, symbol…").fill("sig500");
  await eventually(
    async () => (await app.page.getByTestId("tx-search-scope").textContent()) === "Searching the latest 200 of 10,000 records",
    "the search's scope",
    30000,
  );
  await eventually(async () => /^0 to 0 of 0$/.test((await summary(app)).replace(/\s+/g, " ").trim()), "no row found");
  await app.page.getByPlaceholder("Search tx, address, symbol…").fill("");
  await eventually(async () => (await app.page.getByTestId("tx-search-scope").count()) === 0, "scope gone with the search");
});

/** The datagrid's drawn rows: each row's group path and the text of the named columns' cells. */
const drawnCells = (app, names) =>
  app.page.evaluate((names) => {
    const host = document.querySelector("perspective-viewer-datagrid");
    const table = host?.querySelector("regular-table") ?? host?.shadowRoot?.querySelector("regular-table");
    if (!table) return null;
    // A row names only its own group, in its last header cell; its depth is where its row header
    // holds the tree's cell (the total row's is 0).
    const above = [];
    return Array.from(table.querySelectorAll("tbody tr")).flatMap((tr) => {
      const heads = Array.from(tr.children).filter((c) => c.tagName === "TH");
      const header = heads.length ? table.getMeta(heads.at(-1))?.row_header : undefined;
      const depth = header?.findIndex((x) => typeof x === "object" && x !== null) ?? -1;
      if (depth < 0) return [];
      above.length = depth + 1;
      above[depth] = heads.at(-1).textContent.trim();
      const out = { path: above.slice(1) };
      for (const cell of tr.children) {
        const name = cell.tagName === "TD" ? table.getMeta(cell)?.column_header?.at(-1) : undefined;
        if (names.includes(name)) out[name] = cell.textContent.trim();
      }
      return [out];
    });
  }, names);

test("analytics: amounts are totalled only within one token, and decimals are never summed", async (t) => {
  const rows = [
    row(0, { amount: 1_500_000_000, direction: "out" }),
    row(1, { amount: 2_000_000_000, direction: "in" }),
    row(2, { symbol: "USDC", mint: "EPjF", amount: 2_500_000, token_decimals: 6, direction: "out" }),
  ];
  const app = await open(t, "/reports/transactions/perspective", rows);
  await analyticsReady(app);
  const byPath = async () => {
    const cells = await drawnCells(app, ["amount", "token_decimals"]);
    return cells && Object.fromEntries(cells.map((c) => [c.path.join("/"), [c.amount, c.token_decimals]]));
  };
  await eventually(async () => (await byPath())?.SOL !== undefined, "the grouped rows drawn");
  const grouped = await byPath();
  // The total row mixes SOL and USDC: neither its amount (6 of mixed units) nor 9 + 9 + 6 decimals.
  assert.deepEqual(grouped[""], ["", ""]);
  assert.deepEqual(grouped.SOL, ["3.5", "9"]);
  assert.deepEqual(grouped.USDC, ["2.5", "6"]);
  assert.deepEqual(grouped["SOL/out/confirmed"], ["1.5", "9"]);
  await app.shot("report-analytics-tokens");

  // Regrouped with the direction above the symbol: the direction's groups mix tokens too.
  await app.page.evaluate(() => document.querySelector("perspective-viewer").restore({ group_by: ["direction", "symbol"] }));
  await eventually(async () => (await byPath())?.["out/USDC"] !== undefined && (await byPath()).out?.[0] === "", "regrouped");
  const regrouped = await byPath();
  assert.deepEqual(regrouped.out, ["", ""]);
  assert.deepEqual(regrouped["out/SOL"], ["1.5", "9"]);
  assert.deepEqual(regrouped["out/USDC"], ["2.5", "6"]);
  assert.deepEqual(regrouped["in/SOL"], ["2", "9"]);
});

test("analytics: a history of one token keeps its amount total", async (t) => {
  const app = await open(t, "/reports/transactions/perspective", [
    row(0, { amount: 1_500_000_000 }),
    row(1, { amount: 250_000_000 }),
  ]);
  await analyticsReady(app);
  const cells = async () => (await drawnCells(app, ["amount", "token_decimals"])) ?? [];
  await eventually(async () => (await cells()).some((c) => c.path[0] === "SOL"), "the grouped rows drawn");
  const total = (await cells()).find((c) => c.path.length === 0);
  assert.deepEqual([total.amount, total.token_decimals], ["1.75", "9"]);
});
