import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Group, NumberInput, Stack, Text, TextInput } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { useTranslation } from "react-i18next";
import { Labeled } from "../../components/Ltr";
import type { MintAddress } from "../../bridge";
import { AmountText } from "../../components/AmountText";

export type MintDialogMode = "new" | "edit";
export type MintDraft = { symbol: string; address: string; decimals: number };

type Props = {
  opened: boolean;
  mode: MintDialogMode;
  mint: MintAddress | null;
  onClose: () => void;
  onSubmit: (draft: MintDraft) => void;
  onDelete: () => void;
};

/** Adds a register entry by hand or edits one; slides in from the start edge. */
export function MintDialog({ opened, mode, mint, onClose, onSubmit, onDelete }: Props) {
  const { t } = useTranslation("md");
  const close = useTranslation("err").t("dialog.close");
  const [symbol, setSymbol] = useState("");
  const [address, setAddress] = useState("");
  const [decimals, setDecimals] = useState<number | string>(6);
  const symbolInput = useRef<HTMLInputElement>(null);
  const edit = mode === "edit";

  useEffect(() => {
    if (!opened) return;
    setSymbol(edit ? (mint?.symbol ?? "") : "");
    setAddress(edit ? (mint?.address ?? "") : "");
    setDecimals(edit ? (mint?.decimals ?? 6) : 6);
    const timer = window.setTimeout(() => symbolInput.current?.focus(), 100);
    return () => window.clearTimeout(timer);
  }, [opened, edit, mint]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (symbol === "" || address === "" || typeof decimals !== "number") return;
    onSubmit({ symbol, address, decimals });
  };

  return (
    <PanelDrawer
      opened={opened}
      onClose={onClose}
      position="left"
      title={edit ? t("titleEdit") : t("titleNew")}
      closeLabel={close}
    >
      <form onSubmit={submit} data-testid="mint-dialog">
        <Stack gap="md">
          <TextInput
            ref={symbolInput}
            // The drawer's focus trap starts here too, whenever it activates, rather than on its close button.
            data-autofocus
            label={t("symbolLabel")}
            placeholder={t("symbolPlaceholder")}
            withAsterisk
            value={symbol}
            onChange={(e) => setSymbol(e.currentTarget.value)}
          />
          <TextInput
            label={t("addressLabel")}
            placeholder={t("addressPlaceholder")}
            withAsterisk
            readOnly={edit}
            variant={edit ? "filled" : "default"}
            description={edit ? t("addressImmutableHint") : undefined}
            value={address}
            onChange={(e) => setAddress(e.currentTarget.value)}
            autoComplete="off"
            spellCheck={false}
          />
          <NumberInput
            label={t("decimalsLabel")}
            placeholder={t("decimalsPlaceholder")}
            withAsterisk
            min={0}
            max={18}
            clampBehavior="strict"
            allowDecimal={false}
            allowNegative={false}
            disabled={edit}
            description={edit ? t("decimalsImmutableHint") : undefined}
            value={decimals}
            onChange={setDecimals}
          />
          {edit && (
            <Text size="sm" data-testid="mint-dialog-supply">
              <Labeled label={t("onchainSupply")}>
                {mint?.supply === null || mint?.supply === undefined ? (
                  "–"
                ) : (
                  <AmountText raw={mint.supply} decimals={mint.decimals} />
                )}
              </Labeled>
            </Text>
          )}
          <Group grow gap="sm" mt="sm">
            {edit && (
              <Button color="red" variant="light" onClick={onDelete}>
                {t("delete")}
              </Button>
            )}
            <Button type="submit">{edit ? t("save") : t("create")}</Button>
          </Group>
        </Stack>
      </form>
    </PanelDrawer>
  );
}
