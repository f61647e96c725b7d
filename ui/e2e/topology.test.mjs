import { test } from "node:test";
import { assert, eventually, openApp, useBrowser, STORED_DB } from "./harness.mjs";

useBrowser();

const BOXES = [
  { id: "b1", title: "Savings", description: "" },
  { id: "b2", title: "Trading & co", description: "" },
];
const WALLETS = [
  { id: "w1", box_id: "b1", box_title: "Savings", title: "Main", public_key: "PkMain", key_scheme: "solana_ed25519" },
  { id: "w2", box_id: "b2", box_title: "Trading & co", title: "Hot", public_key: "PkHot", key_scheme: "solana_ed25519" },
];
const MINTS = [{ id: "m1", symbol: "USDC", address: "MintUSDC", decimals: 6, supply: 1000 }];
const acct = (address, owner, over = {}) => ({
  owner,
  address,
  mint: "MintUSDC",
  token_symbol: "USDC",
  balance: 1.5,
  raw_balance: 1_500_000,
  decimals: 6,
  is_frozen: false,
  program: "classic",
  ...over,
});
const ACCOUNTS = {
  w1: [
    acct("Acc1", "PkMain"),
    acct("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "PkMain", {
      mint: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
      token_symbol: "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
    }),
  ],
  w2: [acct("Acc3", "PkHot", { raw_balance: 2_500_000_000_000 })],
};
const accountsHandler = (accounts = ACCOUNTS) => ({
  byArg: {
    key: "walletId",
    values: Object.fromEntries(Object.entries(accounts).map(([k, v]) => [k, { value: v }])),
    fallback: [],
  },
});

function handlers(over = {}) {
  return {
    load_topology_config: { value: null },
    wallet_box_list: { value: BOXES },
    wallet_list_with_box: { value: WALLETS },
    mints_load_with_supply: { value: MINTS },
    get_accounts: accountsHandler(),
    ...over,
  };
}

async function topology(t, over = {}, options = {}) {
  const app = await openApp(t, { store: STORED_DB, path: "/topology", handlers: handlers(over), ...options });
  await app.signIn();
  await app.page.getByTestId("topology-canvas").waitFor();
  return app;
}

const saves = async (app) => (await app.calls("save_topology_config")).map((c) => c.args.topology);
const lastSave = async (app) => (await saves(app)).at(-1);
const positionsOf = (snapshot) => Object.fromEntries(snapshot.nodes.map((n) => [n.id, n.position]));
// The view writes its transforms with three decimals.
const near = (a, b) => Math.abs(a.x - b.x) < 0.01 && Math.abs(a.y - b.y) < 0.01;

/** Node positions as drawn, from the view's transforms. */
const drawn = (app) =>
  app.page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll(".react-flow__node")].map((el) => {
        const m = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(el.style.transform);
        return [el.dataset.id, { x: Number(m[1]), y: Number(m[2]) }];
      }),
    ),
  );

