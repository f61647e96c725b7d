// Texts that came from a user or a peer (titles, descriptions, symbols): kept from reordering the
// text around them, and with characters that draw nothing shown as their code points.

// Controls, format characters (direction marks, embeddings, overrides, isolates, zero-width
// space), default ignorables (soft hyphen, variation selectors, tags).
const HIDDEN = /[\p{Cc}\p{Cf}\p{Default_Ignorable_Code_Point}\p{Bidi_Control}]/u;
const EMOJI = /[\p{Extended_Pictographic}\p{Emoji_Modifier}\u20E3]/u;
const KEYCAP_BASE = /[#*0-9]/u;
// Scripts whose spelling needs the zero-width (non-)joiner; between their letters it is part of a word.
const JOINING_SCRIPT =
  /[\p{Script=Arabic}\p{Script=Devanagari}\p{Script=Bengali}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Tamil}\p{Script=Telugu}\p{Script=Kannada}\p{Script=Malayalam}\p{Script=Gujarati}\p{Script=Gurmukhi}\p{Script=Oriya}\p{Script=Sinhala}\p{Script=Myanmar}\p{Script=Khmer}]/u;

function codePoint(c: string): string {
  return `<U+${c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}>`;
}

/** Whether the hidden character at `i` of `chars` is part of what its neighbours draw. */
function drawnWithNeighbours(chars: string[], i: number): boolean {
  const c = chars[i];
  const before = chars[i - 1] ?? "";
  const after = chars[i + 1] ?? "";
  if (c === "\uFE0F" || c === "\uFE0E") return EMOJI.test(before) || KEYCAP_BASE.test(before);
  if (c === "\u200D" && (EMOJI.test(before) || before === "\uFE0F") && EMOJI.test(after)) return true;
  if (c === "\u200C" || c === "\u200D") return JOINING_SCRIPT.test(before) && JOINING_SCRIPT.test(after);
  return false;
}

// Line breaks and tabs lay the text out where it is shown whole (descriptions, notes).
const LAYOUT = new Set(["\n", "\t"]);

/** The text with every character that draws nothing on its own written as "<U+200B>". */
export function showHidden(text: string): string {
  if (!HIDDEN.test(text)) return text;
  const chars = Array.from(text);
  return chars.map((c, i) => (HIDDEN.test(c) && !LAYOUT.has(c) && !drawnWithNeighbours(chars, i) ? codePoint(c) : c)).join("");
}

/** At most `max` characters of `text`, cut with an ellipsis. */
export function bounded(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join("") + "…";
}
