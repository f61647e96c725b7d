import { useEffect, useState } from "react";
import { ActionIcon, Card, Divider, Group, Text, Title } from "@mantine/core";
import { IconCheck, IconCoin, IconCopy, IconEdit } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { TokenAccount } from "../../bridge";
import { AmountText } from "../../components/AmountText";
import { LazyTooltip } from "../../components/LazyTooltip";
import { Labeled, Ltr } from "../../components/Ltr";
import { shortenAddress } from "../../lib/format";
import { reportError } from "../../lib/notify";
import { HoverLift } from "../records";
import { cardName, programNameKey } from "./rules";
import records from "../records.module.css";
import classes from "./accounts.module.css";
import { UserText } from "../../components/UserText";
import { showHidden } from "../../lib/userText";

export const COPIED_MS = 1200;

type Props = { account: TokenAccount; onSend: () => void; onDetails: () => void };

/** The card's fixed height in pixels. */
export const TOKEN_ACCOUNT_CARD_HEIGHT = 200;

export function TokenAccountCard({ account, onSend, onDetails }: Props) {
  const { t } = useTranslation("acc");
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), COPIED_MS);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = () =>
    navigator.clipboard.writeText(account.address).then(
      () => setCopied(true),
      (e) => reportError("Copy account address failed", e, `Account address: ${account.address}`),
    );

  const name = cardName(account);
  const title = (
    <Title order={5} className={classes.name} data-testid="account-name">
      <UserText text={name.text} />
    </Title>
  );
  return (
    <HoverLift height={TOKEN_ACCOUNT_CARD_HEIGHT}>
      <Card withBorder radius="md" padding="lg" h={TOKEN_ACCOUNT_CARD_HEIGHT} className={records.card} data-testid="account-card">
        <div>
          <Group justify="space-between" wrap="nowrap" gap="xs">
            {name.full ? <LazyTooltip label={showHidden(name.full)}>{title}</LazyTooltip> : title}
            <Group gap={2} wrap="nowrap" style={{ flexShrink: 0 }}>
              <LazyTooltip label={t("sendTokens")}>
                <ActionIcon
                  variant="transparent"
                  radius="xl"
                  className={classes.iconButton}
                  aria-label={t("sendTokens")}
                  onClick={onSend}
                >
                  <IconCoin size={18} color="var(--mantine-color-violet-6)" />
                </ActionIcon>
              </LazyTooltip>
              <LazyTooltip label={copied ? t("copied") : t("copyAccountAddress")}>
                <ActionIcon
                  variant="transparent"
                  radius="xl"
                  className={classes.iconButton}
                  color={copied ? "teal" : "gray"}
                  aria-label="Copy account"
                  onClick={() => void copy()}
                >
                  {copied ? <IconCheck size={18} /> : <IconCopy size={18} />}
                </ActionIcon>
              </LazyTooltip>
              <LazyTooltip label={t("detailsFreeze")}>
                <ActionIcon
                  variant="transparent"
                  radius="xl"
                  color="gray"
                  className={classes.iconButton}
                  aria-label={t("editAccount")}
                  onClick={onDetails}
                >
                  <IconEdit size={18} />
                </ActionIcon>
              </LazyTooltip>
            </Group>
          </Group>
          <Text size="sm" c="dimmed" className={classes.mono} data-testid="account-address">
            <Ltr>{shortenAddress(account.address, 6, 6)}</Ltr>
          </Text>
        </div>
        <div>
          <Divider mb="xs" />
          <Group justify="space-between" wrap="nowrap" gap="xs">
            <Text size="xs" c="dimmed" component="div" data-testid="account-balance">
              <Labeled label={t("balance")}>
                <AmountText raw={account.raw_balance} decimals={account.decimals} size="xs" />
              </Labeled>
            </Text>
            <Text size="xs" c="dimmed">
              <Labeled label={t("decimals")}>{account.decimals}</Labeled>
            </Text>
          </Group>
          <Group justify="space-between" wrap="nowrap" gap="xs" mt={4}>
            <Text size="xs" c="dimmed" data-testid="account-owner">
              <Labeled label={t("owner")}>{shortenAddress(account.owner, 4, 4)}</Labeled>
            </Text>
            <Text size="xs" c="dimmed" data-testid="account-status">
              <Text span inherit c={account.is_frozen ? "red.6" : "green.6"}>
                {account.is_frozen ? t("statusFrozen") : t("statusActive")}
              </Text>
              {` (${t(programNameKey(account.program)).toUpperCase()})`}
            </Text>
          </Group>
        </div>
      </Card>
    </HoverLift>
  );
}
