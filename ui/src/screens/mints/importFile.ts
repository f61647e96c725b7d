// The checks an import file passes before the core sees it.
import type { MintImportRow, MintsImportJson } from "../../bridge";

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isFilledText = (v: unknown): v is string => typeof v === "string" && v.trim() !== "";

const fail = (message: string): never => {
  throw new Error(`Invalid import file: ${message}`);
};

/** Checks a parsed import file in order and builds the payload; throws with the first failure. */
export function validateMintImport(data: unknown): MintsImportJson {
  if (!isObject(data)) fail("root must be an object");
  const file = data as Record<string, unknown>;
  const { version, cluster, mints } = file;
  if (!isFiniteNumber(version)) return fail("version must be a number");
  if (version !== 1) fail(`unsupported version ${version}`);
  if (!isFilledText(cluster)) return fail("cluster missing");
  if (!Array.isArray(mints)) return fail("mints must be an array");

  const symbols = new Set<string>();
  const addresses = new Set<string>();
  const rows: MintImportRow[] = [];
  for (const item of mints) {
    if (!isObject(item)) return fail("mint item must be an object");
    const { symbol, address, decimals } = item;
    if (!isFilledText(symbol)) return fail("symbol missing");
    if (!isFilledText(address)) return fail(`address missing (symbol=${symbol})`);
    if (!isFiniteNumber(decimals) || decimals < 0 || decimals > 18) return fail(`decimals invalid (0..18) for symbol=${symbol}`);
    const s = symbol.trim();
    const a = address.trim();
    if (symbols.has(s)) fail(`duplicate symbol in payload: ${s}`);
    if (addresses.has(a)) fail(`duplicate address in payload: ${a}`);
    symbols.add(s);
    addresses.add(a);
    rows.push({ symbol: s, address: a, decimals });
  }
  return { version, cluster: cluster.trim(), mints: rows };
}
