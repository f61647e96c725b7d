import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { MENU_LANGUAGES, NAMESPACES, SUPPORTED_LANGUAGES } from "./languages";

const LOCALES = join(__dirname, "../../public/locales");
const PLACEHOLDER_NAMES = new Set([
  "symbol",
  "title",
  "signature",
  "type",
  "wallet",
  "version",
  "address",
  "mint",
  "count",
  "amount",
  "recipient",
  "cause",
  "value",
  "decimals",
  "rent",
  "url",
]);

// English key counts per namespace.
const EN_COUNTS: Record<string, number> = {
  acc: 12,
  acd: 21,
  alp: 8,
  app: 30,
  bc: 3,
  bd: 11,
  blp: 12,
  cad: 23,
  ccd: 11,
  cmd: 32,
  err: 13,
  ime: 19,
  lp: 42,
  mc: 8,
  md: 14,
  mlp: 24,
  mmd: 22,
  mnu: 15,
  pay: 21,
  rs: 23,
  sd: 6,
  sdr: 8,
  str: 31,
  sttc: 26,
  tg: 10,
  wc: 8,
  wd: 23,
  wlp: 13,
};

// Texts that may read exactly as in English in every language: names of programs, clusters,
// chains and curves, Solana's abbreviation for an associated token account, the abbreviation
// ID, and a bare number.
const SAME_AS_ENGLISH = new Set([
  "acc:program2022",
  "cmd:program.token2022",
  "acd:ataLabel",
  "err:punctuation.colon",
  "lp:cluster.testnet",
  "rs:result.id",
  "md:decimalsPlaceholder",
  "wd:fields.keyScheme.options.solana",
  "wd:fields.keyScheme.options.evm",
]);

// Words that a language has taken over from English as its usual term.
const SAME_AS_ENGLISH_IN: Record<string, readonly string[]> = {
  de: ["mnu:titleBar.zoom", "mnu:footer.cluster", "mlp:exportTitle", "mlp:importTitle"],
  es: ["mnu:titleBar.zoom"],
  fr: ["mnu:titleBar.zoom"],
  it: ["lp:form.key.kind.password", "mnu:titleBar.zoom", "mnu:footer.cluster"],
  nl: ["mnu:titleBar.zoom", "mnu:footer.cluster"],
  pl: ["mlp:importTitle"],
  pt: ["mnu:titleBar.zoom", "mnu:footer.cluster"],
};

type Flat = Map<string, string>;

function flatten(obj: unknown, prefix: string[], out: Flat, problems: string[]) {
  if (obj === null || typeof obj !== "object" || Array.isArray(obj)) {
    problems.push(`${prefix.join(".") || "<root>"} is not an object`);
    return;
  }
  for (const [k, v] of Object.entries(obj)) {
    const path = [...prefix, k];
    if (!/^[a-z][A-Za-z0-9]*$/.test(k)) problems.push(`key ${path.join(".")} is not lower camel case`);
    if (typeof v === "string") {
      if (path.length > 4) problems.push(`key ${path.join(".")} is deeper than four levels`);
      if (v.trim() === "") problems.push(`key ${path.join(".")} is empty`);
      out.set(path.join("."), v);
    } else {
      flatten(v, path, out, problems);
    }
  }
}

function load(lng: string, ns: string): { flat: Flat; problems: string[] } {
  const text = readFileSync(join(LOCALES, lng, `${ns}.json`), "utf8");
  const flat: Flat = new Map();
  const problems: string[] = [];
  flatten(JSON.parse(text), [], flat, problems);
  return { flat, problems };
}

const PLACEHOLDER = /\{\{\s*([^}\s]+)\s*\}\}/g;
const placeholders = (text: string) => [...text.matchAll(PLACEHOLDER)].map((m) => m[1]).sort();
// Braces left over once the well-formed placeholders are gone mean a broken one.
const strayBraces = (text: string) => /\{\{|\}\}/.test(text.replace(PLACEHOLDER, ""));