test("without a snapshot the graph is laid out in ranks and stored, with the attribution hidden", async (t) => {
  const app = await topology(t);
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  const first = (await saves(app))[0];
  const y = (id) => positionsOf(first)[id].y;
  assert.deepEqual(["box:b1", "box:b2"].map(y), [0, 0]);
  assert.deepEqual(["wallet:w1", "wallet:w2"].map(y), [90, 90]);
  assert.deepEqual(["ta:Acc1", "ta:EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "ta:Acc3"].map(y), [180, 180, 180]);
  assert.equal(first.edgeType, "default");
  assert.deepEqual(first.mints, MINTS);
  assert.equal(first.edges.length, 5);
  assert.ok(first.edges.every((e) => e.type === "default"));
  assert.deepEqual(
    (await app.calls("get_accounts")).map((c) => c.args).sort((a, b) => a.walletId.localeCompare(b.walletId)),
    [
      { walletId: "w1", filter: "all" },
      { walletId: "w2", filter: "all" },
    ],
  );

  await app.page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  assert.equal(await app.page.locator(".react-flow__attribution").count(), 0);
  assert.equal(await app.page.locator(".react-flow__minimap").count(), 1);
  assert.equal(await app.page.locator(".react-flow__controls button").count(), 4);
  const token = (id) => app.page.locator(`.react-flow__node[data-id="${id}"] .token-node`).innerText();
  assert.equal((await token("ta:Acc3")).trim(), "USDC 2,500,000");
  assert.equal((await token("ta:EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v")).trim(), "EPjF…Dt1v 1.5");
  await new Promise((r) => setTimeout(r, 300));
  await app.shot("topology");

  // The node links navigate inside the interface.
  await app.page.locator('.react-flow__node[data-id="ta:Acc1"]').getByRole("button", { name: "Open accounts list" }).click();
  await eventually(
    async () => (await app.location()) === "/boxes/b1/wallets/w1/accounts?accountAddress=Acc1&title=Main",
    "account link",
  );
  await app.navigate("/topology");
  await app.page.locator('.react-flow__node[data-id="box:b2"] button').waitFor();
  await app.page.locator('.react-flow__node[data-id="box:b2"] button').click();
  await eventually(async () => (await app.location()) === "/boxes/b2/wallets?title=Trading%20%26%20co", "box link");
});

test("a node with a single child shares its centre line with it", async (t) => {
  const app = await topology(t);
  await app.page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  const centre = (id) =>
    app.page.locator(`.react-flow__node[data-id="${id}"]`).evaluate((el) => {
      const r = el.getBoundingClientRect();
      return (r.left + r.right) / 2;
    });
  // Box b2 holds only wallet w2, which holds only Acc3.
  const [box, wallet, token] = [await centre("box:b2"), await centre("wallet:w2"), await centre("ta:Acc3")];
  assert.ok(Math.abs(box - wallet) < 1, `box ${box}, wallet ${wallet}`);
  assert.ok(Math.abs(wallet - token) < 1, `wallet ${wallet}, token ${token}`);
});

test("every node has a connection point at its top and bottom, each edge runs between them, and a press on one drags its node", async (t) => {
  const app = await topology(t);
  const { page } = app;
  await page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  // A straight edge's path has no width, which the locator counts as hidden.
  await page.locator('.react-flow__edge[data-id="edge:wallet:w2->ta:Acc3"] path').first().waitFor({ state: "attached" });
  const ends = await page.evaluate(() => {
    const box = (el) => {
      const r = el.getBoundingClientRect();
      return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
    };
    const points = (id) => {
      const node = document.querySelector(`.react-flow__node[data-id="${id}"]`);
      return {
        top: node.querySelectorAll(".react-flow__handle-top.target"),
        bottom: node.querySelectorAll(".react-flow__handle-bottom.source"),
      };
    };
    const counts = [...document.querySelectorAll(".react-flow__node")].map((n) => {
      const p = points(n.dataset.id);
      return [n.dataset.id, p.top.length, p.bottom.length];
    });
    const edge = (id) => {
      const path = document.querySelector(`.react-flow__edge[data-id="${id}"] path.react-flow__edge-path`);
      const m = path.getScreenCTM();
      const at = (len) => new DOMPoint(path.getPointAtLength(len).x, path.getPointAtLength(len).y).matrixTransform(m);
      return { start: at(0), end: at(path.getTotalLength()) };
    };
    const e = edge("edge:wallet:w2->ta:Acc3");
    return {
      counts,
      start: { x: e.start.x, y: e.start.y },
      end: { x: e.end.x, y: e.end.y },
      source: box(points("wallet:w2").bottom[0]),
      target: box(points("ta:Acc3").top[0]),
    };
  });
  for (const [id, top, bottom] of ends.counts) assert.deepEqual([id, top, bottom], [id, 1, 1]);
  // The view starts an edge on its point's outer side: inside the point's box, give or take a pixel.
  const close = (p, b) => p.x >= b.left - 1 && p.x <= b.right + 1 && p.y >= b.top - 1 && p.y <= b.bottom + 1;
  assert.ok(
    close(ends.start, ends.source),
    `edge starts at ${JSON.stringify(ends.start)}, point at ${JSON.stringify(ends.source)}`,
  );
  assert.ok(close(ends.end, ends.target), `edge ends at ${JSON.stringify(ends.end)}, point at ${JSON.stringify(ends.target)}`);

  // Nothing connects from a point: pressing one and moving drags the node, and no edge is added.
  const before = (await drawn(app))["ta:Acc3"];
  const point = await page.locator('.react-flow__node[data-id="ta:Acc3"] .react-flow__handle-bottom').boundingBox();
  await page.mouse.move(point.x + point.width / 2, point.y + point.height / 2);
  await page.mouse.down();
  await page.mouse.move(point.x + 60, point.y + 40, { steps: 5 });
  await page.mouse.up();
  await eventually(async () => {
    const after = (await drawn(app))["ta:Acc3"];
    assert.ok(
      after.x > before.x + 20 && after.y > before.y + 10,
      `node at ${JSON.stringify(after)}, was ${JSON.stringify(before)}`,
    );
    return true;
  }, "the node dragged");
  assert.equal(await page.locator(".react-flow__edge").count(), 5);
  assert.equal(await page.locator(".react-flow__connection").count(), 0);
});

/** Where each stored node is on screen: its stored place and size through the view's transform. */
const onScreen = (app) =>
  app.page.evaluate(() => {
    const saved = window.__fake.calls.filter((c) => c.cmd === "save_topology_config").at(-1).args.topology;
    const m = /translate\(([-\d.]+)px, ?([-\d.]+)px\) scale\(([-\d.]+)\)/.exec(
      document.querySelector(".react-flow__viewport").style.transform,
    );
    const [tx, ty, z] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const flow = document.querySelector(".react-flow").getBoundingClientRect();
    return Object.fromEntries(
      saved.nodes.map((n) => {
        const left = flow.left + tx + n.position.x * z;
        const top = flow.top + ty + n.position.y * z;
        const right = left + (n.measured?.width ?? n.initialWidth) * z;
        const bottom = top + (n.measured?.height ?? n.initialHeight) * z;
        return [n.id, { left, top, right, bottom, x: (left + right) / 2, y: (top + bottom) / 2, zoom: z }];
      }),
    );
  });

/** The far canvas's opacity at a screen point: 255 on a drawn node, 0 where nothing is drawn. */
const inked = (page, x, y) =>
  page.evaluate(
    ([x, y]) => {
      const c = document.querySelector(".topology-far-canvas");
      const r = c.getBoundingClientRect();
      const k = c.width / r.width;
      return c.getContext("2d").getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1).data[3];
    },
    [x, y],
  );

const transformOf = (page) => page.locator(".react-flow__viewport").evaluate((el) => el.style.transform);

/** Wheels out at the pane's middle until the graph is drawn on the canvas. */
async function zoomOutToCanvas(page) {
  const pane = await page.locator(".react-flow__pane").boundingBox();
  await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
  for (let i = 0; i < 30 && (await page.locator(".topology-far-canvas[data-drawn]").count()) === 0; i++) {
    await page.mouse.wheel(0, 100);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  }
  await page.locator(".topology-far-canvas[data-drawn]").waitFor({ state: "attached" });
}

test("zoomed far out, the graph is one drawing with no node elements, and the nodes come back when zoomed in", async (t) => {
  const app = await topology(t);
  const { page } = app;
  await page.locator('.react-flow__node[data-id="wallet:w1"]').getByText("Main").waitFor();
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  await zoomOutToCanvas(page);
  assert.equal(await page.locator(".topology-far-canvas").getAttribute("data-drawn"), "7");
  await eventually(async () => (await page.locator(".react-flow__node, .react-flow__edge").count()) === 0, "no node elements");
  // Each node is drawn where the view places it; the gaps between them stay empty.
  const at = await onScreen(app);
  for (const [id, b] of Object.entries(at)) assert.equal(await inked(page, b.x, b.y), 255, id);
  const [w1, w2] = [at["wallet:w1"], at["wallet:w2"]];
  assert.equal(await inked(page, (w1.right + w2.left) / 2, w1.y), 0, "between two wallets");
  // The minimap is drawn too.
  assert.ok(
    await page.locator(".react-flow__minimap canvas").evaluate((c) =>
      c
        .getContext("2d")
        .getImageData(0, 0, c.width, c.height)
        .data.some((v, i) => i % 4 === 3 && v > 0),
    ),
  );
  await app.shot("topology-far");

  const pane = await page.locator(".react-flow__pane").boundingBox();
  await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
  for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -400);
  await page.locator('.react-flow__node[data-id="wallet:w1"]').getByText("Main").waitFor();
  // The view takes the nodes over a few a frame; then the drawing is gone.
  await eventually(async () => (await page.locator(".topology-far-canvas[data-drawn]").count()) === 0, "drawing gone");
  assert.equal(await page.locator(".react-flow__node").count(), 7);
});

