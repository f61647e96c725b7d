import { ActionIcon, Group, Text, Tooltip } from "@mantine/core";
import { useClipboard } from "@mantine/hooks";
import { IconCheck, IconCopy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";

const COPIED_MS = 1200;

/** A notification's text that names a transaction: wrapped, never cut, with a copy button for the signature. */
export function SignatureMessage({ text, signature }: { text: string; signature: string }) {
  const { t } = useTranslation("err");
  const clipboard = useClipboard({ timeout: COPIED_MS });
  const copied = clipboard.copied;

  return (
    <Group gap="xs" wrap="nowrap" align="flex-start" data-testid="signature-message">
      <Text size="sm" c="inherit" style={{ flex: 1, minWidth: 0, whiteSpace: "pre-line", overflowWrap: "anywhere" }}>
        {text}
      </Text>
      <Tooltip label={copied ? t("signature.copied") : t("signature.copy")} withinPortal zIndex={10001}>
        <ActionIcon
          variant="subtle"
          color={copied ? "teal" : "gray"}
          aria-label={t("signature.copy")}
          onClick={() => clipboard.copy(signature)}
        >
          {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}
