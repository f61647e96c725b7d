import { describe, expect, it } from "vitest";
import type { Box, MintAddress, TokenAccount, WalletWithBox } from "../../bridge";
import {
  accountLink,
  applyFreshAccounts,
  boxLink,
  freshGraph,
  mergeSnapshot,
  readSnapshot,
  tokenLabel,
  walletLink,
  type TokenAccountData,
  type TopologyNode,
} from "./graph";

const box = (id: string, title = id.toUpperCase()): Box => ({ id, title, description: "" });
const wallet = (id: string, boxId: string, title = id.toUpperCase()): WalletWithBox => ({
  id,
  box_id: boxId,
  box_title: boxId.toUpperCase(),
  title,
  public_key: `pk-${id}`,
  key_scheme: "solana_ed25519",
});
const account = (address: string, owner: string, over: Partial<TokenAccount> = {}): TokenAccount => ({
  owner,
  address,
  mint: "MintUSDC",
  token_symbol: "USDC",
  balance: 1,
  raw_balance: 1_000_000,
  decimals: 6,
  is_frozen: false,
  program: "classic",
  ...over,
});
const USDC: MintAddress = { id: "m1", symbol: "USDC", address: "MintUSDC", decimals: 6, supply: 10 };

const pos = (nodes: TopologyNode[]) => Object.fromEntries(nodes.map((n) => [n.id, n.position]));

/** No two nodes (180 x 40) overlap, and every edge goes from a node's bottom to a lower node's top. */
function expectTidy(
  { nodes, edges }: { nodes: TopologyNode[]; edges: { source: string; target: string }[] },
  kept: readonly TopologyNode[] = [],
) {
  const user = new Set(kept.map((n) => n.id));
  const at = pos(nodes);
  for (let i = 0; i < nodes.length; i++)
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i].position;
      const b = nodes[j].position;
      const overlap = a.x < b.x + 180 && b.x < a.x + 180 && a.y < b.y + 40 && b.y < a.y + 40;
      expect(overlap, `${nodes[i].id} on ${nodes[j].id}`).toBe(false);
    }
  for (const e of edges.filter((e) => !user.has(e.target)))
    expect(at[e.target].y, `${e.source} -> ${e.target}`).toBeGreaterThan(at[e.source].y + 40);
}