test("zoomed far out, a drawn node drags without panning, and a Shift rectangle selects what Backspace removes", async (t) => {
  const app = await topology(t);
  const { page } = app;
  await page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  await zoomOutToCanvas(page);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 400)));

  // A press on a drawn wallet drags it; the view does not pan.
  const view = await transformOf(page);
  const before = await onScreen(app);
  const w1 = before["wallet:w1"];
  const from = positionsOf(await lastSave(app))["wallet:w1"];
  await page.mouse.move(w1.x, w1.y);
  await page.mouse.down();
  await page.mouse.move(w1.x + 60, w1.y + 40, { steps: 5 });
  await page.mouse.up();
  await eventually(async () => {
    const to = positionsOf(await lastSave(app))["wallet:w1"];
    assert.ok(
      Math.abs(to.x - from.x - 60 / w1.zoom) < 1 && Math.abs(to.y - from.y - 40 / w1.zoom) < 1,
      JSON.stringify({ from, to }),
    );
    return true;
  }, "the wallet moved and was stored");
  assert.equal(await transformOf(page), view);
  assert.equal(await page.locator(".react-flow__node").count(), 0);
  const dragged = (await lastSave(app)).nodes.find((n) => n.id === "wallet:w1");
  assert.equal(dragged.selected, true);
  assert.equal(dragged.dragging, false);

  // Shift and a rectangle around wallet w2 and its account select them (and only what lies wholly inside).
  const at = await onScreen(app);
  const [w2, acc3] = [at["wallet:w2"], at["ta:Acc3"]];
  const rect = {
    left: Math.min(w2.left, acc3.left) - 6,
    top: w2.top - 6,
    right: Math.max(w2.right, acc3.right) + 6,
    bottom: acc3.bottom + 6,
  };
  const wanted = Object.entries(at)
    .filter(([, b]) => b.left >= rect.left && b.right <= rect.right && b.top >= rect.top && b.bottom <= rect.bottom)
    .map(([id]) => id)
    .sort();
  assert.ok(wanted.includes("wallet:w2") && wanted.includes("ta:Acc3") && !wanted.includes("wallet:w1"), wanted.join());
  await page.keyboard.down("Shift");
  await page.mouse.move(rect.left, rect.top);
  await page.mouse.down();
  await page.mouse.move(rect.right, rect.bottom, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  await eventually(async () => {
    const chosen = (await lastSave(app)).nodes
      .filter((n) => n.selected)
      .map((n) => n.id)
      .sort();
    assert.deepEqual(chosen, wanted);
    return true;
  }, "the rectangle's nodes selected");

  await page.keyboard.press("Backspace");
  await eventually(async () => {
    const stored = await lastSave(app);
    assert.deepEqual(
      stored.nodes.map((n) => n.id).filter((id) => wanted.includes(id)),
      [],
    );
    assert.ok(stored.nodes.some((n) => n.id === "wallet:w1"));
    assert.deepEqual(
      stored.edges.filter((e) => wanted.includes(e.source) || wanted.includes(e.target)),
      [],
    );
    return true;
  }, "removed with their edges");
  assert.equal(await page.locator(".topology-far-canvas").getAttribute("data-drawn"), String(7 - wanted.length));
});

