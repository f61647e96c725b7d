// Thin wrappers over the window shell's plug-in commands, one function per command.
import { invokePlugin as invoke } from "./core";

export type DialogFilter = { name: string; extensions: string[] };

export const STORE_FILE = "store.json";

export const store = {
  // Null, or once a text saying that a damaged store file was set aside and a new one started.
  load: (path = STORE_FILE) => invoke<string | null>("plugin:store|load", { path }),
  get: <T = unknown>(key: string, path = STORE_FILE) => invoke<T | null>("plugin:store|get", { path, key }),
  set: (key: string, value: unknown, path = STORE_FILE) => invoke<null>("plugin:store|set", { path, key, value }),
  has: (key: string, path = STORE_FILE) => invoke<boolean>("plugin:store|has", { path, key }),
  delete: (key: string, path = STORE_FILE) => invoke<boolean>("plugin:store|delete", { path, key }),
  save: (path = STORE_FILE) => invoke<null>("plugin:store|save", { path }),
};

export const dialog = {
  open: (options: { title?: string; filters?: DialogFilter[]; multiple?: boolean; directory?: boolean; defaultPath?: string }) =>
    invoke<string | string[] | null>("plugin:dialog|open", options),
  save: (options: { title?: string; filters?: DialogFilter[]; defaultPath?: string }) =>
    invoke<string | null>("plugin:dialog|save", options),
  ask: (options: {
    message: string;
    title?: string;
    kind?: "info" | "warning" | "error";
    okLabel?: string;
    cancelLabel?: string;
  }) => invoke<boolean>("plugin:dialog|ask", options),
};

export const fs = {
  readTextFile: (path: string) => invoke<string>("plugin:fs|read_text_file", { path }),
  writeTextFile: (path: string, contents: string) => invoke<null>("plugin:fs|write_text_file", { path, contents }),
};

export const appWindow = {
  minimize: () => invoke<null>("plugin:window|minimize"),
  toggleMaximize: () => invoke<null>("plugin:window|toggle_maximize"),
  close: () => invoke<null>("plugin:window|close"),
  startDragging: () => invoke<null>("plugin:window|start_dragging"),
  isMaximized: () => invoke<boolean>("plugin:window|is_maximized"),
};

export const webview = {
  setZoom: (value: number) => invoke<null>("plugin:webview|set_webview_zoom", { value }),
};

export const app = {
  version: () => invoke<string>("plugin:app|version"),
};

export type Update = { version: string; currentVersion: string; date?: string | null; body?: string | null };

export const updater = {
  check: () => invoke<Update | null>("plugin:updater|check"),
  downloadAndInstall: () => invoke<null>("plugin:updater|download_and_install"),
};

export const process = {
  restart: () => invoke<never>("plugin:process|restart"),
};
