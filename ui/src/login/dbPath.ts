import { plugins } from "../bridge";
import { createStore } from "../lib/store";

const DB_PATH_KEY = "db_path";

/** The stored database path, or null when the store has none; `onNotice` hears of a damaged store file set aside. */
export async function readDbPath(onNotice?: (text: string) => void): Promise<string | null> {
  const notice = await plugins.store.load();
  if (typeof notice === "string") onNotice?.(notice);
  const value = await plugins.store.get<unknown>(DB_PATH_KEY);
  return typeof value === "string" ? value : null;
}

/** Sets the database path and saves the store file at once, before any command reads it. */
export async function writeDbPath(path: string): Promise<void> {
  await plugins.store.load();
  await plugins.store.set(DB_PATH_KEY, path);
  await plugins.store.save();
}

// Both live for the whole run, so they survive sign-in and sign-out.
export const selectedDbPath = createStore<string | null>(null);
export const createMode = createStore(false);