/** The far canvas's colour at a screen point, as [r, g, b, a]. */
const colourAt = (page, x, y) =>
  page.evaluate(
    ([x, y]) => {
      const c = document.querySelector(".topology-far-canvas");
      const r = c.getBoundingClientRect();
      const k = c.width / r.width;
      return [...c.getContext("2d").getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1).data];
    },
    [x, y],
  );
// The selection ring's colour (the palette's blue of shade 6).
const RING = [0x22, 0x8b, 0xe6, 255];

test("zoomed far out, a selected node is drawn with its ring, from a press and from a Shift rectangle", async (t) => {
  const app = await topology(t);
  const { page } = app;
  await page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  await zoomOutToCanvas(page);
  const at = await onScreen(app);
  // Just outside a node's left side: the ring when it is selected, else no ring.
  const ringed = async (id) => JSON.stringify(await colourAt(page, at[id].left - 1.5, at[id].y)) === JSON.stringify(RING);
  for (const id of Object.keys(at)) assert.equal(await ringed(id), false, id);

  const w1 = at["wallet:w1"];
  await page.mouse.click(w1.x, w1.y);
  await eventually(async () => await ringed("wallet:w1"), "the pressed wallet ringed");
  for (const id of Object.keys(at)) if (id !== "wallet:w1") assert.equal(await ringed(id), false, id);

  // A Shift rectangle around w2 and its account: they are ringed, and w1 no longer.
  const [w2, acc3] = [at["wallet:w2"], at["ta:Acc3"]];
  const rect = {
    left: Math.min(w2.left, acc3.left) - 6,
    top: w2.top - 6,
    right: Math.max(w2.right, acc3.right) + 6,
    bottom: acc3.bottom + 6,
  };
  await page.keyboard.down("Shift");
  await page.mouse.move(rect.left, rect.top);
  await page.mouse.down();
  await page.mouse.move(rect.right, rect.bottom, { steps: 6 });
  await page.mouse.up();
  await page.keyboard.up("Shift");
  await eventually(async () => (await ringed("wallet:w2")) && (await ringed("ta:Acc3")), "the rectangle's nodes ringed");
  assert.equal(await ringed("wallet:w1"), false);
  await app.shot("topology-far-selected");

  // Zoomed in, the node view shows the same selection.
  const pane = await page.locator(".react-flow__pane").boundingBox();
  await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
  for (let i = 0; i < 4; i++) await page.mouse.wheel(0, -400);
  await page.locator('.react-flow__node[data-id="wallet:w2"]').getByText("Hot").waitFor();
  const shadow = await page.locator('.react-flow__node[data-id="wallet:w2"]').evaluate((el) => getComputedStyle(el).boxShadow);
  assert.match(shadow, /rgb\(34, 139, 230\)/);
  assert.equal(
    await page.locator('.react-flow__node[data-id="wallet:w1"]').evaluate((el) => getComputedStyle(el).boxShadow),
    "none",
  );
});

