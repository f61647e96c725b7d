import { useEffect, useRef, useState } from "react";
import { Button, Group, Radio, Select, Stack, TextInput, Textarea } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { useTranslation } from "react-i18next";
import type { KeyScheme, Wallet } from "../../bridge";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useBusyOperation } from "../../lib/busyOperation";
import { detectAddressScheme, detectSecretScheme } from "./keySchemes";

export type WalletKind = "derived" | "import" | "watch";
export type WalletDialogMode = "create" | "edit";

export type WalletDraft = {
  title: string;
  description: string;
  kind: WalletKind;
  keyScheme: KeyScheme;
  secret: string;
  publicKey: string;
};

type Props = {
  opened: boolean;
  mode: WalletDialogMode;
  wallet: Wallet | null;
  onClose: () => void;
  /** Resolves true when the wallet was saved (the page then closes the panel). */
  onSave: (draft: WalletDraft) => Promise<boolean>;
  onDelete: () => void;
  onImported: () => Promise<unknown>;
};

const NO_AUTOFILL = { autoComplete: "off", autoCorrect: "off", autoCapitalize: "off", spellCheck: false } as const;

/** Create (derived, imported or watch-only) or retitle a wallet; slides in from the start edge. */
export function WalletDialog({ opened, mode, wallet, onClose, onSave, onDelete, onImported }: Props) {
  const { t } = useTranslation("wd");
  const close = useTranslation("err").t("dialog.close");
  const [title, setTitle] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [description, setDescription] = useState("");
  const [secret, setSecret] = useState("");
  const [publicKey, setPublicKey] = useState("");
  const [kind, setKind] = useState<WalletKind>("derived");
  const [keyScheme, setKeyScheme] = useState<KeyScheme>("solana_ed25519");
  const [detected, setDetected] = useState<KeyScheme | null>(null);
  const { busy, run, isRunning } = useBusyOperation(null);
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setConfirming(false);
    if (!opened) {
      // A typed secret never outlives its panel.
      setSecret("");
      return;
    }
    setTitle(mode === "edit" ? (wallet?.title ?? "") : "");
    setDescription(mode === "edit" ? (wallet?.description ?? "") : "");
    if (mode === "create") {
      setSecret("");
      setPublicKey("");
      setKind("derived");
      setKeyScheme("solana_ed25519");
      setDetected(null);
    }
    const timer = window.setTimeout(() => titleInput.current?.focus(), 100);
    return () => window.clearTimeout(timer);
  }, [opened, mode, wallet]);

  useEffect(() => {
    if (mode !== "create") return;
    const scheme = kind === "watch" ? detectAddressScheme(publicKey) : kind === "import" ? detectSecretScheme(secret) : null;
    setDetected(scheme);
    // A detected scheme stays selected when the user goes back to the derived kind.
    if (scheme) setKeyScheme(scheme);
  }, [mode, kind, secret, publicKey]);

  const submit = async () => {
    if (isRunning()) return;
    await run(async () => {
      const trimmedSecret = secret.trim();
      const trimmedKey = publicKey.trim();
      if (mode === "create" && kind === "watch" && (!trimmedKey || !detectAddressScheme(trimmedKey))) return;
      if (mode === "create" && kind === "import" && (!trimmedSecret || !detectSecretScheme(trimmedSecret))) return;
      const draft: WalletDraft = {
        title,
        description,
        kind,
        keyScheme: kind === "derived" ? keyScheme : (detected ?? keyScheme),
        secret: kind === "import" ? trimmedSecret : "",
        publicKey: kind === "watch" ? trimmedKey : "",
      };
      await onSave(draft);
      if (mode === "create" && kind === "import" && trimmedSecret) await onImported();
    });
  };

  const withScheme = (text: string) => (detected ? `${text} (${detected})` : text);
  return (
    <PanelDrawer
      opened={opened}
      onClose={onClose}
      position="left"
      title={mode === "edit" ? t("title.edit") : t("title.create")}
      closeOnEscape={!confirming}
      closeLabel={close}
    >
      <Stack gap="md" data-testid="wallet-dialog">
        <TextInput ref={titleInput} label={t("fields.title")} value={title} onChange={(e) => setTitle(e.currentTarget.value)} />
        <Textarea
          label={t("fields.description")}
          value={description}
          onChange={(e) => setDescription(e.currentTarget.value)}
          autosize
          minRows={4}
        />
        {mode === "create" && (
          <>
            <Radio.Group label={t("fields.kind.label")} value={kind} onChange={(v) => setKind(v as WalletKind)}>
              <Stack gap={8} mt={6}>
                <Radio value="derived" label={t("fields.kind.derived")} />
                <Radio value="import" label={t("fields.kind.import")} />
                <Radio value="watch" label={t("fields.kind.watch")} />
              </Stack>
            </Radio.Group>
            {kind === "derived" && (
              <Select
                label={t("fields.keyScheme.label")}
                description={t("fields.keyScheme.description")}
                data={[
                  { value: "solana_ed25519", label: t("fields.keyScheme.options.solana") },
                  { value: "evm_secp256k1", label: t("fields.keyScheme.options.evm") },
                ]}
                value={keyScheme}
                onChange={(v) => v && setKeyScheme(v as KeyScheme)}
                allowDeselect={false}
                comboboxProps={{ withinPortal: true }}
              />
            )}
            {kind === "import" && (
              <Textarea
                label={t("fields.base58Secret.label")}
                description={withScheme(t("fields.base58Secret.description"))}
                value={secret}
                onChange={(e) => setSecret(e.currentTarget.value)}
                autosize
                minRows={4}
                styles={{ input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: "16px" } }}
                {...NO_AUTOFILL}
              />
            )}
            {kind === "watch" && (
              <TextInput
                label={t("fields.publicKey.label")}
                description={withScheme(t("fields.publicKey.description"))}
                value={publicKey}
                onChange={(e) => setPublicKey(e.currentTarget.value)}
                {...NO_AUTOFILL}
              />
            )}
          </>
        )}
        <Group grow gap="sm" mt="sm">
          {mode === "edit" && (
            <Button color="red" variant="light" disabled={busy} onClick={() => setConfirming(true)}>
              {t("actions.delete")}
            </Button>
          )}
          <Button loading={busy} onClick={() => void submit()}>
            {mode === "edit" ? t("actions.save") : t("actions.create")}
          </Button>
        </Group>
      </Stack>
      <ConfirmDialog
        opened={opened && confirming}
        title={t("confirmDelete.title")}
        message={t("confirmDelete.message", { wallet: wallet?.title ?? "" })}
        confirmLabel={t("confirmDelete.confirm")}
        cancelLabel={t("confirmDelete.cancel")}
        onConfirm={() => {
          setConfirming(false);
          onDelete();
        }}
        onCancel={() => setConfirming(false)}
        testId="confirm-delete-wallet"
      />
    </PanelDrawer>
  );
}