describe("fresh layout", () => {
  it("puts boxes, wallets and accounts in three ranks, top-left corners of 180x40 boxes", () => {
    const { nodes, edges } = freshGraph(
      [box("b1"), box("b2")],
      [wallet("w1", "b1"), wallet("w2", "b1"), wallet("w3", "b2")],
      { w1: [account("A1", "pk-w1")], w3: [account("A3", "pk-w3"), account("A4", "pk-w3", { mint: "Other" })] },
      [USDC],
    );
    const y = (id: string) => nodes.find((n) => n.id === id)!.position.y;
    expect(["box:b1", "box:b2"].map(y)).toEqual([0, 0]);
    expect(["wallet:w1", "wallet:w2", "wallet:w3"].map(y)).toEqual([90, 90, 90]);
    expect(["ta:A1", "ta:A3", "ta:A4"].map(y)).toEqual([180, 180, 180]);
    expect(nodes.every((n) => n.style && Object.keys(n.style).length === 0)).toBe(true);
    expect(edges.map((e) => e.id).sort()).toEqual([
      "edge:box:b1->wallet:w1",
      "edge:box:b1->wallet:w2",
      "edge:box:b2->wallet:w3",
      "edge:wallet:w1->ta:A1",
      "edge:wallet:w3->ta:A3",
      "edge:wallet:w3->ta:A4",
    ]);
    expect(edges.every((e) => e.type === "default")).toBe(true);
    const a3 = nodes.find((n) => n.id === "ta:A3")!;
    expect(a3).toMatchObject({ type: "tokenAccount", className: "node-token" });
    expect(a3.data).toMatchObject({ kind: "tokenAccount", walletId: "w3", walletTitle: "W3", boxId: "b2", mint: USDC });
    expect("mint" in nodes.find((n) => n.id === "ta:A4")!.data).toBe(false);
  });

  it("keeps a realistic holding compact: accounts in rows under their wallet, nothing overlapping", () => {
    // 4 boxes, 20 wallets, 137 accounts spread unevenly (one wallet holds 31).
    const boxes = [0, 1, 2, 3].map((i) => box(`b${i}`));
    const wallets = Array.from({ length: 20 }, (_, i) => wallet(`w${i}`, `b${i % 4}`));
    const counts = wallets.map((_, i) => (i === 0 ? 31 : i < 18 ? 6 : 2));
    expect(counts.reduce((a, b) => a + b, 0)).toBe(137);
    const accounts = Object.fromEntries(
      wallets.map((w, i) => [w.id, Array.from({ length: counts[i] }, (_, k) => account(`A${i}-${k}`, w.public_key))]),
    );
    const graph = freshGraph(boxes, wallets, accounts, [USDC]);
    expectTidy(graph);
    const xs = graph.nodes.map((n) => n.position.x);
    const ys = graph.nodes.map((n) => n.position.y);
    const w = Math.max(...xs) + 180 - Math.min(...xs);
    const h = Math.max(...ys) + 40 - Math.min(...ys);
    // The whole graph fits a 2000 x 950 canvas at a third of its size or more.
    expect(Math.min(2000 / w, 950 / h)).toBeGreaterThan(0.33);
    // Each account sits in its own wallet's column range, below it.
    const at = pos(graph.nodes);
    for (const e of graph.edges.filter((e) => e.target.startsWith("ta:"))) {
      expect(at[e.target].y).toBeGreaterThan(at[e.source].y);
    }
  });

  // A box per five wallets, three accounts each, in views of the windows' shapes.
  it.each([
    [10, 800, 540, 0.7],
    [300, 800, 540, 0.75],
    [300, 2048, 1000, 0.9],
    [1000, 1280, 660, 0.85],
    [1000, 2048, 1000, 0.85],
  ])("fills the view with %d wallets at %d x %d, in bands as wide as the view", (count, width, height, least) => {
    const boxes = Array.from({ length: Math.round(count / 5) }, (_, i) => box(`b${i}`));
    const wallets = Array.from({ length: count }, (_, i) => wallet(`w${i}`, `b${i % boxes.length}`));
    const accounts = Object.fromEntries(wallets.map((w, i) => [w.id, [0, 1, 2].map((k) => account(`A${i}-${k}`, w.public_key))]));
    const graph = freshGraph(boxes, wallets, accounts, [USDC], width / height);
    const xs = graph.nodes.map((n) => n.position.x);
    const ys = graph.nodes.map((n) => n.position.y);
    const w = Math.max(...xs) + 180 - Math.min(...xs);
    const h = Math.max(...ys) + 40 - Math.min(...ys);
    // Fitted, the graph covers most of the view, not a column or a strip of it.
    const zoom = Math.min(width / w, height / h);
    expect((w * zoom * h * zoom) / (width * height)).toBeGreaterThan(least);
  });

  it("gives an empty graph for no boxes", () => {
    expect(freshGraph([], [], {}, [])).toEqual({ nodes: [], edges: [] });
  });
});