test("zooming in from the drawing, the view takes the nodes in sight a few a frame, the drawing standing in", async (t) => {
  const app = await topology(t, holdings(300), { viewport: { width: 800, height: 600 } });
  const { page } = app;
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  await zoomOutToCanvas(page);
  await eventually(async () => (await page.locator(".react-flow__node").count()) === 0, "no node elements");
  // Node elements counted on every frame from here.
  await page.evaluate(() => {
    const counts = (window.__counts = []);
    const frame = () => {
      counts.push([
        document.querySelectorAll(".react-flow__node").length,
        !!document.querySelector(".topology-far-canvas[data-drawn]"),
      ]);
      if (counts.length < 600) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  const pane = await page.locator(".react-flow__pane").boundingBox();
  await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
  for (let i = 0; i < 20 && (await page.locator(".react-flow__node").count()) === 0; i++) await page.mouse.wheel(0, -100);
  await eventually(async () => (await page.locator(".topology-far-canvas[data-drawn]").count()) === 0, "drawing gone");
  const counts = await page.evaluate(() => window.__counts);
  const seen = counts.map(([n]) => n);
  const steps = seen
    .slice(1)
    .map((n, i) => n - seen[i])
    .filter((d) => d > 0);
  const total = seen.at(-1);
  assert.ok(total > 32, `${total} nodes in sight`);
  // One batch a frame; a frame's count may fall on either side of it.
  assert.ok(Math.max(...steps) <= 32, `steps ${steps}`);
  assert.ok(steps.length >= 3, `steps ${steps}`);
  // Until the last batch the drawing is there.
  for (const [n, drawn] of counts) if (n > 0 && n < total) assert.ok(drawn, `${n} of ${total} nodes without the drawing`);
});

test("with no boxes the page stores an empty graph", async (t) => {
  const app = await topology(t, { wallet_box_list: { value: [] }, wallet_list_with_box: { value: [] } });
  await eventually(async () => (await saves(app)).length > 0, "a save");
  const s = await lastSave(app);
  assert.deepEqual([s.nodes, s.edges], [[], []]);
  assert.equal((await app.calls("get_accounts")).length, 0);
});

test("a stored snapshot keeps its places, the view, and places a new wallet below its box by the rule", async (t) => {
  const stored = {
    nodes: [
      {
        id: "box:b1",
        type: "box",
        position: { x: 100, y: 50 },
        className: "node-box",
        data: { kind: "box", box: BOXES[0], label: "Savings" },
      },
      {
        id: "box:b2",
        type: "box",
        position: { x: 100, y: 400 },
        className: "node-box",
        data: { kind: "box", box: BOXES[1], label: "Trading & co" },
      },
      {
        id: "wallet:w1",
        type: "wallet",
        position: { x: 420, y: 60 },
        className: "node-wallet",
        data: { kind: "wallet", wallet: WALLETS[0], label: "Main" },
      },
    ],
    edges: [{ id: "edge:box:b1->wallet:w1", source: "box:b1", target: "wallet:w1", type: "default" }],
    mints: [],
    edgeType: "default",
    viewport: { x: 40, y: 30, zoom: 0.75 },
  };
  const app = await topology(t, { load_topology_config: { value: stored } });
  await eventually(async () => (await saves(app)).length > 0, "a save");
  const at = positionsOf(await lastSave(app));
  assert.deepEqual(at["box:b1"], { x: 100, y: 50 });
  assert.deepEqual(at["wallet:w1"], { x: 420, y: 60 });
  assert.deepEqual(at["wallet:w2"], { x: 340, y: 490 });
  assert.deepEqual(at["ta:Acc1"], { x: 420, y: 140 });
  assert.deepEqual(at["ta:Acc3"], { x: 340, y: 570 });
  assert.deepEqual((await lastSave(app)).viewport, stored.viewport);
  await eventually(async () => (await drawn(app))["wallet:w2"]?.y === 490, "drawn at the stored places");
  const transform = await app.page.locator(".react-flow__viewport").evaluate((el) => el.style.transform);
  assert.equal(transform, "translate(40px, 30px) scale(0.75)");
});

test("balance events: only done counts, a burst is one refresh, and an unchanged answer saves nothing", async (t) => {
  const app = await topology(t);
  await app.page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  await eventually(async () => (await saves(app)).length > 0, "first save");
  const rounds = async () => (await app.calls("get_accounts")).length;
  const before = await rounds();
  await app.page.evaluate(() => {
    for (const e of ["account-transfer-progress", "mint-create-progress", "mint-more-progress"])
      window.__HALVEK__.dispatch(e, "starting");
  });
  await app.page.evaluate(() => {
    window.__HALVEK__.dispatch("account-transfer-progress", "done");
    window.__HALVEK__.dispatch("mint-create-progress", "done");
    window.__HALVEK__.dispatch("mint-more-progress", "done");
  });
  await eventually(async () => (await rounds()) === before + 2, "one round for both wallets");
  const savesBefore = (await saves(app)).length;
  // Let a second timer have its chance; nothing may follow.
  await app.page.evaluate(() => new Promise((r) => setTimeout(r, 600)));
  assert.equal(await rounds(), before + 2);
  assert.equal((await saves(app)).length, savesBefore);

  // A changed balance is drawn and saved.
  await app.set("get_accounts", accountsHandler({ ...ACCOUNTS, w2: [acct("Acc3", "PkHot", { raw_balance: 7_000_000 })] }));
  await app.emitEvent("account-transfer-progress", "done");
  const token = app.page.locator('.react-flow__node[data-id="ta:Acc3"] .token-node');
  await eventually(async () => (await token.innerText()).trim() === "USDC 7", "new balance drawn");
  await eventually(async () => {
    const node = (await lastSave(app)).nodes.find((n) => n.id === "ta:Acc3");
    return node.data.account.raw_balance === 7_000_000;
  }, "new balance saved");
});

test("dragging saves one at a time, and the last stored snapshot is the final layout, which a reload restores", async (t) => {
  const app = await topology(t, {}, {});
  const node = app.page.locator('.react-flow__node[data-id="wallet:w1"]');
  await node.waitFor();
  await eventually(async () => (await saves(app)).length > 0, "first save");
  await app.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  // From here every save waits until the test lets it through.
  await app.defer("save_topology_config", 100000);
  const pending = () => app.page.evaluate(() => window.__fake.pendingCount("save_topology_config"));

  const box = await node.boundingBox();
  await app.page.mouse.move(box.x + 20, box.y + box.height / 2);
  await app.page.mouse.down();
  let maxPending = 0;
  for (let i = 1; i <= 20; i++) {
    await app.page.mouse.move(box.x + 20 + i * 9, box.y + box.height / 2 + i * 7);
    const n = await pending();
    maxPending = Math.max(maxPending, n);
    if (n > 0 && i % 4 === 0) await app.resolve("save_topology_config");
  }
  await app.page.mouse.up();
  // Let every save through until the page has nothing more to send.
  for (;;) {
    const n = await pending();
    maxPending = Math.max(maxPending, n);
    if (n > 0) {
      await app.resolve("save_topology_config");
      continue;
    }
    // The page stores its last state within a second of the last change.
    await app.page.evaluate(() => new Promise((r) => setTimeout(r, 1000)));
    if ((await pending()) === 0) break;
  }
  assert.equal(maxPending, 1, "at most one save in flight");
  const final = await drawn(app);
  const stored = await lastSave(app);
  const savedAt = positionsOf(stored)["wallet:w1"];
  assert.ok(near(savedAt, final["wallet:w1"]), `stored ${JSON.stringify(savedAt)}, drawn ${JSON.stringify(final["wallet:w1"])}`);
  assert.notDeepEqual(final["wallet:w1"], { x: 0, y: 90 });
  const total = (await saves(app)).length;
  assert.ok(total < 25, `saves coalesced (${total})`);

  // A new run of the interface reads that snapshot back.
  const again = await topology(t, { load_topology_config: { value: stored } });
  await again.page.locator('.react-flow__node[data-id="wallet:w1"]').waitFor();
  await eventually(
    async () => JSON.stringify((await drawn(again))["wallet:w1"]) === JSON.stringify(final["wallet:w1"]),
    "restored place",
  );
  assert.deepEqual(await drawn(again), final);
});

test("a failed first load shows an empty canvas, stores nothing and follows no event", async (t) => {
  const app = await topology(t, { wallet_box_list: { error: "This App hasn't been unsealed yet. ??????" } });
  await app.page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.equal(await app.page.locator(".react-flow__node").count(), 0);
  assert.equal((await saves(app)).length, 0);
  assert.equal(await app.page.evaluate(() => window.__fake.listenerCount("account-transfer-progress")), 0);
  // The title bar's refresh on this route sends "all", which reloads the page.
  await app.set("wallet_box_list", { value: BOXES });
  await app.page.getByRole("button", { name: "Refresh current view" }).click();
  await app.page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  await eventually(async () => (await saves(app)).length > 0, "saved after the reload");
  await eventually(
    async () => (await app.page.evaluate(() => window.__fake.listenerCount("account-transfer-progress"))) === 1,
    "listening",
  );
});

// 4 boxes, 20 wallets and 137 token accounts, one wallet holding 31.
function realistic() {
  const boxes = [0, 1, 2, 3].map((i) => ({ id: `rb${i}`, title: `Box ${i}`, description: "" }));
  const wallets = Array.from({ length: 20 }, (_, i) => ({
    id: `rw${i}`,
    box_id: `rb${i % 4}`,
    box_title: `Box ${i % 4}`,
    title: `Wallet ${i}`,
    public_key: `PkR${i}`,
    key_scheme: "solana_ed25519",
  }));
  const accounts = Object.fromEntries(
    wallets.map((w, i) => [
      w.id,
      Array.from({ length: i === 0 ? 31 : i < 18 ? 6 : 2 }, (_, k) => acct(`R${i}x${k}`, w.public_key)),
    ]),
  );
  return { wallet_box_list: { value: boxes }, wallet_list_with_box: { value: wallets }, get_accounts: accountsHandler(accounts) };
}

for (const viewport of [
  { width: 2048, height: 1080 },
  { width: 800, height: 600 },
]) {
  test(`${viewport.width} x ${viewport.height}: the whole graph and every control in the window, no page scrolling, and Fit View fits`, async (t) => {
    const app = await topology(t, realistic(), { viewport });
    await eventually(async () => (await saves(app)).length > 0, "a first save");
    const page = app.page;
    // Nothing to scroll: the content area holds the canvas whole.
    const content = await page
      .getByTestId("content")
      .evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, w: el.scrollWidth, cw: el.clientWidth }));
    assert.ok(content.scroll <= content.client && content.w <= content.cw, JSON.stringify(content));
    const inWindow = async (selector) => {
      const boxes = await page.locator(selector).evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()));
      assert.ok(boxes.length > 0, selector);
      for (const b of boxes)
        assert.ok(
          b.left >= 0 && b.top >= 0 && b.right <= innerWidth(viewport) && b.bottom <= viewport.height,
          `${selector} ${JSON.stringify(b)}`,
        );
    };
    const innerWidth = (v) => v.width;
    await inWindow(".react-flow__minimap");
    await inWindow(".react-flow__controls button");
    // Drawn as elements or, zoomed out, on the canvas: each node where the view places it.
    const allInCanvas = async () => {
      const canvas = await page.getByTestId("topology-canvas").evaluate((el) => el.getBoundingClientRect().toJSON());
      const nodes = Object.values(await onScreen(app));
      return (
        nodes.length === 4 + 20 + 137 &&
        nodes.every(
          (b) =>
            b.left >= canvas.left - 1 && b.right <= canvas.right + 1 && b.top >= canvas.top - 1 && b.bottom <= canvas.bottom + 1,
        )
      );
    };
    // The first view reads (below), so a graph this large is shown whole by Fit View.
    await page.locator(".react-flow__controls-fitview").click();
    await eventually(allInCanvas, "Fit View shows every node");
    const at = await onScreen(app);
    if ((await page.locator(".topology-far-canvas[data-drawn]").count()) > 0)
      for (const id of ["box:rb0", "wallet:rw19", "ta:R0x30"]) assert.equal(await inked(page, at[id].x, at[id].y), 255, id);
    else await page.locator('.react-flow__node[data-id="ta:R0x30"]').waitFor();
    await app.shot(`topology-${viewport.width}`);
    // Zoomed in far, then fitted again.
    await page.locator(".react-flow__controls-zoomin").click();
    await page.locator(".react-flow__controls-zoomin").click();
    await page.locator(".react-flow__controls-zoomin").click();
    await eventually(async () => !(await allInCanvas()), "zoomed in");
    await page.locator(".react-flow__controls-fitview").click();
    await eventually(allInCanvas, "Fit View shows every node");
  });
}

