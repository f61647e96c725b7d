import { useCallback, useEffect, useRef, useState } from "react";
import { Box, Container, Group, Loader, Stack, Text, Title, useComputedColorScheme } from "@mantine/core";
import type { TransactionRow } from "../../bridge";
import { errorText } from "../../lib/errorText";
import { countHistory, HISTORY_LIMIT, loadTransactions } from "./api";
import {
  ANALYTICS_SCHEMA,
  LABELS,
  LIMITS,
  VIEW_CONFIG,
  VIEWER_THEMES,
  amountColumn,
  symbolCount,
  toAnalyticsRows,
  withTimeout,
} from "./analyticsModel";
import { countText } from "./transactionTable";
import { loadViewer } from "./preload";
import type { EngineTable, EngineWorker, ViewerElement } from "./viewer";

// The viewer library comes in a chunk of its own, so the page and its loading state show at once.
const VIEWER_NAME = "Perspective";

type Held = { viewer?: ViewerElement; table?: EngineTable; engine?: EngineWorker; unwatch?: () => void };

/** Viewer first (it holds a view of the table), then the table, then the worker. */
async function release({ viewer, table, engine }: Held) {
  if (viewer)
    await Promise.resolve()
      .then(() => viewer.delete())
      .catch(() => undefined);
  if (table)
    await Promise.resolve()
      .then(() => table.delete({ lazy: true }))
      .catch(() => undefined);
  engine?.end();
}

type ViewSettings = {
  group_by?: string[] | null;
  split_by?: string[] | null;
  columns_config?: Record<string, Record<string, unknown>> | null;
};

/**
 * Keeps the amount's totals to groups of one token as the user regroups the view: amounts of
 * different tokens are in different units. The answer stops watching.
 */
function keepAmountTotalsApart(viewer: ViewerElement, symbols: number): () => void {
  const onChange = (e: Event) => {
    const settings = (e as CustomEvent<ViewSettings | undefined>).detail;
    if (!settings) return;
    const amount = amountColumn(settings, symbols);
    const now = settings.columns_config?.amount;
    // The viewer leaves a depth of 0 out of its settings.
    if (((now?.aggregate_depth as number | undefined) ?? 0) === amount.aggregate_depth) return;
    const columns_config = {
      ...settings.columns_config,
      amount: { ...(now ?? amount), aggregate_depth: amount.aggregate_depth },
    };
    void Promise.resolve(viewer.restore({ columns_config })).catch(() => undefined);
  };
  viewer.addEventListener("perspective-config-update", onChange);
  return () => viewer.removeEventListener("perspective-config-update", onChange);
}