describe("merge with a stored snapshot", () => {
  // Stored: b1 with w1 (two accounts) and w9 (deleted since, with its account), all moved by the user.
  const stored = {
    nodes: [
      {
        id: "box:b1",
        type: "box",
        position: { x: 10, y: 300 },
        className: "node-box",
        data: { kind: "box", box: box("b1", "Old"), label: "Old" },
      },
      {
        id: "wallet:w1",
        type: "wallet",
        position: { x: 400, y: 320 },
        className: "node-wallet",
        data: { kind: "wallet", wallet: wallet("w1", "b1", "Old w1"), label: "Old w1" },
        selected: true,
      },
      {
        id: "wallet:w9",
        type: "wallet",
        position: { x: 500, y: 500 },
        className: "node-wallet",
        data: { kind: "wallet", wallet: wallet("w9", "b1"), label: "W9" },
      },
      {
        id: "ta:A1",
        type: "tokenAccount",
        position: { x: 700, y: 700 },
        className: "node-token",
        data: {
          kind: "tokenAccount",
          account: account("A1", "pk-w1", { raw_balance: 5 }),
          walletId: "w1",
          walletTitle: "Saved title",
          boxId: "b1",
        },
      },
      {
        id: "ta:A9",
        type: "tokenAccount",
        position: { x: 800, y: 800 },
        className: "node-token",
        data: { kind: "tokenAccount", account: account("A9", "pk-w9"), walletId: "w9", walletTitle: "W9", boxId: "b1" },
      },
    ] as TopologyNode[],
    edges: [
      { id: "edge:box:b1->wallet:w1", source: "box:b1", target: "wallet:w1", type: "smoothstep", selected: true },
      { id: "edge:box:b1->wallet:w9", source: "box:b1", target: "wallet:w9", type: "default" },
      { id: "edge:wallet:w1->ta:A1", source: "wallet:w1", target: "ta:A1", type: "default" },
      { id: "edge:wallet:w9->ta:A9", source: "wallet:w9", target: "ta:A9", type: "default" },
    ],
  };
  const boxes = [box("b1", "Savings"), box("b2"), box("b3")];
  const wallets = [wallet("w1", "b1", "Main"), wallet("w2", "b1"), wallet("w3", "b2"), wallet("w4", "b2"), wallet("w5", "")];
  const accounts = { w1: [account("A1", "pk-w1"), account("A2", "pk-w1")], w3: [account("A3", "pk-w3")] };
  const merged = mergeSnapshot(stored, boxes, wallets, accounts, [USDC]);
  const at = pos(merged.nodes);

  it("drops what no longer exists, with its edges", () => {
    expect(merged.nodes.map((n) => n.id)).not.toContain("wallet:w9");
    expect(merged.nodes.map((n) => n.id)).not.toContain("ta:A9");
    expect(merged.edges.map((e) => e.id).filter((id) => id.includes("w9"))).toEqual([]);
  });

  it("keeps the user's places and renews box and wallet records", () => {
    expect(at["box:b1"]).toEqual({ x: 10, y: 300 });
    expect(at["wallet:w1"]).toEqual({ x: 400, y: 320 });
    expect(at["ta:A1"]).toEqual({ x: 700, y: 700 });
    const b1 = merged.nodes.find((n) => n.id === "box:b1")!;
    expect(b1.data).toMatchObject({ box: { title: "Savings" }, label: "Savings" });
    const w1 = merged.nodes.find((n) => n.id === "wallet:w1")!;
    expect(w1.data).toMatchObject({ label: "Main" });
    expect(w1.selected).toBe(true);
    // Kept account nodes keep their saved data until the balance refresh.
    const a1 = merged.nodes.find((n) => n.id === "ta:A1")!.data as TokenAccountData;
    expect(a1.account.raw_balance).toBe(5);
    expect(a1.walletTitle).toBe("Saved title");
  });

  it("places new boxes below the lowest kept box, 140 apart", () => {
    expect(at["box:b2"]).toEqual({ x: 0, y: 440 });
    expect(at["box:b3"]).toEqual({ x: 0, y: 580 });
  });

  it("places new wallets 240 right of their box, 90 below it per wallet already there, further down when taken", () => {
    // w1 is at the rule's place of w2 no more, but w1's new account A2 is: w2 goes one step further.
    expect(at["wallet:w2"]).toEqual({ x: 250, y: 300 + 180 + 90 });
    expect(at["wallet:w3"]).toEqual({ x: 240, y: 440 + 90 + 90 });
    expect(at["wallet:w4"]).toEqual({ x: 240, y: 800 });
    // no box node: placed as if its box sat at the origin
    expect(at["wallet:w5"]).toEqual({ x: 240, y: 90 });
  });

  it("places new accounts below their wallet at 80 + 80·i", () => {
    expect(at["ta:A2"]).toEqual({ x: 400, y: 320 + 160 });
    expect(at["ta:A3"]).toEqual({ x: 240, y: 620 + 80 });
  });

  it("puts no new node onto another, and every edge runs downwards", () => {
    expectTidy(merged, stored.nodes);
  });

  it("has every current edge once, all of type default", () => {
    expect(merged.edges.map((e) => e.id).sort()).toEqual([
      "edge:box:b1->wallet:w1",
      "edge:box:b1->wallet:w2",
      "edge:box:b2->wallet:w3",
      "edge:box:b2->wallet:w4",
      "edge:wallet:w1->ta:A1",
      "edge:wallet:w1->ta:A2",
      "edge:wallet:w3->ta:A3",
    ]);
    expect(merged.edges.every((e) => e.type === "default")).toBe(true);
  });

  it("leaves the stored snapshot untouched", () => {
    expect(stored.nodes[0].position).toEqual({ x: 10, y: 300 });
    expect(stored.edges[0].type).toBe("smoothstep");
  });

  it("starts new boxes at 0 when no box node was kept, even from an empty snapshot", () => {
    const out = mergeSnapshot({ nodes: [], edges: [] }, [box("b1"), box("b2")], [wallet("w1", "b2")], {}, []);
    expect(pos(out.nodes)).toEqual({ "box:b1": { x: 0, y: 0 }, "box:b2": { x: 0, y: 140 }, "wallet:w1": { x: 240, y: 230 } });
  });

  it("places new boxes and wallets clear of a laid-out graph", () => {
    // A laid-out graph stored as it was, then a box and wallets added to old and new boxes.
    const boxes = [box("b1"), box("b2")];
    const wallets = Array.from({ length: 6 }, (_, i) => wallet(`w${i}`, i < 3 ? "b1" : "b2"));
    const accounts = Object.fromEntries(
      wallets.map((w, i) => [w.id, Array.from({ length: i + 1 }, (_, k) => account(`A${i}-${k}`, w.public_key))]),
    );
    const stored = freshGraph(boxes, wallets, accounts, [USDC]);
    const more = [...wallets, wallet("n1", "b1"), wallet("n2", "b3"), wallet("n3", "b3")];
    const moreAccounts = {
      ...accounts,
      n1: [account("N1", "pk-n1")],
      n2: [account("N2", "pk-n2"), account("N3", "pk-n2")],
      w0: [...accounts.w0, account("N4", "pk-w0")],
    };
    const out = mergeSnapshot(stored, [...boxes, box("b3")], more, moreAccounts, [USDC]);
    expect(out.nodes).toHaveLength(stored.nodes.length + 8);
    expectTidy(out);
  });
});

