import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

/**
 * A number, amount, address or signature: drawn left to right and isolated from the text around
 * it, so a right-to-left label cannot pull its digits apart.
 */
export function Ltr({ children }: { children: ReactNode }) {
  return <bdi dir="ltr">{children}</bdi>;
}

/** The interface language's colon after a label, its spacing included (": ", "：", "\u00a0: "). */
export function useColon(): string {
  const { t } = useTranslation("err");
  return t("punctuation.colon");
}

type LabeledProps = { label: ReactNode; children: ReactNode; text?: boolean };

/**
 * A label, the language's colon and a value, each kept in its own direction: the value left to
 * right, or, with `text` (a name someone typed), in the direction of its own letters.
 */
export function Labeled({ label, children, text = false }: LabeledProps) {
  const colon = useColon();
  return (
    <>
      <bdi>{label}</bdi>
      {colon}
      {text ? <bdi>{children}</bdi> : <Ltr>{children}</Ltr>}
    </>
  );
}