const languagesWithFiles = readdirSync(LOCALES, { withFileTypes: true })
  .filter((d) => d.isDirectory())
  .map((d) => d.name)
  .sort();

describe("translation files", () => {
  it("English has every namespace with its key count", () => {
    for (const ns of NAMESPACES) {
      const { flat, problems } = load("en", ns);
      expect(problems, ns).toEqual([]);
      expect(flat.size, ns).toBe(EN_COUNTS[ns]);
      for (const [key, text] of flat) {
        for (const p of placeholders(text)) expect(PLACEHOLDER_NAMES.has(p), `${ns}:${key} uses {{${p}}}`).toBe(true);
      }
    }
    expect(readdirSync(join(LOCALES, "en")).sort()).toEqual(NAMESPACES.map((n) => `${n}.json`).sort());
  });

  it("lists only English keys as allowed to read as in English", () => {
    const keys = new Set(NAMESPACES.flatMap((ns) => [...load("en", ns).flat.keys()].map((k) => `${ns}:${k}`)));
    for (const key of SAME_AS_ENGLISH) expect(keys.has(key), key).toBe(true);
    for (const [lng, list] of Object.entries(SAME_AS_ENGLISH_IN)) {
      expect(SUPPORTED_LANGUAGES as readonly string[], lng).toContain(lng);
      for (const key of list) expect(keys.has(key), `${lng} ${key}`).toBe(true);
    }
  });

  it("keeps the keys that must stay out of the files", () => {
    expect(load("en", "mnu").flat.has("items.pool")).toBe(false);
    const mlp = load("en", "mlp").flat;
    for (const key of load("en", "ime").flat.keys()) expect(mlp.has(key), key).toBe(false);
    expect(load("en", "str").flat.has("notifications.syncError")).toBe(true);
    expect(load("en", "acd").flat.has("copy") && load("en", "acd").flat.has("copied")).toBe(true);
  });

  it("only supported languages with files are present, and es-CL has none", () => {
    for (const lng of languagesWithFiles) expect(SUPPORTED_LANGUAGES as readonly string[]).toContain(lng);
    expect(existsSync(join(LOCALES, "es-CL"))).toBe(false);
  });

  it("offers in the language menu exactly the languages with files, each with every namespace", () => {
    const menu = MENU_LANGUAGES.map((l) => l.code);
    expect(new Set(menu).size).toBe(menu.length);
    expect([...menu].sort()).toEqual(languagesWithFiles);
    expect(NAMESPACES).toHaveLength(28);
    for (const lng of menu) {
      const files = readdirSync(join(LOCALES, lng)).filter((f) => f.endsWith(".json"));
      expect(files.sort(), lng).toEqual(NAMESPACES.map((n) => `${n}.json`).sort());
    }
  });

  describe.each(languagesWithFiles.filter((l) => l !== "en"))("%s", (lng) => {
    it.each([...NAMESPACES])("%s carries exactly the English keys and placeholders", (ns) => {
      const en = load("en", ns).flat;
      const { flat, problems } = load(lng, ns);
      expect(problems).toEqual([]);
      expect([...flat.keys()].sort()).toEqual([...en.keys()].sort());
      for (const [key, text] of en) expect(placeholders(flat.get(key) ?? ""), key).toEqual(placeholders(text));
      for (const [key, text] of flat) expect(strayBraces(text), `${key}: ${text}`).toBe(false);
    });

    it.each([...NAMESPACES])("%s leaves nothing in English but the allowed texts", (ns) => {
      const en = load("en", ns).flat;
      const allowed = new Set([...SAME_AS_ENGLISH, ...(SAME_AS_ENGLISH_IN[lng] ?? [])]);
      const left = [...load(lng, ns).flat]
        .filter(([key, text]) => text.trim() === en.get(key)?.trim() && !allowed.has(`${ns}:${key}`))
        .map(([key, text]) => `${key}: ${text}`);
      expect(left).toEqual([]);
    });
  });
});
