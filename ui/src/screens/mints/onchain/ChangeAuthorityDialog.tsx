import { useEffect, useState } from "react";
import { Button, Group, Stack, Text, TextInput } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { MintAddress } from "../../../bridge";
import { ConfirmDialog } from "../../../components/ConfirmDialog";
import { useBusyOperation } from "../../../lib/busyOperation";
import { errorText } from "../../../lib/errorText";
import { notifyMoneyFailure, notify, SUCCESS } from "../../../lib/notify";
import { setMintAuthority, walletVault } from "../api";
import { OnchainDrawer } from "./OnchainDrawer";
import { useWalletOptions, WalletSelect } from "./WalletSelect";
import { WrappingSelect } from "./WrappingSelect";
import { WithUserTexts } from "../../../components/UserText";

type AuthorityType = "mint" | "freeze";

type Props = { opened: boolean; mint: MintAddress | null; onClose: () => void };

/** Hands a mint's mint or freeze authority to another key, or removes it. */
export function ChangeAuthorityDialog({ opened, mint, onClose }: Props) {
  const { t } = useTranslation("cad");
  const [walletId, setWalletId] = useState<string | null>(null);
  const [type, setType] = useState<AuthorityType>("mint");
  const [newAuthority, setNewAuthority] = useState("");
  const { busy, run, isRunning } = useBusyOperation(null);
  const [confirming, setConfirming] = useState(false);
  const wallets = useWalletOptions();
  const loadWallets = wallets.load;

  useEffect(() => {
    if (!opened) return;
    loadWallets();
    setWalletId(null);
    setType("mint");
    setNewAuthority("");
    setConfirming(false);
  }, [opened, mint, loadWallets]);

  const canUpdate = opened && !!mint?.address && walletId !== null;

  const warning = type === "mint" ? t("newAuthorityMintWarning") : t("newAuthorityFreezeWarning");

  // Setting an authority to None cannot be undone: it is sent only once confirmed.
  const submit = async (confirmed = false) => {
    if (isRunning() || !canUpdate || !mint || !walletId) return;
    const authority = newAuthority.trim();
    if (authority === "" && !confirmed) {
      setConfirming(true);
      return;
    }
    setConfirming(false);
    const authorityType = type;
    await run(async () => {
      try {
        // The secret lives in this call only.
        const vault = await walletVault(walletId);
        await setMintAuthority({
          base58_secret: vault.secret_key,
          mint: mint.address,
          authority_type: authorityType,
          new_authority: authority === "" ? null : authority,
          program: "classic",
        });
        notify(
          SUCCESS,
          authority === "" ? t("successMessageUnset", { type: authorityType }) : t("successMessageSet", { type: authorityType }),
          { title: t("successTitle"), withBorder: true },
        );
        onClose();
      } catch (e) {
        notifyMoneyFailure(t("errorTitle"), errorText(e), { withBorder: true });
      }
    });
  };

  return (
    <OnchainDrawer
      opened={opened}
      onClose={onClose}
      title={
        mint?.symbol ? (
          <WithUserTexts values={{ symbol: mint.symbol }} translate={(slots) => t("titleWithSymbol", slots)} />
        ) : (
          t("title")
        )
      }
      testId="change-authority-dialog"
      onSubmit={() => void submit()}
      closeOnEscape={!confirming}
    >
      <Stack gap="md">
        <WalletSelect
          groups={wallets.signers}
          label={type === "mint" ? t("walletMintLabel") : t("walletFreezeLabel")}
          description={t("walletPlaceholder")}
          withAsterisk
          value={walletId}
          onChange={setWalletId}
        />
        <WrappingSelect
          label={t("authorityTypeLabel")}
          withAsterisk
          data={[
            { value: "mint", label: t("authorityMintOption") },
            { value: "freeze", label: t("authorityFreezeOption") },
          ]}
          value={type}
          onChange={(v) => setType(v === "freeze" ? "freeze" : "mint")}
        />
        <TextInput
          label={t("newAuthorityLabel")}
          description={
            <>
              <Text span size="xs" c="dimmed" display="block" data-testid="new-authority-hint">
                {type === "mint" ? t("newAuthorityMintPlaceholder") : t("newAuthorityFreezePlaceholder")}
              </Text>
              <Text span size="xs" c="orange.8" display="block" data-testid="new-authority-warning">
                {warning}
              </Text>
            </>
          }
          value={newAuthority}
          onChange={(e) => setNewAuthority(e.currentTarget.value)}
          autoComplete="off"
          spellCheck={false}
        />
        <Group justify="flex-end" gap="sm" mt="sm">
          <Button variant="default" onClick={onClose} disabled={busy}>
            {t("cancel")}
          </Button>
          <Button type="submit" loading={busy} disabled={!canUpdate}>
            {t("update")}
          </Button>
        </Group>
      </Stack>
      <ConfirmDialog
        opened={confirming}
        title={t("confirmUnsetTitle")}
        message={warning}
        confirmLabel={t("confirmUnset")}
        cancelLabel={t("cancel")}
        onConfirm={() => void submit(true)}
        onCancel={() => setConfirming(false)}
        testId="confirm-unset-authority"
      />
    </OnchainDrawer>
  );
}
