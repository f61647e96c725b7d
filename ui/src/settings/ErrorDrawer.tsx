import { useEffect, useState } from "react";
import { ActionIcon, Box, Drawer, Group, ScrollArea, Stack, Text, Tooltip } from "@mantine/core";
import { IconCheck, IconCopy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { Labeled, useColon } from "../components/Ltr";
import { formatDateTime } from "../lib/dateTime";
import { errorCopyText, errorStore } from "../lib/errorStore";
import { useStore } from "../lib/store";
import { errorDrawerOpen } from "../lib/uiState";

export function ErrorDrawer() {
  const { t, i18n } = useTranslation("err");
  const colon = useColon();
  const opened = useStore(errorDrawerOpen);
  const record = useStore(errorStore);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 1200);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const close = () => {
    errorDrawerOpen.set(false);
    errorStore.clearError();
  };
  const time = record ? formatDateTime(i18n.language || "en", record.timestamp) : "";
  const copy = async () => {
    if (!record) return;
    try {
      await navigator.clipboard.writeText(errorCopyText(record, time));
      setCopied(true);
    } catch {
      // the tooltip stays at its plain text
    }
  };

  return (
    <Drawer
      opened={opened && record !== null}
      onClose={close}
      position="right"
      size="lg"
      title={<Text fw={600}>{record?.title || t("drawer.titleFallback")}</Text>}
      closeButtonProps={{ "aria-label": t("dialog.close") }}
    >
      {record && (
        <Stack gap="md" data-testid="error-drawer">
          <Group justify="space-between" align="flex-start" wrap="nowrap">
            <Stack gap={6} style={{ minWidth: 0 }}>
              <Text size="sm" c="dimmed">
                <Labeled label={t("drawer.timestamp")} text>
                  {time}
                </Labeled>
              </Text>
              <Text fw={500} style={{ whiteSpace: "pre-wrap", wordBreak: "break-word" }} data-testid="error-message">
                {record.message}
              </Text>
            </Stack>
            <Tooltip label={copied ? t("drawer.copied") : t("drawer.copy")} withArrow>
              <ActionIcon
                radius="xl"
                variant="light"
                color={copied ? "teal" : "gray"}
                size="lg"
                aria-label={t("drawer.copy")}
                onClick={() => void copy()}
              >
                {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
              </ActionIcon>
            </Tooltip>
          </Group>
          {record.details && (
            <Stack gap={4}>
              <Text size="sm" fw={500}>
                {t("drawer.details")}
                {colon.trimEnd()}
              </Text>
              <ScrollArea.Autosize mah="60vh">
                <Box
                  component="pre"
                  m={0}
                  p="sm"
                  bg="var(--mantine-color-default-hover)"
                  style={{
                    fontFamily: "var(--mantine-font-family-monospace)",
                    fontSize: 12,
                    whiteSpace: "pre-wrap",
                    borderRadius: 8,
                  }}
                >
                  {record.details}
                </Box>
              </ScrollArea.Autosize>
            </Stack>
          )}
        </Stack>
      )}
    </Drawer>
  );
}
