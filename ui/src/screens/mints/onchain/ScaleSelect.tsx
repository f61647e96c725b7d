import { Select } from "@mantine/core";
import { AMOUNT_SCALES, isAmountScale, type AmountScale } from "./amounts";

type Props = {
  label: string;
  texts: Record<AmountScale, string>;
  value: AmountScale;
  onChange: (scale: AmountScale) => void;
  disabled?: boolean;
};

/** The factor of a typed amount; clearing it returns to single tokens. */
export function ScaleSelect({ label, texts, value, onChange, disabled }: Props) {
  return (
    <Select
      label={label}
      data={AMOUNT_SCALES.map((s) => ({ value: s, label: texts[s] }))}
      value={value}
      onChange={(v) => onChange(isAmountScale(v) ? v : "unit")}
      disabled={disabled}
      w={220}
      comboboxProps={{ withinPortal: true }}
    />
  );
}
