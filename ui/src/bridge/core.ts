// The page's only doorway to the core and the window shell's plug-ins.
// Arguments and results pass through untouched and are never logged: they carry keys and phrases.
import type { ArgsParam, CommandName, CommandResult } from "./commands";

export type EventMessage<P = unknown> = { event: string; payload: P };
export type Unlisten = () => void;

export interface HalvekBridge {
  /** The window is drawn without a GPU (WebGL included). */
  readonly softwareRendering?: boolean;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: EventMessage) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void> | void;
  dispatch(event: string, payload?: unknown): void;
}

declare global {
  interface Window {
    __HALVEK__?: HalvekBridge;
  }
}

export type PluginCommand = `plugin:${string}|${string}`;

const BRIDGE_MISSING = "native bridge unavailable";

function bridge(): HalvekBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__HALVEK__;
}

/** Whether the window shell draws without a GPU; false outside the shell. */
export function drawnInSoftware(): boolean {
  return bridge()?.softwareRendering === true;
}

/** Calls a core command by name (or a plug-in command); rejects with the error text as it came. */
export function invoke<K extends CommandName>(cmd: K, ...args: ArgsParam<K>): Promise<CommandResult<K>>;
export function invoke(cmd: PluginCommand, args?: Record<string, unknown>): Promise<unknown>;
export function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  return call(cmd, args ?? {});
}

/** Calls a plug-in command of the window shell; rejects with the error text as it came. */
export async function invokePlugin<T = unknown>(cmd: PluginCommand, args: Record<string, unknown> = {}): Promise<T> {
  return (await call(cmd, args)) as T;
}

async function call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const b = bridge();
  if (!b) throw BRIDGE_MISSING;
  return b.invoke(cmd, args);
}

/** Registers a handler for an event; the handler receives the payload only. */
export async function listen<P = unknown>(event: string, handler: (payload: P) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) throw BRIDGE_MISSING;
  return b.listen(event, (message) => handler(message?.payload as P));
}

/** Sends an event through the shell's event bridge back to this page's listeners. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  const b = bridge();
  if (!b) throw BRIDGE_MISSING;
  await b.emit(event, payload);
}