export function TransactionAnalyticsPage() {
  const [rows, setRows] = useState<TransactionRow[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [ready, setReady] = useState(false);
  const [total, setTotal] = useState<number | null>(null);
  const scheme = useComputedColorScheme("light");
  const theme = useRef<string>(VIEWER_THEMES[scheme]);
  theme.current = VIEWER_THEMES[scheme];
  // The element the viewer is drawn in; kept past React's unmount so that it can still be deleted.
  const viewerEl = useRef<ViewerElement | null>(null);
  const arrivals = useRef<Array<(el: ViewerElement) => void>>([]);
  const viewerRef = useCallback((el: HTMLElement | null) => {
    if (!el) return;
    viewerEl.current = el as ViewerElement;
    for (const arrive of arrivals.current.splice(0)) arrive(el as ViewerElement);
  }, []);

  useEffect(() => {
    let alive = true;
    const abort = new AbortController();
    const held: Held = {};
    const releaseHeld = () => {
      const viewer = held.viewer ?? viewerEl.current ?? undefined;
      viewerEl.current = null;
      const { table, engine } = held;
      held.unwatch?.();
      held.viewer = held.table = held.engine = held.unwatch = undefined;
      void release({ viewer, table, engine });
    };
    const viewerShown = () =>
      viewerEl.current ? Promise.resolve(viewerEl.current) : new Promise<ViewerElement>((ok) => arrivals.current.push(ok));

    const run = async () => {
      setLoading(true);
      setError(null);
      const list = await loadTransactions();
      if (!alive) return;
      const loaded = Array.isArray(list) ? list : [];
      setRows(loaded);
      setTotal(null);

      const bootstrapped = loadViewer().then(async (viewer) => (await viewer.bootstrapViewer(), viewer));
      const { startEngineWorker, keepAxisLabelsWhole } = await withTimeout(bootstrapped, LIMITS.bootstrap, LABELS.bootstrap);
      if (!alive) return;
      await withTimeout(customElements.whenDefined("perspective-viewer"), LIMITS.definition, LABELS.definition);
      if (!alive) return;
      setReady(true);

      const starting = startEngineWorker(abort.signal);
      starting.then(
        (engine) => {
          if (alive) held.engine = engine;
          else engine.end();
        },
        () => undefined,
      );
      const engine = await withTimeout(starting, LIMITS.worker, LABELS.worker);
      if (!alive) return;

      const table = await engine.client.table({ ...ANALYTICS_SCHEMA });
      held.table = table;
      if (!alive) return releaseHeld();
      if (loaded.length > 0) await table.update(toAnalyticsRows(loaded));
      if (!alive) return;
      const viewer = await viewerShown();
      held.viewer = viewer;
      if (!alive) return releaseHeld();
      held.unwatch = keepAxisLabelsWhole(viewer);
      // Restored while it loads, the viewer draws once, in the report's view, not first in its own.
      const symbols = symbolCount(loaded);
      const columns_config = { ...VIEW_CONFIG.columns_config, amount: amountColumn(VIEW_CONFIG, symbols) };
      await Promise.all([viewer.load(table), viewer.restore({ ...VIEW_CONFIG, columns_config, theme: theme.current })]);
      if (!alive) return;
      const unwatchAxis = held.unwatch;
      const unwatchTotals = keepAmountTotalsApart(viewer, symbols);
      held.unwatch = () => (unwatchAxis(), unwatchTotals());
      setLoading(false);
      // Counted once the viewer has drawn: over a long history its reads held the drawing back.
      countHistory(loaded.length).then(
        (n) => alive && setTotal(n),
        () => undefined,
      );
    };

    run().catch((e) => {
      if (!alive) return;
      setRows([]);
      setReady(false);
      setError(`Error: ${errorText(e)}`);
      setLoading(false);
      abort.abort();
      releaseHeld();
    });

    return () => {
      alive = false;
      abort.abort();
      arrivals.current = [];
      releaseHeld();
    };
  }, []);

  // A change of the colour scheme while the page is open.
  useEffect(() => {
    const viewer = viewerEl.current;
    if (ready && !loading && viewer)
      void Promise.resolve(viewer.restore({ theme: VIEWER_THEMES[scheme] })).catch(() => undefined);
  }, [scheme, ready, loading]);

  return (
    <Container fluid h="90vh" mah="100%" data-testid="tx-analytics-page">
      <Stack h="100%" gap="md">
        <Group justify="space-between" align="flex-start" data-page-header>
          <div>
            <Title order={2} fw={600}>
              Transactions ({VIEWER_NAME})
            </Title>
            <Text size="sm" c="dimmed" data-testid="tx-count">
              {loading ? "Loading…" : countText(rows.length, total, HISTORY_LIMIT)}
            </Text>
            {!loading && rows.length > 0 && (
              <Text size="xs" c="dimmed" data-testid="tx-totals-note">
                {`Totals are of the ${rows.length === 1 ? "1 row" : `${rows.length.toLocaleString("en-US")} rows`} shown; amount in whole units, fees in lamports`}
              </Text>
            )}
            {error && (
              <Text size="sm" c="red" data-testid="tx-error">
                {error}
              </Text>
            )}
          </div>
          {loading && <Loader size="sm" />}
        </Group>
        <Box style={{ flex: 1, minHeight: 0, position: "relative" }}>
          {ready ? (
            <perspective-viewer ref={viewerRef} theme={VIEWER_THEMES[scheme]} style={{ position: "absolute", inset: 0 }} />
          ) : (
            <Group gap="xs">
              <Loader size="xs" />
              <Text size="sm" c="dimmed">
                Bootstrapping {VIEWER_NAME}…
              </Text>
            </Group>
          )}
        </Box>
      </Stack>
    </Container>
  );
}
