import { useEffect, useRef } from "react";

const TEXT_INPUT_TYPES = new Set(["text", "password", "search", "email", "url", "tel", "number", ""]);

/** True for elements where a key press is typing: text inputs, text areas, selects, editable content. */
export function isTypingTarget(el: EventTarget | null): boolean {
  if (!el || typeof (el as Element).tagName !== "string") return false;
  const node = el as HTMLElement;
  const tag = node.tagName.toLowerCase();
  if (tag === "textarea" || tag === "select") return true;
  if (tag === "input") return TEXT_INPUT_TYPES.has(((node as HTMLInputElement).getAttribute("type") ?? "").toLowerCase());
  return node.isContentEditable === true || node.getAttribute?.("contenteditable") === "true";
}

export type KeyLike = Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

/** Matches specs such as "mod+K" or "mod+shift+R": mod is Ctrl or Meta, Shift exact, Alt up, key by character. */
export function matchHotkey(spec: string, e: KeyLike): boolean {
  const parts = spec.split("+").map((p) => p.trim().toLowerCase());
  const key = parts[parts.length - 1];
  const wantShift = parts.includes("shift");
  if (!(e.ctrlKey || e.metaKey)) return false;
  if (e.altKey) return false;
  if (e.shiftKey !== wantShift) return false;
  let pressed = (e.key ?? "").toLowerCase();
  // With Shift down some layouts report the shifted character; compare the plain one for letters.
  if (wantShift && pressed.length === 1 && key.length === 1 && /[a-z]/.test(key)) pressed = pressed.toLowerCase();
  return pressed === key;
}

/** Binds hotkeys on the window for as long as the component is shown. */
export function useHotkeys(bindings: Array<[string, (e: KeyboardEvent) => void]>, enabled = true) {
  const latest = useRef(bindings);
  latest.current = bindings;
  useEffect(() => {
    if (!enabled) return;
    const onKey = (e: KeyboardEvent) => {
      if (isTypingTarget(e.target)) return;
      for (const [spec, action] of latest.current) {
        if (matchHotkey(spec, e)) {
          e.preventDefault();
          action(e);
          return;
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled]);
}

/** The caps of a shortcut text: "Ctrl + Shift + X" gives Ctrl, Shift, X. */
export function keyHintParts(text: string): string[] {
  return text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p.length > 0);
}
