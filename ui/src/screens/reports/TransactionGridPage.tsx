import { useEffect, useMemo, useState } from "react";
import { Box, Container, Group, Stack, Text, TextInput, Title, useComputedColorScheme } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
import { AgGridReact } from "ag-grid-react";
import type { ColDef } from "ag-grid-community";
import type { TransactionRow } from "../../bridge";
import { useLatestLoad } from "../../lib/latest";
import { countHistory, HISTORY_LIMIT, loadTransactions } from "./api";
import { gridThemes, registerGridModules } from "./gridSetup";
import { GRID_COLUMNS, countText, searchIndex, searchRows, searchScopeText } from "./transactionTable";
import { settlePending } from "../../lib/payments";

// The grid's modules come with the grid's chunk.
registerGridModules();

const byNumber = (a: number | null, b: number | null) => (a === b ? 0 : a === null ? -1 : b === null ? 1 : a - b);

const COLUMN_DEFS: ColDef<TransactionRow>[] = GRID_COLUMNS.map(({ header, field, minWidth, format, sortValue }) => ({
  headerName: header,
  field,
  minWidth,
  flex: 1,
  // A formatter, not a getter: sorting keeps the stored value.
  ...(format ? { valueFormatter: ({ data }: { data?: TransactionRow }) => (data ? format(data) : "") } : {}),
  ...(sortValue
    ? {
        comparator: (_a: unknown, _b: unknown, na: { data?: TransactionRow }, nb: { data?: TransactionRow }) =>
          byNumber(na.data ? sortValue(na.data) : null, nb.data ? sortValue(nb.data) : null),
      }
    : {}),
}));

const DEFAULT_COL_DEF: ColDef<TransactionRow> = { sortable: true, resizable: true, filter: false };
const PAGE_SIZES = [20, 25, 50, 100];

export function TransactionGridPage() {
  const [rows, setRows] = useState<TransactionRow[]>([]);
  const [query, setQuery] = useState("");
  const [total, setTotal] = useState<number | null>(null);
  const scheme = useComputedColorScheme("light");
  const latest = useLatestLoad();

  useEffect(() => {
    let alive = true;
    // Pending payments are asked about whenever the history opens.
    void settlePending();
    void latest(
      loadTransactions(),
      (list) => {
        const loaded = Array.isArray(list) ? list : [];
        setRows(loaded);
        setTotal(null);
        countHistory(loaded.length).then(
          (n) => alive && setTotal(n),
          () => undefined,
        );
      },
      () => setRows([]),
    );
    return () => {
      alive = false;
    };
  }, [latest]);

  const index = useMemo(() => searchIndex(rows), [rows]);
  const shown = useMemo(() => searchRows(index, query), [index, query]);
  const scope = query.trim() ? searchScopeText(rows.length, total, HISTORY_LIMIT) : null;
  // Rows known by their place in the load: a search updates the grid's rows instead of
  // building every row anew.
  const getRowId = useMemo(() => {
    const place = new Map(rows.map((r, i) => [r, String(i)]));
    return ({ data }: { data: TransactionRow }) => place.get(data) ?? "";
  }, [rows]);

  return (
    <Container fluid h="90vh" mah="100%" data-testid="tx-grid-page">
      <Stack h="100%" gap="md">
        <Group justify="space-between" align="flex-start" data-page-header>
          <div>
            <Title order={2} fw={600}>
              Transactions
            </Title>
            <Text size="sm" c="dimmed" data-testid="tx-count">
              {countText(rows.length, total, HISTORY_LIMIT)}
            </Text>
          </div>
          <Stack gap={4} miw={260}>
            <TextInput
              leftSection={<IconSearch size={16} />}
              placeholder="Search tx, address, symbol…"
              value={query}
              onChange={(e) => setQuery(e.currentTarget.value)}
            />
            {scope && (
              <Text size="xs" c="dimmed" data-testid="tx-search-scope">
                {scope}
              </Text>
            )}
          </Stack>
        </Group>
        <Box style={{ flex: 1, minHeight: 0 }}>
          <AgGridReact<TransactionRow>
            theme={gridThemes[scheme]}
            rowData={shown}
            getRowId={getRowId}
            columnDefs={COLUMN_DEFS}
            defaultColDef={DEFAULT_COL_DEF}
            pagination
            paginationPageSize={25}
            paginationPageSizeSelector={PAGE_SIZES}
            animateRows
            suppressCellFocus
          />
        </Box>
      </Stack>
    </Container>
  );
}