// A box per five wallets, three token accounts each.
function holdings(count) {
  const boxes = Array.from({ length: Math.max(1, Math.round(count / 5)) }, (_, i) => ({
    id: `hb${i}`,
    title: `Box ${i + 1}`,
    description: "",
  }));
  const wallets = Array.from({ length: count }, (_, i) => ({
    id: `hw${i}`,
    box_id: boxes[i % boxes.length].id,
    box_title: boxes[i % boxes.length].title,
    title: `Wallet ${i + 1}`,
    public_key: `PkH${i}`,
    key_scheme: "solana_ed25519",
  }));
  const accounts = Object.fromEntries(wallets.map((w, i) => [w.id, [0, 1, 2].map((k) => acct(`H${i}x${k}`, w.public_key))]));
  return { wallet_box_list: { value: boxes }, wallet_list_with_box: { value: wallets }, get_accounts: accountsHandler(accounts) };
}

const zoomOf = async (page) => Number(/scale\(([-\d.e]+)\)/.exec(await transformOf(page))[1]);

/** The drawn edges that pass through a node element they do not join, sampled every 3 px. */
const edgesThroughNodes = (page) =>
  page.evaluate(() => {
    const boxes = [...document.querySelectorAll(".react-flow__node")].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: el.dataset.id, left: r.left + 1, right: r.right - 1, top: r.top + 1, bottom: r.bottom - 1 };
    });
    const out = [];
    let edges = 0;
    for (const g of document.querySelectorAll(".topology-edges g[data-id]")) {
      const [source, target] = g.dataset.id.slice("edge:".length).split("->");
      const path = g.querySelector("path.react-flow__edge-path");
      const m = path.getScreenCTM();
      const length = path.getTotalLength();
      const zoom = m.a;
      edges++;
      for (let at = 0; at <= length; at += 3 / zoom) {
        const p = path.getPointAtLength(at);
        const q = new DOMPoint(p.x, p.y).matrixTransform(m);
        const hit = boxes.find(
          (b) => b.id !== source && b.id !== target && q.x > b.left && q.x < b.right && q.y > b.top && q.y < b.bottom,
        );
        if (hit) {
          out.push(`${g.dataset.id} through ${hit.id}`);
          break;
        }
      }
    }
    return { edges, nodes: boxes.length, through: out };
  });

