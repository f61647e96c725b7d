import { useCallback, useEffect, useRef, useState } from "react";
import { Box, Center, Loader, Stack, Text, useComputedColorScheme } from "@mantine/core";
import {
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  ReactFlow,
  applyEdgeChanges,
  applyNodeChanges,
  type EdgeChange,
  type NodeChange,
  type Viewport,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useTranslation } from "react-i18next";
import type { MintAddress } from "../../bridge";
import { useCoreEvent, useRefresh } from "../../lib/refresh";
import { listAccounts, listBoxes, listMints, listWallets, loadSnapshot, saveSnapshot } from "./api";
import {
  applyFreshAccounts,
  freshGraph,
  mergeSnapshot,
  NODE_HEIGHT,
  NODE_WIDTH,
  readSnapshot,
  snapshotOf,
  type AccountsByWallet,
  type TopologyEdge,
  type TopologyNode,
} from "./graph";
import { FarWatch, nodeTypes } from "./nodes";
import { singleFlight } from "./saver";
import "./topology.css";

// One saver for the whole run, so that saves of a page left behind and of the next visit stay in
// order; a drag or a burst of changes is stored at most every SAVE_DELAY ms, its last state included.
const SAVE_DELAY = 300;
const saver = singleFlight<unknown>((snapshot) => saveSnapshot(snapshot), SAVE_DELAY);

const BALANCE_EVENTS = ["account-transfer-progress", "mint-create-progress", "mint-more-progress"] as const;
const PRO_OPTIONS = { hideAttribution: true };
// A small graph is fitted at its natural size rather than blown up to the largest zoom.
const FIT_VIEW = { maxZoom: 1 };
// Low enough that "Fit View" shows a graph of a thousand wallets whole.
const MIN_ZOOM = 0.05;

// The layout's node size, until a node is measured: the first view is fitted, and the nodes out
// of it are left out, without waiting for every node to be drawn and measured.
const sized = (nodes: TopologyNode[]): TopologyNode[] =>
  nodes.map((n) => (n.initialWidth ? n : { ...n, initialWidth: NODE_WIDTH, initialHeight: NODE_HEIGHT }));

async function accountsOf(walletIds: readonly string[]): Promise<AccountsByWallet> {
  const lists = await Promise.all(walletIds.map((id) => listAccounts(id)));
  const out: AccountsByWallet = {};
  walletIds.forEach((id, i) => (out[id] = Array.isArray(lists[i]) ? lists[i] : []));
  return out;
}

export function TopologyPage() {
  const { t } = useTranslation("tg");
  const scheme = useComputedColorScheme("light");
  const [nodes, setNodes] = useState<TopologyNode[]>([]);
  const [edges, setEdges] = useState<TopologyEdge[]>([]);
  const [mints, setMints] = useState<MintAddress[]>([]);
  const [viewport, setViewport] = useState<Viewport | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [ready, setReady] = useState(false);
  const canvas = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  const remembered = useRef<{ walletIds: string[]; mints: MintAddress[] }>({ walletIds: [], mints: [] });
  const refreshing = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const refreshBalances = useCallback(async () => {
    if (refreshing.current) return;
    const { walletIds, mints: known } = remembered.current;
    if (walletIds.length === 0) return;
    refreshing.current = true;
    try {
      const fresh = await accountsOf(walletIds);
      if (!alive.current) return;
      setNodes((current) => applyFreshAccounts(current, Object.values(fresh).flat(), known));
    } catch {
      // the nodes keep their data
    } finally {
      refreshing.current = false;
    }
  }, []);

  const scheduleBalanceRefresh = useCallback(() => {
    if (timer.current) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      void refreshBalances();
    }, 250);
  }, [refreshBalances]);

  const load = useCallback(async () => {
    setLoading(true);
    try {
      // A save still on its way would otherwise be read back older than the screen.
      await saver.idle();
      const stored = await loadSnapshot();
      const [boxes, wallets, mintList] = await Promise.all([listBoxes(), listWallets(), listMints()]);
      const walletList = Array.isArray(wallets) ? wallets : [];
      const mintsNow = Array.isArray(mintList) ? mintList : [];
      remembered.current = { walletIds: walletList.map((w) => w.id), mints: mintsNow };
      const accounts = await accountsOf(walletList.map((w) => w.id));
      if (!alive.current) return;
      const boxList = Array.isArray(boxes) ? boxes : [];
      const snapshot = stored === null || stored === undefined ? null : readSnapshot(stored);
      if (stored !== null && stored !== undefined) {
        const merged = mergeSnapshot(snapshot ?? { nodes: [], edges: [] }, boxList, walletList, accounts, mintsNow);
        setNodes(sized(merged.nodes));
        setEdges(merged.edges);
        setMints(mintsNow);
        if (snapshot?.viewport) setViewport(snapshot.viewport);
        setReady(true);
        void refreshBalances();
      } else {
        const graph = freshGraph(boxList, walletList, accounts, mintsNow);
        setNodes(sized(graph.nodes));
        setEdges(graph.edges);
        setMints(mintsNow);
        setReady(true);
      }
    } catch {
      // the page keeps the graph it had
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [refreshBalances]);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [load]);

  useRefresh("topology", () => void load());
  const onBalanceEvent = (payload: unknown) => {
    if (payload === "done") scheduleBalanceRefresh();
  };
  useCoreEvent(BALANCE_EVENTS[0], onBalanceEvent, ready);
  useCoreEvent(BALANCE_EVENTS[1], onBalanceEvent, ready);
  useCoreEvent(BALANCE_EVENTS[2], onBalanceEvent, ready);

  useEffect(() => {
    if (ready) saver.save(snapshotOf(nodes, edges, mints, viewport));
  }, [ready, nodes, edges, mints, viewport]);

  const onNodesChange = useCallback((changes: NodeChange<TopologyNode>[]) => setNodes((ns) => applyNodeChanges(changes, ns)), []);
  const onEdgesChange = useCallback((changes: EdgeChange<TopologyEdge>[]) => setEdges((es) => applyEdgeChanges(changes, es)), []);
  const onMoveEnd = useCallback((_: unknown, vp: Viewport) => setViewport(vp), []);

  if (loading) {
    return (
      <Center mih={400} data-testid="topology-loading">
        <Stack align="center" gap="xs">
          <Loader color="violet" />
          <Text size="sm" c="dimmed">
            {t("loading")}
          </Text>
        </Stack>
      </Center>
    );
  }
  return (
    <Box w="100%" h="100%" data-testid="topology-canvas" ref={canvas}>
      <ReactFlow<TopologyNode, TopologyEdge>
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onMoveEnd={onMoveEnd}
        defaultEdgeOptions={{ type: "default" }}
        defaultViewport={viewport}
        fitView={!viewport}
        fitViewOptions={FIT_VIEW}
        minZoom={MIN_ZOOM}
        maxZoom={2}
        panOnDrag
        selectionKeyCode="Shift"
        multiSelectionKeyCode="Shift"
        deleteKeyCode="Backspace"
        zoomOnScroll
        zoomOnDoubleClick
        colorMode={scheme}
        // A large graph draws only the nodes and edges in view.
        onlyRenderVisibleElements
        proOptions={PRO_OPTIONS}
      >
        <FarWatch canvas={canvas} />
        <Background variant={BackgroundVariant.Dots} />
        <MiniMap />
        <Controls />
      </ReactFlow>
    </Box>
  );
}
