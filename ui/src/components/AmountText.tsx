import { Text } from "@mantine/core";
import { formatAmountCompact, formatAmountFull } from "../lib/format";
import { LazyTooltip } from "./LazyTooltip";

type Props = { raw: number | null | undefined; decimals: number; label?: string; size?: string; fw?: number };

/** The label followed by the compact amount, with the full value in a tooltip. */
export function AmountText({ raw, decimals, label = "", size, fw }: Props) {
  const value = typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
  return (
    <LazyTooltip label={formatAmountFull(value, decimals)} position="top" openDelay={300} withArrow>
      <Text component="span" size={size} fw={fw} style={{ cursor: "help" }}>
        {label}
        {formatAmountCompact(value, decimals)}
      </Text>
    </LazyTooltip>
  );
}
