// Export of the register to a JSON file and import from one. Their texts are the mint page's; the
// checks of the file keep their English messages.
import i18n from "i18next";
import { reportError, notify, SUCCESS } from "../../lib/notify";
import { chooseExportPath, chooseImportPath, exportMintsJson, importMintsJson, readText, writeText } from "./api";
import { validateMintImport } from "./importFile";

const say = (key: string, values?: Record<string, unknown>) => String(i18n.t(key, { ns: "mlp", ...values }));

export async function exportMints() {
  let text: string;
  try {
    text = await exportMintsJson();
  } catch (e) {
    reportError(say("exportFailed"), e);
    return;
  }
  notify(SUCCESS, say("exportCreated"), { title: say("exportTitle"), withBorder: true });
  let path: string;
  try {
    const picked = await chooseExportPath();
    if (!picked) return;
    path = picked;
    // The core's text goes to the file unchanged.
    await writeText(path, text);
  } catch (e) {
    // Without this the early "Export created" would be the last word on a file that was never written.
    reportError(say("exportFailed"), e);
    return;
  }
  notify(SUCCESS, path, { title: say("exportSaved"), withBorder: true });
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
    reportError(say("importFailed"), e);
    return false;
  }
  let result;
  try {
    const payload = validateMintImport(JSON.parse(text));
    result = await importMintsJson(payload);
  } catch (e) {
    reportError(say("importFailed"), e);
    return false;
  }
  const errors = Array.isArray(result?.errors) ? result.errors : [];
  if (errors.length === 0) {
    notify(SUCCESS, say("importCompleted"), { title: say("importTitle"), withBorder: true });
    return true;
  }
  reportError(say("importPartial"), say("importSkipped", { count: errors.length }), errors.join("\n"));
  return (result?.inserted ?? 0) > 0;
}
