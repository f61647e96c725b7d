import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import { Box, Center, Loader, Stack, Text, useComputedColorScheme } from "@mantine/core";
import {
  Background,
  BackgroundVariant,
  Controls,
  ReactFlow,
  applyEdgeChanges,
  applyNodeChanges,
  getNodesBounds,
  getViewportForBounds,
  Position,
  type NodeHandle,
  type EdgeChange,
  type NodeChange,
  type Viewport,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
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
import { boxOf, edgeRouter, FAR_ZOOM, POINT_SIZE } from "./far";
import { EdgeLayer } from "./EdgeLayer";
import { FarView } from "./FarView";
import { nodeTypes } from "./nodes";
import { singleFlight } from "./saver";
import "./topology.css";

// One saver for the whole run, so that saves of a page left behind and of the next visit stay in
// order; a drag or a burst of changes is stored once it has rested SAVE_DELAY ms.
const SAVE_DELAY = 300;
const saver = singleFlight<unknown>((snapshot) => saveSnapshot(snapshot), SAVE_DELAY);

const BALANCE_EVENTS = ["account-transfer-progress", "mint-create-progress", "mint-more-progress"] as const;
const PRO_OPTIONS = { hideAttribution: true };
// A small graph is fitted at its natural size rather than blown up to the largest zoom. Zoomed
// out, the view holds the nodes hidden (FarView draws them), and they count all the same.
const FIT_VIEW = { maxZoom: 1, includeHiddenNodes: true };
const FIT_PADDING = 0.1;
const REVEAL_BATCH = 16;
// Low enough that "Fit View" shows a graph of a thousand wallets whole, in the smallest window.
const MIN_ZOOM = 0.02;

// The layout's node size, until a node is measured: the first view is fitted, and the nodes out
// of it are left out, without waiting for every node to be drawn and measured.
const sized = (nodes: TopologyNode[]): TopologyNode[] =>
  nodes.map((n) => (n.initialWidth ? n : { ...n, initialWidth: NODE_WIDTH, initialHeight: NODE_HEIGHT }));

// What the view gets of the page's nodes and edges; each copy is made once per object, so the
// view sees unchanged ones unchanged. Nothing of it is stored.
// Zoomed out, hidden copies: the view mounts no node and no edge, and FarView draws them.
const hiddenCopies = new WeakMap<object, object>();
function hidden<T extends TopologyNode | TopologyEdge>(item: T): T {
  let copy = hiddenCopies.get(item) as T | undefined;
  if (!copy) hiddenCopies.set(item, (copy = { ...item, hidden: true }));
  return copy;
}

// Each node with its two connection points where the node view draws them (nodes.tsx), and its
// layout size until it is measured, so that the view can leave out a node it has not measured
// when it is out of sight, instead of mounting every node once to measure it, and still fit the
// view to all of them. The view measures a mounted node and its points itself.
const pointed = new WeakMap<TopologyNode, TopologyNode>();
function withPoints(n: TopologyNode): TopologyNode {
  let copy = pointed.get(n);
  if (!copy) {
    const { w, h } = boxOf(n);
    const x = w / 2 - POINT_SIZE / 2;
    const handles: NodeHandle[] = [
      { type: "target", position: Position.Top, x, y: -2, width: POINT_SIZE, height: POINT_SIZE },
      { type: "source", position: Position.Bottom, x, y: h - 4, width: POINT_SIZE, height: POINT_SIZE },
    ];
    pointed.set(n, (copy = { ...n, handles, measured: n.measured ?? { width: w, height: h } }));
  }
  return copy;
}

// The least zoom at which the node view's names and balances read: its 12 px text drawn 9 px high.
export const READ_ZOOM = 0.75;
// Room left around the graph when a first view shows only part of it.
const FIRST_MARGIN = 24;

/**
 * The first view: the stored one, moved so that it cuts no more of the graph than it must; else
 * the view that fits every node into a holder of this size when names read at that zoom; else
 * the first boxes (top left) at a zoom where they read, the minimap showing the rest.
 */
function startView(nodes: TopologyNode[], stored: Viewport | undefined, width: number, height: number): Viewport {
  if (nodes.length === 0 || !width || !height) return stored ?? { x: 0, y: 0, zoom: 1 };
  const b = getNodesBounds(nodes);
  const fit = getViewportForBounds(b, width, height, MIN_ZOOM, FIT_VIEW.maxZoom, FIT_PADDING);
  if (stored) {
    const cut =
      (b.x + b.width) * stored.zoom + stored.x > width ||
      b.x * stored.zoom + stored.x < 0 ||
      (b.y + b.height) * stored.zoom + stored.y > height ||
      b.y * stored.zoom + stored.y < 0;
    if (cut && fit.zoom >= READ_ZOOM && fit.zoom < stored.zoom) return fit;
    return {
      x: shifted(stored.x, b.x * stored.zoom, b.width * stored.zoom, width),
      y: shifted(stored.y, b.y * stored.zoom, b.height * stored.zoom, height),
      zoom: stored.zoom,
    };
  }
  if (fit.zoom >= READ_ZOOM) return fit;
  const zoom = READ_ZOOM;
  // The first box of the top band in the middle, as far as the graph reaches on its left.
  let first: TopologyNode | undefined;
  for (const n of nodes)
    if (
      n.data.kind === "box" &&
      (!first || n.position.y < first.position.y || (n.position.y === first.position.y && n.position.x < first.position.x))
    )
      first = n;
  const { x: fx, w: fw } = boxOf(first ?? nodes[0]);
  const x = Math.min(FIRST_MARGIN - b.x * zoom, width / 2 - (fx + fw / 2) * zoom);
  const y = b.height * zoom + 2 * FIRST_MARGIN <= height ? (height - b.height * zoom) / 2 : FIRST_MARGIN;
  return { x, y: y - b.y * zoom, zoom };
}

/**
 * A view's offset on one axis, moved as little as it takes so that the graph (from start, size
 * long, in screen units at offset 0) lies inside the view's length, or covers it when longer.
 */
function shifted(offset: number, start: number, size: number, length: number): number {
  const lo = start + offset;
  const hi = lo + size;
  if (size <= length) {
    if (lo < 0) return offset - lo;
    if (hi > length) return offset - (hi - length);
    return offset;
  }
  if (lo > 0) return offset - lo;
  if (hi < length) return offset + (length - hi);
  return offset;
}

/** The shape (width over height) of the area the page fills, which the graph is laid out for. */
function viewAspect(page: HTMLElement | null): number {
  const area = page?.parentElement;
  const w = area?.clientWidth || window.innerWidth;
  const h = area?.clientHeight || window.innerHeight;
  return w > 0 && h > 0 ? w / h : 2;
}

async function accountsOf(walletIds: readonly string[]): Promise<AccountsByWallet> {
  const lists = await Promise.all(walletIds.map((id) => listAccounts(id)));
  const out: AccountsByWallet = {};
  walletIds.forEach((id, i) => (out[id] = Array.isArray(lists[i]) ? lists[i] : []));
  return out;
}

/** The view's own texts, in the interface language. */
function viewLabels(t: TFunction) {
  return {
    "controls.ariaLabel": t("controls.panel"),
    "controls.zoomIn.ariaLabel": t("controls.zoomIn"),
    "controls.zoomOut.ariaLabel": t("controls.zoomOut"),
    "controls.fitView.ariaLabel": t("controls.fitView"),
    "controls.interactive.ariaLabel": t("controls.interactive"),
    "minimap.ariaLabel": t("minimap"),
    "node.a11yDescription.default": t("describe.node"),
    "node.a11yDescription.keyboardDisabled": t("describe.nodeKeyboard"),
    "edge.a11yDescription.default": t("describe.edge"),
  };
}

/**
 * The token-account balances of the nodes, read again after a transfer or a mint has ended (its
 * progress event "done", while the page is ready), for the wallets and mints of the last load.
 */
function useBalanceRefresh(setNodes: Dispatch<SetStateAction<TopologyNode[]>>, ready: boolean) {
  const alive = useRef(true);
  const remembered = useRef<{ walletIds: string[]; mints: MintAddress[] }>({ walletIds: [], mints: [] });
  const refreshing = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const remember = useCallback((walletIds: string[], mints: MintAddress[]) => {
    remembered.current = { walletIds, mints };
  }, []);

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
  }, [setNodes]);

  const scheduleBalanceRefresh = useCallback(() => {
    if (timer.current) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      void refreshBalances();
    }, 250);
  }, [refreshBalances]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current) clearTimeout(timer.current);
      timer.current = null;
    };
  }, []);

  const onBalanceEvent = (payload: unknown) => {
    if (payload === "done") scheduleBalanceRefresh();
  };
  useCoreEvent(BALANCE_EVENTS[0], onBalanceEvent, ready);
  useCoreEvent(BALANCE_EVENTS[1], onBalanceEvent, ready);
  useCoreEvent(BALANCE_EVENTS[2], onBalanceEvent, ready);
  return { remember, refreshBalances };
}

