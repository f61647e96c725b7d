import { useEffect, useMemo, useState } from "react";
import { Box, Container, Group, Stack, Text, TextInput, Title, useComputedColorScheme } from "@mantine/core";
import { IconSearch } from "@tabler/icons-react";
import { AgGridReact } from "ag-grid-react";
import type { ColDef } from "ag-grid-community";
import type { TransactionRow } from "../../bridge";
import { useLatestLoad } from "../../lib/latest";
import { loadTransactions } from "./api";
import { gridThemes, registerGridModules } from "./gridSetup";
import { GRID_COLUMNS, searchRows } from "./transactionTable";

// The grid's modules come with the grid's chunk.
registerGridModules();

const COLUMN_DEFS: ColDef<TransactionRow>[] = GRID_COLUMNS.map(({ header, field, minWidth, format }) => ({
  headerName: header,
  field,
  minWidth,
  flex: 1,
  // A formatter, not a getter: sorting keeps the stored value.
  ...(format ? { valueFormatter: ({ data }: { data?: TransactionRow }) => (data ? format(data) : "") } : {}),
}));

const DEFAULT_COL_DEF: ColDef<TransactionRow> = { sortable: true, resizable: true, filter: false };
const PAGE_SIZES = [20, 25, 50, 100];

export function TransactionGridPage() {
  const [rows, setRows] = useState<TransactionRow[]>([]);
  const [query, setQuery] = useState("");
  const scheme = useComputedColorScheme("light");
  const latest = useLatestLoad();

  useEffect(() => {
    void latest(
      loadTransactions(),
      (list) => setRows(Array.isArray(list) ? list : []),
      () => setRows([]),
    );
  }, [latest]);

  const shown = useMemo(() => searchRows(rows, query), [rows, query]);

  return (
    <Container size="xl" h="90vh" mah="100%" data-testid="tx-grid-page">
      <Stack h="100%" gap="md">
        <Group justify="space-between" align="flex-start" data-page-header>
          <div>
            <Title order={2} fw={600}>
              Transactions
            </Title>
            <Text size="sm" c="dimmed" data-testid="tx-count">
              {rows.length} records
            </Text>
          </div>
          <TextInput
            leftSection={<IconSearch size={16} />}
            placeholder="Search tx, address, symbol…"
            miw={260}
            value={query}
            onChange={(e) => setQuery(e.currentTarget.value)}
          />
        </Group>
        <Box style={{ flex: 1, minHeight: 0 }}>
          <AgGridReact<TransactionRow>
            theme={gridThemes[scheme]}
            rowData={shown}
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