/** How many pixels of a canvas within a screen rectangle are dark, as text is and no box or edge. */
const darkPixels = (page, selector, rect) =>
  page.evaluate(
    ([selector, rect]) => {
      const c = document.querySelector(selector);
      const r = c.getBoundingClientRect();
      const k = c.width / r.width;
      const x0 = Math.max(0, Math.floor((rect.left - r.left) * k));
      const y0 = Math.max(0, Math.floor((rect.top - r.top) * k));
      const x1 = Math.min(c.width, Math.ceil((rect.right - r.left) * k));
      const y1 = Math.min(c.height, Math.ceil((rect.bottom - r.top) * k));
      if (x1 <= x0 || y1 <= y0) return 0;
      const data = c.getContext("2d").getImageData(x0, y0, x1 - x0, y1 - y0).data;
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 200 && Math.max(data[i], data[i + 1], data[i + 2]) < 90) n++;
      return n;
    },
    [selector, rect],
  );

for (const viewport of [
  { width: 800, height: 600 },
  { width: 1280, height: 720 },
  { width: 2048, height: 1080 },
])
  for (const count of [10, 300])
    test(`${viewport.width} x ${viewport.height}, ${count} wallets: the first view reads, no edge crosses a node, the minimap names the boxes`, async (t) => {
      const app = await topology(t, holdings(count), { viewport });
      const { page } = app;
      await eventually(async () => (await saves(app)).length > 0, "a first save");
      await page.locator('.react-flow__node[data-id="box:hb0"]').getByText("Box 1").waitFor();
      // Names and balances at 9 px or more, the first box in sight.
      const zoom = await zoomOf(page);
      const canvas = await page.getByTestId("topology-canvas").evaluate((el) => el.getBoundingClientRect().toJSON());
      const read = await page.evaluate((zoom) => {
        const sizes = [...document.querySelectorAll(".react-flow__node .topology-label")].map(
          (el) => parseFloat(getComputedStyle(el).fontSize) * zoom,
        );
        return { least: Math.min(...sizes), count: sizes.length };
      }, zoom);
      assert.ok(read.least >= 9, `labels ${read.least.toFixed(1)} px high at zoom ${zoom}`);
      const first = (await onScreen(app))["box:hb0"];
      assert.ok(
        first.left >= canvas.left && first.right <= canvas.right && first.top >= canvas.top && first.bottom <= canvas.bottom,
        JSON.stringify({ first, canvas }),
      );
      assert.equal(await page.locator(".topology-far-canvas[data-drawn]").count(), 0);
      // Edges, as drawn, keep clear of the nodes they do not join.
      await eventually(async () => (await edgesThroughNodes(page)).edges > 0, "edges drawn");
      const drawnEdges = await edgesThroughNodes(page);
      assert.deepEqual(drawnEdges.through, [], `${drawnEdges.edges} edges, ${drawnEdges.nodes} nodes`);
      // The minimap carries the boxes' names.
      const map = await page.locator(".react-flow__minimap canvas").boundingBox();
      const mapRect = { left: map.x, top: map.y, right: map.x + map.width, bottom: map.y + map.height };
      await eventually(async () => (await darkPixels(page, ".react-flow__minimap canvas", mapRect)) > 20, "names in the minimap");
      await app.shot(`topology-first-${viewport.width}-${count}`);
    });

