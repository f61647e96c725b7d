// A select whose chosen option is shown whole: its text wraps inside the field instead of being cut.
import { Combobox, InputBase, useCombobox } from "@mantine/core";

type Option = { value: string; label: string };

type Props = {
  label: string;
  data: Option[];
  value: string;
  onChange: (value: string) => void;
  withAsterisk?: boolean;
};

export function WrappingSelect({ label, data, value, onChange, withAsterisk }: Props) {
  const combobox = useCombobox({ onDropdownClose: () => combobox.resetSelectedOption() });
  const chosen = data.find((o) => o.value === value);
  return (
    <Combobox
      store={combobox}
      withinPortal
      onOptionSubmit={(v) => {
        onChange(v);
        combobox.closeDropdown();
      }}
    >
      <Combobox.Target targetType="button">
        <InputBase
          component="button"
          type="button"
          role="combobox"
          pointer
          multiline
          label={label}
          withAsterisk={withAsterisk}
          rightSection={<Combobox.Chevron />}
          rightSectionPointerEvents="none"
          onClick={() => combobox.toggleDropdown()}
          styles={{ input: { height: "auto", whiteSpace: "normal", textAlign: "start", lineHeight: 1.45, paddingBlock: 6 } }}
        >
          {chosen?.label}
        </InputBase>
      </Combobox.Target>
      <Combobox.Dropdown>
        <Combobox.Options>
          {data.map((o) => (
            <Combobox.Option value={o.value} key={o.value} active={o.value === value}>
              {o.label}
            </Combobox.Option>
          ))}
        </Combobox.Options>
      </Combobox.Dropdown>
    </Combobox>
  );
}
