import { useEffect, useState, type ReactNode } from "react";
import { ActionIcon, Badge, Card, Divider, Group, Stack, Text, Title } from "@mantine/core";
import { IconCheck, IconCoins, IconCopy, IconKey, IconPencil } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { MintAddress } from "../../bridge";
import { AmountText } from "../../components/AmountText";
import { LazyTooltip } from "../../components/LazyTooltip";
import { UserText } from "../../components/UserText";
import { Labeled, Ltr } from "../../components/Ltr";
import { shortenAddress } from "../../lib/format";
import { HoverLift } from "../records";
import classes from "../records.module.css";

type Props = { mint: MintAddress; onMintMore: () => void; onChangeAuthority: () => void; onEdit: () => void };

/** The card's fixed height in pixels. */
export const MINT_CARD_HEIGHT = 200;

export function MintCard({ mint, onMintMore, onChangeAuthority, onEdit }: Props) {
  const { t } = useTranslation("mc");
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 1200);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = () =>
    navigator.clipboard.writeText(mint.address).then(
      () => setCopied(true),
      () => undefined,
    );

  const icon = (label: string, aria: string, onClick: () => void, child: ReactNode, color?: string) => (
    <LazyTooltip label={label} withArrow>
      <ActionIcon variant="subtle" color={color ?? "violet"} aria-label={aria} onClick={onClick}>
        {child}
      </ActionIcon>
    </LazyTooltip>
  );

  return (
    <HoverLift height={MINT_CARD_HEIGHT}>
      <Card withBorder radius="md" padding="lg" h={MINT_CARD_HEIGHT} className={classes.card} data-testid="mint-card">
        <Stack gap={4} style={{ minWidth: 0 }}>
          <Group justify="space-between" wrap="nowrap" gap="xs">
            {/* A symbol too long for the card is read whole in its tooltip. */}
            <LazyTooltip label={mint.symbol} openDelay={300}>
              <Title order={5} lineClamp={1} style={{ minWidth: 0, wordBreak: "break-all" }} data-testid="mint-symbol">
                <UserText text={mint.symbol} />
              </Title>
            </LazyTooltip>
            <Group gap={2} wrap="nowrap">
              {icon(t("mintMore"), "Mint more", onMintMore, <IconCoins size={18} />)}
              {icon(
                copied ? t("copied") : t("copyMintAddress"),
                "Copy",
                () => void copy(),
                copied ? <IconCheck size={18} /> : <IconCopy size={18} />,
                copied ? "teal" : "gray",
              )}
              {icon(t("changeAuthority"), "Change authority", onChangeAuthority, <IconKey size={18} />, "orange")}
              {icon(t("edit"), "Edit", onEdit, <IconPencil size={18} />, "blue")}
            </Group>
          </Group>
          <Text size="sm" c="dimmed" ff="monospace" data-testid="mint-address">
            <Ltr>{shortenAddress(mint.address, 6, 6)}</Ltr>
          </Text>
          {mint.lookalike ? (
            <Group>
              <Badge color="red" variant="light" tt="none" data-testid="mint-lookalike">
                {t("lookalike")}
              </Badge>
            </Group>
          ) : null}
        </Stack>
        <Stack gap={6}>
          <Divider />
          <Group justify="space-between" gap="xs" wrap="wrap">
            <Text size="sm" data-testid="mint-decimals">
              <Labeled label={t("decimals")}>{mint.decimals}</Labeled>
            </Text>
            <Text size="sm" component="div" data-testid="mint-supply">
              <Labeled label={t("totalSupply")}>
                {mint.supply === null || mint.supply === undefined ? (
                  "–"
                ) : (
                  <AmountText raw={mint.supply} decimals={mint.decimals} />
                )}
              </Labeled>
            </Text>
            <Text size="xs" c="violet" ff="monospace" data-testid="mint-id">
              <Labeled label="ID">{shortenAddress(mint.id, 4, 4)}</Labeled>
            </Text>
          </Group>
        </Stack>
      </Card>
    </HoverLift>
  );
}
