import { useEffect, useRef, useState } from "react";
import { ActionIcon, Box, Group, LoadingOverlay, Stack, Text, TextInput, Textarea, Tooltip } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { IconCheck, IconCopy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { WalletVault } from "../../bridge";
import { walletVault } from "./api";
import { errorText } from "../../lib/errorText";

type Field = "secret" | "public" | "path";

/** Shows one wallet's vault entry; fetched at every opening, dropped as the panel closes. */
export function WalletSecretDialog({ walletId, onClose }: { walletId: string; onClose: () => void }) {
  const { t } = useTranslation("sdr");
  const closeName = useTranslation("err").t("dialog.close");
  const [opened, setOpened] = useState(true);
  const [vault, setVault] = useState<WalletVault | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [copied, setCopied] = useState<Field | null>(null);
  const closing = useRef(false);

  useEffect(() => {
    let gone = false;
    closing.current = false;
    setLoading(true);
    setError(null);
    walletVault(walletId)
      .then(
        (v) => {
          if (!gone && !closing.current) setVault(v);
        },
        (e) => {
          if (!gone && !closing.current) setError(errorText(e));
        },
      )
      .finally(() => {
        if (!gone) setLoading(false);
      });
    return () => {
      gone = true;
      setVault(null);
    };
  }, [walletId]);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(null), 1500);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const close = () => {
    closing.current = true;
    setVault(null);
    setError(null);
    setCopied(null);
    setOpened(false);
  };

  const copyButton = (field: Field, value: string) => (
    <Tooltip label={copied === field ? t("tooltip.copied") : t("tooltip.copy")}>
      <ActionIcon
        variant="subtle"
        color={copied === field ? "teal" : "gray"}
        mt={26}
        aria-label={`${t("tooltip.copy")} ${field}`}
        onClick={() =>
          navigator.clipboard.writeText(value).then(
            () => setCopied(field),
            () => undefined,
          )
        }
      >
        {copied === field ? <IconCheck size={16} /> : <IconCopy size={16} />}
      </ActionIcon>
    </Tooltip>
  );

  const mono = { input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: "16px" } };
  return (
    <PanelDrawer
      opened={opened}
      onClose={close}
      onExitTransitionEnd={onClose}
      position="right"
      title={t("title")}
      closeLabel={closeName}
    >
      <Box pos="relative" mih={200} data-testid="wallet-secret-dialog">
        <LoadingOverlay visible={loading} overlayProps={{ blur: 2 }} />
        {error && (
          <Text size="sm" c="red" data-testid="secret-error" style={{ wordBreak: "break-word" }}>
            {error}
          </Text>
        )}
        {vault && !error && (
          <Stack gap="md">
            <Group align="flex-start" wrap="nowrap" gap="xs">
              <Textarea
                label={t("fields.secretKey")}
                value={vault.secret_key}
                readOnly
                autosize
                minRows={2}
                style={{ flex: 1 }}
                styles={mono}
              />
              {copyButton("secret", vault.secret_key)}
            </Group>
            <Group align="flex-start" wrap="nowrap" gap="xs">
              {/* The whole address, over two lines where one is too narrow. */}
              <Textarea
                label={t("fields.publicKey")}
                value={vault.public_key}
                readOnly
                autosize
                minRows={1}
                style={{ flex: 1 }}
                styles={{ input: { ...mono.input, wordBreak: "break-all", resize: "none" } }}
              />
              {copyButton("public", vault.public_key)}
            </Group>
            <Group align="flex-start" wrap="nowrap" gap="xs">
              <TextInput
                label={t("fields.derivationPath")}
                value={vault.derivation_path}
                readOnly
                style={{ flex: 1 }}
                styles={mono}
              />
              {copyButton("path", vault.derivation_path)}
            </Group>
          </Stack>
        )}
      </Box>
    </PanelDrawer>
  );
}
