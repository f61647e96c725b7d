import { Fragment, type ReactNode } from "react";
import { showHidden } from "../lib/userText";

/**
 * A text that came from a user or a peer (a title, a description, a symbol): isolated, so its
 * direction cannot reorder the text around it, with characters that draw nothing shown.
 */
export function UserText({ text }: { text: string | null | undefined }) {
  return <bdi data-user-text="">{showHidden(text ?? "")}</bdi>;
}

// Private-use characters that no translation holds: where each value goes in the translated text.
const SLOT = (i: number) => String.fromCodePoint(0xe000 + i);

/**
 * A translated text with user texts in it, each isolated where the translation places it.
 * `translate` gets the slot markers as its values and returns the translated text around them.
 */
export function WithUserTexts({
  values,
  translate,
}: {
  values: Record<string, string>;
  translate: (slots: Record<string, string>) => string;
}) {
  const names = Object.keys(values);
  const slots = Object.fromEntries(names.map((name, i) => [name, SLOT(i)]));
  const text = translate(slots);
  const parts: ReactNode[] = [];
  let rest = text;
  for (;;) {
    let at = -1;
    let which = -1;
    names.forEach((_, i) => {
      const found = rest.indexOf(SLOT(i));
      if (found >= 0 && (at < 0 || found < at)) {
        at = found;
        which = i;
      }
    });
    if (at < 0) break;
    if (at > 0) parts.push(rest.slice(0, at));
    parts.push(<UserText key={parts.length} text={values[names[which]]} />);
    rest = rest.slice(at + SLOT(which).length);
  }
  if (rest) parts.push(rest);
  return (
    <>
      {parts.map((p, i) => (
        <Fragment key={i}>{p}</Fragment>
      ))}
    </>
  );
}