test("2048 x 1080, 300 wallets: Fit View shows every node, and the drawing names boxes and wallets where they fit", async (t) => {
  const viewport = { width: 2048, height: 1080 };
  const app = await topology(t, holdings(300), { viewport });
  const { page } = app;
  await eventually(async () => (await saves(app)).length > 0, "a first save");
  await page.locator('.react-flow__node[data-id="box:hb0"]').waitFor();
  await page.locator(".react-flow__controls-fitview").click();
  await page.locator(".topology-far-canvas[data-drawn]").waitFor({ state: "attached" });
  const canvas = await page.getByTestId("topology-canvas").evaluate((el) => el.getBoundingClientRect().toJSON());
  await eventually(async () => {
    const all = Object.values(await onScreen(app));
    return (
      all.length === 60 + 300 + 900 &&
      all.every(
        (b) =>
          b.left >= canvas.left - 1 && b.right <= canvas.right + 1 && b.top >= canvas.top - 1 && b.bottom <= canvas.bottom + 1,
      )
    );
  }, "every node in the canvas");
  const at = await onScreen(app);
  t.diagnostic(`fitted zoom ${at["box:hb0"].zoom}`);
  await app.shot("topology-fit-names-2048");
  // A name is drawn centred over its node's top side; no box or edge is that dark.
  for (const id of ["box:hb0", "box:hb59", "wallet:hw0", "wallet:hw299"]) {
    const b = at[id];
    const around = { left: b.x - 40, right: b.x + 40, top: b.top - 8, bottom: b.bottom };
    assert.ok((await darkPixels(page, ".topology-far-canvas", around)) > 5, id);
  }
  // An account's node has no name drawn.
  const acc = at["ta:H0x1"];
  assert.equal(await darkPixels(page, ".topology-far-canvas", acc), 0);
});

test("1280 x 720: a stored view that would cut the graph is moved to show it, at its zoom", async (t) => {
  const stored = {
    nodes: [
      {
        id: "box:b1",
        type: "box",
        position: { x: 0, y: 0 },
        className: "node-box",
        data: { kind: "box", box: BOXES[0], label: "Savings" },
      },
      {
        id: "box:b2",
        type: "box",
        position: { x: 400, y: 0 },
        className: "node-box",
        data: { kind: "box", box: BOXES[1], label: "Trading & co" },
      },
    ],
    edges: [],
    mints: [],
    edgeType: "default",
    // Stored in a wider window: here the graph would reach past the right side.
    viewport: { x: 1000, y: 100, zoom: 1 },
  };
  const app = await topology(t, { load_topology_config: { value: stored } }, { viewport: { width: 1280, height: 720 } });
  const { page } = app;
  await eventually(async () => (await saves(app)).length > 0, "a save");
  await page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  const canvas = await page.getByTestId("topology-canvas").evaluate((el) => el.getBoundingClientRect().toJSON());
  const all = Object.values(await onScreen(app));
  assert.equal(all.length, 7);
  for (const b of all)
    assert.ok(
      b.left >= canvas.left && b.right <= canvas.right && b.top >= canvas.top && b.bottom <= canvas.bottom,
      JSON.stringify(b),
    );
  assert.equal(await zoomOf(page), 1);
});

test("the view's controls and descriptions speak the interface language", async (t) => {
  const app = await topology(t);
  const { page } = app;
  await page.locator('.react-flow__node[data-id="ta:Acc3"]').waitFor();
  await page.getByTestId("language-menu").click();
  await page.getByRole("menuitem", { name: "Deutsch" }).click();
  await eventually(async () => (await page.evaluate(() => localStorage.getItem("lang"))) === "de", "lang de");
  const german = ["Vergrößern", "Verkleinern", "Alles einpassen", "Bedienung sperren oder entsperren"];
  const names = () =>
    page.locator(".react-flow__controls button").evaluateAll((els) => els.map((el) => el.getAttribute("aria-label")));
  // The language's texts load after the choice is stored.
  await eventually(async () => JSON.stringify(await names()) === JSON.stringify(german), "controls in German");
  assert.deepEqual(await names(), german);
  assert.equal(await page.locator(".react-flow__controls").getAttribute("aria-label"), "Topologie-Steuerung");
  assert.equal(await page.locator(".react-flow__minimap").getAttribute("aria-label"), "Übersichtskarte");
  assert.match(await page.locator(".react-flow").textContent(), /Eingabe oder Leertaste wählt einen Knoten/);
  for (const [menu, lang, zoomIn] of [
    ["العربية", "ar", "\u2067تكبير\u2069"],
    ["हिन्दी", "hi", "बड़ा करें"],
  ]) {
    await page.getByTestId("language-menu").click();
    await page.getByRole("menuitem", { name: menu }).click();
    await eventually(
      async () => (await page.locator(".react-flow__controls-zoomin").getAttribute("aria-label")) === zoomIn,
      lang,
    );
    await app.shot(`topology-${lang}`);
  }
});
