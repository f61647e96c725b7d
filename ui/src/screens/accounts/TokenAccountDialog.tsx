import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { ActionIcon, Badge, Button, Divider, Group, Stack, Text, Textarea, Tooltip } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { IconCheck, IconCopy } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { TokenAccount } from "../../bridge";
import { AmountText } from "../../components/AmountText";
import { Labeled, Ltr } from "../../components/Ltr";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { shortenAddress } from "../../lib/format";
import { reportErrorWithReason, notify, NOTICE, SUCCESS } from "../../lib/notify";
import { useCoreEvent } from "../../lib/refresh";
import { freezeAccount, thawAccount } from "./api";
import { COPIED_MS } from "./TokenAccountCard";
import classes from "./accounts.module.css";
import { UserText } from "../../components/UserText";
import { showHidden } from "../../lib/userText";

type Field = "ata" | "mint" | "owner";

type Props = {
  walletId: string;
  account: TokenAccount | null;
  onClose: () => void;
  /** After a successful freeze or thaw of this account. */
  onDone: (account: TokenAccount) => void;
};

/** Details of one account with its freeze or thaw; present for as long as the page is shown. */
export function TokenAccountDialog({ walletId, account, onClose, onDone }: Props) {
  const { t } = useTranslation("acd");
  // The last account stays drawn while the panel slides out.
  const last = useRef<TokenAccount | null>(null);
  if (account) last.current = account;
  const drawn = account ?? last.current;
  const [stage, setStage] = useState<string | null>(null);
  const [copied, setCopied] = useState<Field | null>(null);
  const op = useBusyOperation(() => notify(NOTICE, t("processingMessage"), { title: t("processingTitle") }), {
    outliveScreen: true,
  });

  // Stages count only while a command of this panel runs; a late "done" must not linger.
  useCoreEvent<unknown>("account-freeze-progress", (payload) => {
    if (op.isRunning() && typeof payload === "string") setStage(payload);
  });

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(null), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);

  useEffect(() => setCopied(null), [account?.address]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!account || op.isRunning()) return;
    const thaw = account.is_frozen;
    setStage("starting");
    const call = thaw ? thawAccount : freezeAccount;
    op.run(() => call(walletId, account.address, account.mint))
      .then(
        () => {
          notify(SUCCESS, showHidden(account.token_symbol), { title: thaw ? t("unfrozenTitle") : t("frozenTitle") });
          onDone(account);
        },
        (err) => reportErrorWithReason(thaw ? t("unfreezeFailed") : t("freezeFailed"), err),
      )
      .finally(() => setStage(null));
  };

  const copyButton = (field: Field, value: string) => (
    <Tooltip label={copied === field ? t("copied") : t("copy")}>
      <ActionIcon
        variant="subtle"
        color={copied === field ? "teal" : "gray"}
        mt={26}
        aria-label={t("copy")}
        data-field={field}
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

  // Enter in a read-only field would otherwise submit the form and send a transaction.
  const noImplicitSubmit = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter") e.preventDefault();
  };
  // The whole address, wrapped over as many lines as it needs.
  const field = (name: Field, label: string, value: string) => (
    <Group gap="xs" wrap="nowrap" align="flex-start">
      <Textarea
        label={label}
        value={value}
        readOnly
        autosize
        minRows={1}
        onKeyDown={noImplicitSubmit}
        style={{ flex: 1, minWidth: 0 }}
        styles={{
          input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: "16px", wordBreak: "break-all", resize: "none" },
        }}
      />
      {copyButton(name, value)}
    </Group>
  );

  return (
    <>
      <PanelDrawer opened={account !== null} onClose={onClose} position="left" title={t("drawerTitle")} closeLabel={t("close")}>
        {drawn && (
          <form onSubmit={submit} noValidate data-testid="account-dialog">
            <Stack gap="sm">
              <Group justify="space-between" wrap="nowrap">
                <Tooltip label={showHidden(drawn.token_symbol)} withArrow>
                  <Text fw={600} className={classes.name} data-testid="account-symbol">
                    <UserText text={shortenAddress(drawn.token_symbol, 6, 6)} />
                  </Text>
                </Tooltip>
                <Badge color={drawn.is_frozen ? "red" : "green"}>{drawn.is_frozen ? t("statusFrozen") : t("statusActive")}</Badge>
              </Group>
              <Divider />
              {field("ata", t("ataLabel"), drawn.address)}
              {field("mint", t("mintLabel"), drawn.mint)}
              {field("owner", t("ownerLabel"), drawn.owner)}
              <Group justify="space-between" wrap="nowrap">
                <Text size="sm" component="div">
                  <bdi>{t("balance")}</bdi> <AmountText raw={drawn.raw_balance} decimals={drawn.decimals} size="sm" />
                </Text>
                <Text size="sm" c="dimmed">
                  (<bdi>{t("decimals")}</bdi> <Ltr>{drawn.decimals}</Ltr>)
                </Text>
              </Group>
              <Group gap="xs">
                <Text size="xs" c="dimmed">
                  {t("programLabel")}
                </Text>
                <Badge variant="light" data-testid="account-program">
                  {drawn.program}
                </Badge>
              </Group>
              <Divider />
              <Group justify="flex-end">
                <Button type="submit" color={drawn.is_frozen ? "green" : "red"} disabled={op.busy} loading={op.busy}>
                  {drawn.is_frozen ? t("unfreeze") : t("freeze")}
                </Button>
              </Group>
              {stage !== null && (
                <Text size="xs" c="dimmed" data-testid="account-stage">
                  <Labeled label={t("progressStage")}>{stage}</Labeled>
                </Text>
              )}
            </Stack>
          </form>
        )}
      </PanelDrawer>
      <BusyOverlay visible={op.overlay} />
    </>
  );
}
