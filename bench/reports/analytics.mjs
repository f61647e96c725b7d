// The analytics report's visits in headless Chromium (production build, fake core, 10,000 history
// rows of which the page shows the newest 200): the first visit right after sign-in and after 3 s
// on the home page, then a later visit; each to its loading state shown and to the viewer drawn
// and answering. Baseline: a plain page visit (the boxes list, its first visit) in the same run.
// Each run is a fresh browser context, so the first visit compiles the viewer's WebAssembly anew.
//
// usage: (cd ui && npm run build) && node bench/reports/analytics.mjs [RUNS]
import { cpus, loadavg } from "node:os";
import { fixed, median, startBrowser, timeVisit } from "../ui/browser.mjs";
import { history } from "./history.mjs";

const runs = Number(process.argv[2] ?? 5);
const ANALYTICS = "/reports/transactions/perspective";
const handlers = {
  list_transactions: { slice: history(10_000) },
  wallet_box_list: { value: Array.from({ length: 10 }, (_, i) => ({ id: `b${i}`, title: `Box ${i}`, description: "" })) },
};
const SHOWN = { selector: '[data-testid="tx-analytics-page"]' };
// The count line leaves "Loading…" once the viewer has loaded the table and restored its view.
const READY = { selector: '[data-testid="tx-count"]', text: "^(?!Loading)" };
const PLAIN = { shown: { selector: '[data-testid="record-grid"]' } };

const browser = await startBrowser();
const results = { atOnce: [], idle: [], later: [], plain: [] };
const visit = async (page, path, checks) => timeVisit(page, path, checks);
for (let r = 0; r < runs; r++) {
  for (const wait of [0, 3000]) {
    const { page, close } = await browser.open({ handlers });
    if (wait) await page.waitForTimeout(wait);
    const first = await visit(page, ANALYTICS, { shown: SHOWN, ready: READY });
    (wait ? results.idle : results.atOnce).push(first);
    if (!wait) {
      results.plain.push(await visit(page, "/boxes", PLAIN));
      results.later.push(await visit(page, ANALYTICS, { shown: SHOWN, ready: READY }));
    }
    await close();
  }
}
await browser.close();

const m = (list, key) => median(list.map((x) => x[key]));
const base = m(results.plain, "shown");
console.log(`analytics visits, headless Chromium (software rendering), ${runs} runs, medians; load average ${loadavg().map((x) => x.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
console.log(`baseline: the boxes list's first visit, shown in ${fixed(base)} ms`);
for (const [name, list] of [
  ["first visit right after sign-in", results.atOnce],
  ["first visit after 3 s at home", results.idle],
  ["later visit", results.later],
]) {
  const shown = m(list, "shown");
  const ready = m(list, "ready");
  console.log(
    `${name.padEnd(32)} loading state ${fixed(shown).padStart(7)} ms (x${fixed(shown / base, 2)})   interactive ${fixed(ready).padStart(7)} ms (x${fixed(ready / base, 2)})`,
  );
}
