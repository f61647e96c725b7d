// Export of the register to a JSON file and import from one. Their texts are fixed English.
import { reportError, notify, SUCCESS } from "../../lib/notify";
import { chooseExportPath, chooseImportPath, exportMintsJson, importMintsJson, readText, writeText } from "./api";
import { validateMintImport } from "./importFile";

export async function exportMints() {
  let text: string;
  try {
    text = await exportMintsJson();
  } catch (e) {
    reportError("Export failed", e);
    return;
  }
  notify(SUCCESS, "Export created", { title: "Export", withBorder: true });
  let path: string;
  try {
    const picked = await chooseExportPath();
    if (!picked) return;
    path = picked;
    // The core's text goes to the file unchanged.
    await writeText(path, text);
  } catch (e) {
    // Without this the early "Export created" would be the last word on a file that was never written.
    reportError("Export failed", e);
    return;
  }
  notify(SUCCESS, path, { title: "Export saved", withBorder: true });
}

/** Resolves true when the list should reload. */
export async function importMints(): Promise<boolean> {
  let text: string;
  try {
    const picked = await chooseImportPath();
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return false;
    text = await readText(path);
  } catch (e) {
    reportError("Import failed", e);
    return false;
  }
  let result;
  try {
    const payload = validateMintImport(JSON.parse(text));
    result = await importMintsJson(payload);
  } catch (e) {
    reportError("Import failed", e);
    return false;
  }
  const errors = Array.isArray(result?.errors) ? result.errors : [];
  if (errors.length === 0) {
    notify(SUCCESS, "Import completed", { title: "Import", withBorder: true });
    return true;
  }
  reportError("Import partially completed", `Some items were skipped: ${errors.length}`, errors.join("\n"));
  return (result?.inserted ?? 0) > 0;
}
