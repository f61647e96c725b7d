// Prints the machine-readable copyright paragraphs of the npm packages the interface bundles:
// every package of ui/package-lock.json that is not a development one and is installed, with
// its licence and the text of its own licence file where it ships one. scripts/package.sh
// appends them to packaging/debian/copyright.
//
// usage: node scripts/npm-notices.mjs UI_DIR
import fs from "node:fs";
import path from "node:path";

const ui = process.argv[2];
const lock = JSON.parse(fs.readFileSync(path.join(ui, "package-lock.json"), "utf8"));

// An SPDX expression in the copyright format's syntax ("MIT or CC0-1.0").
function licenseName(meta, lockEntry) {
  let name = meta.license ?? lockEntry.license;
  if (typeof name === "object" && name !== null) name = name.type;
  if (!name && Array.isArray(meta.licenses)) name = meta.licenses.map((l) => l.type ?? l).join(" or ");
  if (!name) return "";
  return String(name).replace(/^\((.*)\)$/, "$1").replace(/ OR /g, " or ").replace(/ AND /g, " and ");
}

function licenseFile(dir) {
  const names = fs.readdirSync(dir).filter((f) => /^(licen[cs]e|copying)(\.(md|txt|markdown))?$/i.test(f));
  names.sort();
  return names.length ? fs.readFileSync(path.join(dir, names[0]), "utf8") : "";
}

// A field's continuation lines: one space in front, "." for an empty line.
function continuation(text) {
  return text
    .replace(/\r\n?/g, "\n")
    .replace(/\t/g, "    ")
    .split("\n")
    .map((line) => line.trimEnd())
    .join("\n")
    .replace(/^\n+|\n+$/g, "")
    .split("\n")
    .map((line) => (line === "" ? " ." : " " + line))
    .join("\n");
}

const names = new Set();
const paragraphs = [];
for (const [key, entry] of Object.entries(lock.packages).sort(([a], [b]) => (a < b ? -1 : 1))) {
  if (!key || entry.dev || entry.devOptional) continue;
  const dir = path.join(ui, key);
  if (!fs.existsSync(path.join(dir, "package.json"))) continue;  // an optional one for another platform
  const meta = JSON.parse(fs.readFileSync(path.join(dir, "package.json"), "utf8"));
  // Debian's own copy of the Apache licence stands for the many identical ones.
  const text = licenseName(meta, entry) === "Apache-2.0" ? "" : licenseFile(dir);
  const name = licenseName(meta, entry) || (text ? "other" : "");
  if (!name) throw new Error(`${key}: no licence`);
  const holders = text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => /^(copyright\b|\(c\)|©)/i.test(l))
    .slice(0, 8);
  const who = holders.length ? holders.join("\n") : `the authors of ${meta.name}`;
  let paragraph = `Files: ui/${key}/*\nCopyright:${continuation(who).replace(/^ /, " ")}\nLicense: ${name}`;
  if (text) paragraph += "\n" + continuation(text);
  else for (const part of name.split(/ or | and /)) names.add(part);
  paragraphs.push(paragraph);
}
process.stdout.write(paragraphs.join("\n\n") + "\n");
// The licences named without a text of their own: the caller gives them as stand-alone paragraphs.
process.stderr.write([...names].sort().join("\n") + "\n");
