import { useEffect, useRef, useState } from "react";
import { ActionIcon, Box as Frame, LoadingOverlay, Table, Text, Tooltip } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { IconCheck, IconCopy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { seedPhrase } from "./api";
import { errorText } from "../../lib/errorText";
import { phraseWords } from "../../lib/seedPhrase";
import classes from "./SeedPhraseDialog.module.css";

/** Shows one box's phrase; it is fetched at every opening and dropped when the panel closes. */
export function SeedPhraseDialog({ boxId, onClose }: { boxId: string; onClose: () => void }) {
  const { t } = useTranslation("sd");
  const [opened, setOpened] = useState(true);
  const [phrase, setPhrase] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const [copied, setCopied] = useState(false);
  const closing = useRef(false);

  useEffect(() => {
    let gone = false;
    closing.current = false;
    setPhrase("");
    setError(null);
    setCopied(false);
    setLoading(true);
    seedPhrase(boxId)
      .then(
        (vault) => {
          if (!gone && !closing.current) setPhrase(vault?.seed_phrase ?? "");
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
      setPhrase("");
    };
  }, [boxId]);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 1500);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard.writeText(phrase).then(
      () => setCopied(true),
      () => undefined,
    );
  };

  const words = phraseWords(phrase);
  return (
    <PanelDrawer
      opened={opened}
      onClose={() => {
        // The phrase leaves memory as the panel starts closing.
        closing.current = true;
        setPhrase("");
        setOpened(false);
      }}
      onExitTransitionEnd={onClose}
      position="right"
      title={t("title")}
      closeLabel={t("actions.close")}
    >
      <Frame pos="relative" mih={200} data-testid="seed-phrase-dialog">
        <LoadingOverlay visible={loading} overlayProps={{ blur: 2 }} />
        {error && (
          <Text size="sm" c="red" data-testid="seed-error">
            {error}
          </Text>
        )}
        {!error && words.length > 0 && (
          <div className={classes.wrap}>
            <div className={classes.corner}>
              <Tooltip label={copied ? t("tooltip.copied") : t("tooltip.copy")}>
                <ActionIcon
                  variant="subtle"
                  className={classes.copy}
                  onClick={copy}
                  aria-label={t("tooltip.copy")}
                  color={copied ? "teal" : "gray"}
                >
                  {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
                </ActionIcon>
              </Tooltip>
              <Table
                striped
                highlightOnHover
                withColumnBorders
                withTableBorder
                className={classes.table}
                data-testid="seed-words"
              >
                <Table.Tbody>
                  {words.map((word, i) => (
                    <Table.Tr key={i}>
                      <Table.Td className={classes.number}>{`${i + 1}.`}</Table.Td>
                      <Table.Td className={classes.word}>{word}</Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            </div>
          </div>
        )}
      </Frame>
    </PanelDrawer>
  );
}