/**
 * Whether the view is zoomed out, and just zoomed in the nodes handed to the view so far (null once
 * all are). Zooming in past FAR_ZOOM, the view would mount every node in sight in one task: it gets
 * them REVEAL_BATCH a frame, the middle first, while FarView still draws the rest.
 */
function useReveal() {
  const [far, setFar] = useState(false);
  const [shown, setShown] = useState<ReadonlySet<string> | null>(null);
  const isFar = useRef(false);
  const toShow = useRef<string[]>([]);
  const onFar = useCallback((next: boolean, inView: readonly string[]) => {
    if (next === isFar.current) return;
    isFar.current = next;
    setFar(next);
    toShow.current = next ? [] : [...inView];
    setShown(next || inView.length === 0 ? null : new Set());
  }, []);
  useEffect(() => {
    if (!shown) return;
    const frame = requestAnimationFrame(() => {
      const more = toShow.current.splice(0, REVEAL_BATCH);
      setShown(more.length ? new Set([...shown, ...more]) : null);
    });
    return () => cancelAnimationFrame(frame);
  }, [shown]);
  // The first view: zoomed out or not, all its nodes handed over.
  const startAt = useCallback((zoom: number) => {
    isFar.current = zoom < FAR_ZOOM;
    setFar(isFar.current);
    setShown(null);
  }, []);
  return { far, shown, onFar, startAt };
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
  const [start, setStart] = useState<Viewport | null>(null);
  const { far, shown, onFar, startAt } = useReveal();
  // One router for the drawing and the edge layer: zooming in takes over the drawing's paths.
  const router = useMemo(edgeRouter, []);
  const canvas = useRef<HTMLDivElement>(null);
  const loader = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  const { remember, refreshBalances } = useBalanceRefresh(setNodes, ready);

  const load = useCallback(async () => {
    setLoading(true);
    setStart(null);
    try {
      // A save still on its way would otherwise be read back older than the screen.
      await saver.idle();
      const stored = await loadSnapshot();
      const [boxes, wallets, mintList] = await Promise.all([listBoxes(), listWallets(), listMints()]);
      const walletList = Array.isArray(wallets) ? wallets : [];
      const mintsNow = Array.isArray(mintList) ? mintList : [];
      remember(
        walletList.map((w) => w.id),
        mintsNow,
      );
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
        const graph = freshGraph(boxList, walletList, accounts, mintsNow, viewAspect(canvas.current ?? loader.current));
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
  }, [remember, refreshBalances]);

  useEffect(() => {
    alive.current = true;
    void load();
    return () => {
      alive.current = false;
    };
  }, [load]);

  // The view's own texts, in the interface language.
  const labels = useMemo(() => viewLabels(t), [t]);

  useRefresh("topology", () => void load());

  useEffect(() => {
    if (ready) saver.save(snapshotOf(nodes, edges, mints, viewport));
  }, [ready, nodes, edges, mints, viewport]);

  const onNodesChange = useCallback((changes: NodeChange<TopologyNode>[]) => {
    setNodes((ns) => applyNodeChanges(changes, ns));
    const removed = new Set(changes.flatMap((c) => (c.type === "remove" ? [c.id] : [])));
    if (removed.size) setEdges((es) => es.filter((e) => !removed.has(e.source) && !removed.has(e.target)));
  }, []);
  const onEdgesChange = useCallback((changes: EdgeChange<TopologyEdge>[]) => setEdges((es) => applyEdgeChanges(changes, es)), []);
  const onMoveEnd = useCallback((_: unknown, vp: Viewport) => setViewport(vp), []);
  const viewNodes = useMemo(() => {
    if (far) return nodes.map(hidden);
    if (shown) return nodes.map((n) => (shown.has(n.id) ? withPoints(n) : hidden(withPoints(n))));
    return nodes.map(withPoints);
  }, [far, shown, nodes]);
  // The view keeps only the selected edges, hidden, for Backspace: EdgeLayer draws the edges zoomed
  // in and FarView zoomed out. The removal of a node takes its edges along in onNodesChange.
  const viewEdges = useMemo(() => edges.filter((e) => e.selected).map(hidden), [edges]);
  const nearEdges = useMemo(() => {
    if (far) return [];
    if (shown) return edges.filter((e) => shown.has(e.source) && shown.has(e.target));
    return edges;
  }, [far, shown, edges]);

  // The first view is known before the view is drawn, so a large graph starts zoomed out without
  // mounting its nodes first.
  useLayoutEffect(() => {
    if (loading || start || !canvas.current) return;
    const { width, height } = canvas.current.getBoundingClientRect();
    const view = startView(nodes, viewport, width, height);
    startAt(view.zoom);
    setStart(view);
  }, [loading, start, nodes, viewport, startAt]);

  if (loading) {
    return (
      <Center mih={400} data-testid="topology-loading" ref={loader}>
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
      {start && (
        <ReactFlow<TopologyNode, TopologyEdge>
          nodes={viewNodes}
          edges={viewEdges}
          nodeTypes={nodeTypes}
          onNodesChange={onNodesChange}
          onEdgesChange={onEdgesChange}
          onMoveEnd={onMoveEnd}
          defaultEdgeOptions={{ type: "default" }}
          defaultViewport={start}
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
          ariaLabelConfig={labels}
        >
          <Background variant={BackgroundVariant.Dots} />
          <EdgeLayer
            nodes={nodes}
            edges={nearEdges}
            router={router}
            onEdgesChange={onEdgesChange}
            onNodesChange={onNodesChange}
          />
          <FarView
            far={far}
            shown={shown}
            nodes={nodes}
            edges={edges}
            scheme={scheme}
            holder={canvas}
            onFar={onFar}
            onNodesChange={onNodesChange}
            router={router}
            label={labels["minimap.ariaLabel"]}
          />
          <Controls fitViewOptions={FIT_VIEW} />
        </ReactFlow>
      )}
    </Box>
  );
}