describe("reading a stored value", () => {
  it.each([null, 5, "x", []])("%j has no snapshot", (v) => expect(readSnapshot(v)).toBeNull());
  it("skips malformed items and a malformed viewport", () => {
    const read = readSnapshot({
      nodes: [{ id: "box:b1", position: { x: 1, y: 2 }, data: {} }, { id: 3 }, { id: "x", position: { x: "a", y: 0 }, data: {} }],
      edges: [{ id: "e", source: "a", target: "b" }, { id: "f" }],
      viewport: { x: 1, y: 2 },
    })!;
    expect(read.nodes.map((n) => n.id)).toEqual(["box:b1"]);
    expect(read.edges.map((e) => e.id)).toEqual(["e"]);
    expect(read.viewport).toBeUndefined();
    expect(readSnapshot({ nodes: [], edges: [], viewport: { x: 1, y: 2, zoom: 1.5 } })!.viewport).toEqual({
      x: 1,
      y: 2,
      zoom: 1.5,
    });
  });
});

describe("balance refresh", () => {
  const { nodes } = freshGraph(
    [box("b1")],
    [wallet("w1", "b1")],
    { w1: [account("A1", "pk-w1"), account("A2", "pk-w1", { mint: "Unreg", token_symbol: "Unreg" })] },
    [USDC],
  );

  it("returns the very same list when nothing changed", () => {
    const fresh = [account("A1", "pk-w1"), account("A2", "pk-w1", { mint: "Unreg", token_symbol: "Unreg" })];
    expect(applyFreshAccounts(nodes, fresh, [USDC])).toBe(nodes);
  });

  it("renews only the changed node, matching trimmed addresses", () => {
    const fresh = [
      account(" A1 ", "pk-w1", { raw_balance: 2_000_000, balance: 99 }),
      account("A2", "pk-w1", { mint: "Unreg", token_symbol: "Unreg" }),
    ];
    const out = applyFreshAccounts(nodes, fresh, [USDC]);
    expect(out).not.toBe(nodes);
    const changed = out.filter((n, i) => n !== nodes[i]).map((n) => n.id);
    expect(changed).toEqual(["ta:A1"]);
    const a1 = out.find((n) => n.id === "ta:A1")!.data as TokenAccountData;
    expect(a1.account.raw_balance).toBe(2_000_000);
    expect(a1.account.balance).toBe(1);
  });

  it("keeps the old mint record when the fresh mint is not registered", () => {
    const fresh = [account("A1", "pk-w1", { mint: "Gone", token_symbol: "Gone" })];
    const a1 = applyFreshAccounts(nodes, fresh, [USDC]).find((n) => n.id === "ta:A1")!.data as TokenAccountData;
    expect(a1.account.mint).toBe("Gone");
    expect(a1.mint).toEqual(USDC);
  });
});

