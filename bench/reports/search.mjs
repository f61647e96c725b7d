// The history grid's free-text search. Page: headless Chromium (production build, fake core), a
// history of 10,000 rows of which the grid holds the newest 200; from a query typed into the
// field to the grid showing its matches (one keystroke, a three-letter query, the query cleared).
// Code: the search over 10,000 rows in node, index once, then one query. Baselines in the same
// run: the page with a history of 10 rows; the code over 200 rows.
//
// usage: (cd ui && npm run build) && node bench/reports/search.mjs [RUNS]
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { cpus, loadavg, tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { fixed, median, startBrowser, timeVisit } from "../ui/browser.mjs";
import { history } from "./history.mjs";

const runs = Number(process.argv[2] ?? 5);
const repo = resolve(import.meta.dirname, "../..");

// Page: the time from setting the field to the grid's row count line saying the matches.
async function pageSearch(browser, rows) {
  const all = history(rows);
  const { page, close } = await browser.open({ handlers: { list_transactions: { slice: all } } });
  await timeVisit(page, "/reports/transactions/ag", { rows: { selector: ".ag-paging-row-summary-panel", text: `of ${Math.min(200, rows)}\\b` } });
  const loaded = all.slice(0, 200);
  const out = {};
  for (const [name, query] of [
    ["one letter", "k"],
    ["three letters", "addr1"],
    ["cleared", ""],
  ]) {
    const q = query.toLowerCase();
    const matches = query ? loaded.filter((r) => [r.tx_id, r.symbol, r.direction, r.status, r.from_address, r.to_address, r.cluster].join(" ").toLowerCase().includes(q)).length : loaded.length;
    out[name] = await page.evaluate(
      ([value, count]) =>
        new Promise((ok) => {
          const input = document.querySelector('input[placeholder^="Search tx"]');
          const summary = () => document.querySelector(".ag-paging-row-summary-panel")?.textContent?.replace(/\s+/g, " ").trim() ?? "";
          const done = () => (count === 0 ? /^0 to 0 of 0$/.test(summary()) || /No Rows/i.test(document.body.textContent ?? "") : new RegExp(` of ${count}$`).test(summary()));
          const t0 = performance.now();
          const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          setter.call(input, value);
          input.dispatchEvent(new Event("input", { bubbles: true }));
          const look = () => (done() ? requestAnimationFrame(() => ok(performance.now() - t0)) : requestAnimationFrame(look));
          look();
        }),
      [query, matches],
    );
  }
  await close();
  return out;
}

// Code: the page's own module, bundled as the build does.
const { build } = await import(pathToFileURL(createRequire(join(repo, "ui", "package.json")).resolve("rolldown")).href);
const dir = mkdtempSync(join(tmpdir(), "search-bench-"));
await build({ input: join(repo, "ui/src/screens/reports/transactionTable.ts"), output: { file: join(dir, "t.mjs"), format: "esm" }, logLevel: "silent" });
const { searchIndex, searchRows } = await import(pathToFileURL(join(dir, "t.mjs")).href);
rmSync(dir, { recursive: true, force: true });
function codeSearch(rows) {
  const list = history(rows);
  const repeat = Math.max(1, Math.round(20_000 / rows));
  let t = performance.now();
  let index;
  for (let i = 0; i < repeat; i++) index = searchIndex(list);
  const indexMs = (performance.now() - t) / repeat;
  t = performance.now();
  for (let i = 0; i < repeat; i++) searchRows(index, "addr1");
  return { index: indexMs, query: (performance.now() - t) / repeat };
}

codeSearch(10_000); // warm-up
const code = { 200: [], 10000: [] };
for (let r = 0; r < runs; r++) for (const n of [200, 10_000]) code[n].push(codeSearch(n));

const browser = await startBrowser();
const pages = { 10: [], 10000: [] };
for (let r = 0; r < runs; r++) for (const n of [10, 10_000]) pages[n].push(await pageSearch(browser, n));
await browser.close();

console.log(`grid search, ${runs} runs, medians; load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
console.log("page (headless Chromium), query set to grid redrawn; baseline: a history of 10 rows");
for (const name of ["one letter", "three letters", "cleared"]) {
  const a = median(pages[10].map((x) => x[name]));
  const b = median(pages[10000].map((x) => x[name]));
  console.log(`  ${name.padEnd(14)} 10 rows ${fixed(a).padStart(7)} ms   10,000 rows (200 held) ${fixed(b).padStart(7)} ms  x${fixed(b / a, 2)}`);
}
console.log("code (node): searchIndex once per load, searchRows per query; baseline: 200 rows");
for (const k of ["index", "query"]) {
  const a = median(code[200].map((x) => x[k]));
  const b = median(code[10000].map((x) => x[k]));
  console.log(`  ${k.padEnd(6)} 200 rows ${fixed(a, 3).padStart(8)} ms   10,000 rows ${fixed(b, 3).padStart(8)} ms  x${fixed(b / a, 1)} (x50 rows)`);
}
