/**
 * WebKitGTK reports Shift+Tab with the key "Unidentified" (its key symbol is ISO_Left_Tab) and
 * the code "Tab". The focus traps of the login form, drawers and dialogs look for the key "Tab",
 * so that press would leave them. This passes such a press on as the key it is: when a handler
 * takes the named one, the original does nothing more.
 */
export function nameUnidentifiedTab(target: Document = document): () => void {
  const listener = (e: KeyboardEvent) => {
    if (!e.isTrusted || e.code !== "Tab" || e.key === "Tab") return;
    const named = new KeyboardEvent("keydown", {
      key: "Tab",
      code: "Tab",
      shiftKey: e.shiftKey,
      ctrlKey: e.ctrlKey,
      altKey: e.altKey,
      metaKey: e.metaKey,
      bubbles: true,
      cancelable: true,
      composed: true,
    });
    if (!(e.target ?? target).dispatchEvent(named)) e.preventDefault();
  };
  target.addEventListener("keydown", listener, true);
  return () => target.removeEventListener("keydown", listener, true);
}