describe("token label", () => {
  it.each([
    ["USDC", "MintUSDC", "USDC"],
    [" USDC ", "MintUSDC", "USDC"],
    ["ABCDEFGHIJKL", "M", "ABCDEFGHIJKL"],
    ["ABCDEFGHIJKLM", "M", "ABCD…JKLM"],
    ["Mint12345", "Mint12345", "Mint12345"],
    ["EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "EPjF…Dt1v"],
    ["", "Mint123456", "Mint…3456"],
    ["  ", "  ", "????"],
    [null, null, "????"],
  ])("%j with mint %j shows %j", (symbol, mint, label) => expect(tokenLabel(symbol, mint)).toBe(label));
});

describe("node links", () => {
  it("encode titles and account parts", () => {
    expect(boxLink(box("b1", "A&B #1?"))).toBe("/boxes/b1/wallets?title=A%26B%20%231%3F");
    expect(walletLink(wallet("w1", "b1"))).toBe("/boxes/b1/wallets?title=B1&walletId=w1");
    const data: TokenAccountData = {
      kind: "tokenAccount",
      account: account("A/1", "o"),
      walletId: "w1",
      walletTitle: "My w",
      boxId: "b1",
    };
    expect(accountLink(data)).toBe("/boxes/b1/wallets/w1/accounts?accountAddress=A%2F1&title=My%20w");
    expect(accountLink({ ...data, walletTitle: "" })).toBe("/boxes/b1/wallets/w1/accounts?accountAddress=A%2F1");
  });

  it("encode the ids of boxes and wallets too", () => {
    expect(boxLink(box("b/1?", "T"))).toBe("/boxes/b%2F1%3F/wallets?title=T");
    expect(walletLink(wallet("w&1", "b#1"))).toBe("/boxes/b%231/wallets?title=B%231&walletId=w%261");
  });
});
