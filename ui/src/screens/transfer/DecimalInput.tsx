import type { KeyboardEvent, ReactNode } from "react";
import { TextInput, UnstyledButton } from "@mantine/core";
import { IconChevronDown, IconChevronUp } from "@tabler/icons-react";
import { readAmount, typedAmountText } from "../../lib/amountInput";
import { stepAmount } from "./amount";
import classes from "./transfer.module.css";

type Props = {
  label: ReactNode;
  value: string;
  onChange: (text: string) => void;
  min: string;
  step: string;
  error?: ReactNode;
  disabled?: boolean;
  /** The value understood, shown under the field. */
  understood?: ReactNode;
};

/**
 * A number field that keeps the text exactly as typed (nothing is filtered, rounded or clamped);
 * `min` and `step` steer only its spinner and the arrow keys. The value understood shows beneath.
 */
export function DecimalInput({ label, value, onChange, min, step, error, disabled, understood }: Props) {
  const spin = (direction: 1 | -1) => {
    if (disabled) return;
    // Steps on the value as read in the interface language, written back the same way.
    const read = readAmount(value, 18);
    onChange(typedAmountText(stepAmount(read.kind === "ok" ? read.text : "", step, direction, min)));
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      spin(e.key === "ArrowUp" ? 1 : -1);
    }
  };
  const spinner = (
    <div className={classes.spinner} aria-hidden="true">
      <UnstyledButton
        tabIndex={-1}
        className={classes.spin}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => spin(1)}
        disabled={disabled}
      >
        <IconChevronUp size={12} />
      </UnstyledButton>
      <UnstyledButton
        tabIndex={-1}
        className={classes.spin}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => spin(-1)}
        disabled={disabled}
      >
        <IconChevronDown size={12} />
      </UnstyledButton>
    </div>
  );
  return (
    <TextInput
      label={label}
      value={value}
      onChange={(e) => onChange(e.currentTarget.value)}
      onKeyDown={onKeyDown}
      inputMode="decimal"
      autoComplete="off"
      error={error}
      disabled={disabled}
      description={understood}
      inputWrapperOrder={["label", "input", "description", "error"]}
      descriptionProps={{ "data-testid": "amount-understood" } as Record<string, string>}
      rightSection={spinner}
      rightSectionWidth={28}
    />
  );
}
