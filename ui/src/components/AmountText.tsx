import { Text } from "@mantine/core";
import { formatAmountCompact, formatAmountFull } from "../lib/format";
import { LazyTooltip } from "./LazyTooltip";

type Props = { raw: number | null | undefined; decimals: number; size?: string; fw?: number };

/** The compact amount, drawn left to right in any language, with the full value in a tooltip. */
export function AmountText({ raw, decimals, size, fw }: Props) {
  const value = typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
  return (
    <LazyTooltip label={<bdi dir="ltr">{formatAmountFull(value, decimals)}</bdi>} position="top" openDelay={300} withArrow>
      <Text component="bdi" dir="ltr" size={size} fw={fw} style={{ cursor: "help" }}>
        {formatAmountCompact(value, decimals)}
      </Text>
    </LazyTooltip>
  );
}
