// The analytics viewer library: its two WebAssembly modules from the app's own assets, its engine
// in a module worker that the page owns (so leaving the page can end it), and its plug-ins.
import perspective from "@finos/perspective";
import perspectiveViewer from "@finos/perspective-viewer";
import "@finos/perspective-viewer-datagrid";
import "@finos/perspective-viewer-d3fc";
import "@finos/perspective-viewer/dist/css/pro.css";
import "@finos/perspective-viewer/dist/css/pro-dark.css";
import ENGINE_WASM from "@finos/perspective/dist/wasm/perspective-server.wasm?url";
import VIEWER_WASM from "@finos/perspective-viewer/dist/wasm/perspective-viewer.wasm?url";
import WORKER_SOURCE from "@finos/perspective/dist/cdn/perspective-server.worker.js?raw";
import { shareStartUp } from "./analyticsModel";

export type EngineTable = {
  update(rows: Record<string, unknown>[]): Promise<unknown>;
  delete(options?: { lazy?: boolean }): Promise<void>;
};

export type EngineClient = {
  table(value: Record<string, string>, options?: Record<string, unknown>): Promise<EngineTable>;
  terminate(): unknown;
  free(): void;
};

export type ViewerElement = HTMLElement & {
  load(table: EngineTable | Promise<EngineTable>): Promise<unknown>;
  restore(config: unknown): Promise<unknown>;
  save(): Promise<unknown>;
  delete(): Promise<unknown>;
};

async function fetchModule(url: string): Promise<Response> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return response;
}

type Stage0 = {
  memory: WebAssembly.Memory;
  resize(size: number): number;
  compile(size: number, length: number): number;
};

// The engine file is a small module that unpacks the real one from its "psp-runtime" section.
async function unpackEngine(bytes: ArrayBuffer): Promise<ArrayBuffer> {
  const { instance, module } = await WebAssembly.instantiate(bytes);
  const [runtime] = WebAssembly.Module.customSections(module, "psp-runtime");
  const [length] = WebAssembly.Module.customSections(module, "psp-len");
  if (!runtime || !length) return bytes;
  const size = new DataView(length).getUint32(0, true);
  const stage0 = instance.exports as unknown as Stage0;
  const at = stage0.resize(runtime.byteLength);
  new Uint8Array(stage0.memory.buffer).set(new Uint8Array(runtime), at);
  const out = stage0.compile(runtime.byteLength, size);
  return new Uint8Array(stage0.memory.buffer).slice(out, out + size).buffer;
}

/**
 * Fetches and initialises the engine module, then the viewer module; once per run. The engine is
 * compiled here, once, so that a visit's worker only instantiates it.
 */
export const bootstrapViewer = shareStartUp(async () => {
  const engine = await fetchModule(ENGINE_WASM);
  const compiled = await WebAssembly.compile(await unpackEngine(await engine.arrayBuffer()));
  perspective.init_server(compiled as unknown as ArrayBuffer, true);
  await perspectiveViewer.init_client(await fetchModule(VIEWER_WASM));
});

// The worker is handed the compiled module, for which instantiate() answers the instance alone;
// its code expects the { module, instance } answer of compiling from bytes.
const MODULE_SHIM = `{const i=WebAssembly.instantiate.bind(WebAssembly);WebAssembly.instantiate=(s,m)=>s instanceof WebAssembly.Module?i(s,m).then((instance)=>({module:s,instance})):i(s,m);}\n`;

// Without its source-map comment the worker never asks for a file beside its blob address.
const workerCode = MODULE_SHIM + WORKER_SOURCE.replace(/\n\/\/# sourceMappingURL=.*\s*$/, "\n");

export type EngineWorker = { client: EngineClient; end(): void };

/** A new engine worker with a client connected to it; an abort while it starts, or end(), closes both. */
export async function startEngineWorker(signal: AbortSignal): Promise<EngineWorker> {
  const url = URL.createObjectURL(new Blob([workerCode], { type: "text/javascript" }));
  const worker = new Worker(url, { type: "module" });
  let client: EngineClient | undefined;
  const end = () => {
    signal.removeEventListener("abort", end);
    URL.revokeObjectURL(url);
    try {
      client?.terminate();
    } catch {
      // already closed
    }
    // The client lives in the viewer's WebAssembly memory and holds the channel whose listener
    // holds it back: only freeing it gives that memory back.
    try {
      client?.free();
    } catch {
      // already freed
    }
    client = undefined;
    worker.terminate();
  };
  signal.addEventListener("abort", end);
  try {
    client = (await perspective.worker(Promise.resolve(worker))) as unknown as EngineClient;
  } catch (e) {
    end();
    throw e;
  }
  // From here on the caller owns the worker: an abort no longer ends it.
  signal.removeEventListener("abort", end);
  URL.revokeObjectURL(url);
  return { client, end };
}

// The chart plug-ins set a value axis's column names in one rotated line, which a chart of many
// columns cuts at both ends; laid out vertically they wrap into more lines beside the axis.
const AXIS_LABELS = `.y-label.left-label, .y2-label.right-label {
  writing-mode: vertical-rl !important;
  transform: rotate(180deg) !important;
  flex-wrap: wrap !important;
  width: auto !important;
  height: auto !important;
  max-height: 100% !important;
  align-self: stretch !important;
  justify-content: center !important;
  align-content: center !important;
}`;
let axisSheet: CSSStyleSheet | null = null;

/** Keeps the axis labels of the viewer's chart plug-ins whole; the answer stops watching. */
export function keepAxisLabelsWhole(viewer: HTMLElement): () => void {
  if (!axisSheet) {
    axisSheet = new CSSStyleSheet();
    axisSheet.replaceSync(AXIS_LABELS);
  }
  const sheet = axisSheet;
  const mend = () => {
    for (const el of viewer.querySelectorAll("*")) {
      const root = el.tagName.startsWith("PERSPECTIVE-VIEWER-D3FC-") ? el.shadowRoot : null;
      if (root && !root.adoptedStyleSheets.includes(sheet)) root.adoptedStyleSheets = [...root.adoptedStyleSheets, sheet];
    }
  };
  mend();
  const observer = new MutationObserver(mend);
  observer.observe(viewer, { childList: true });
  return () => observer.disconnect();
}
