import { Card, Divider, Stack, Text, Title } from "@mantine/core";
import { IconEdit, IconKey, IconWallet } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { Box } from "../../bridge";
import { ActionTile, CardCells, HoverLift } from "../records";
import classes from "../records.module.css";
import { UserText } from "../../components/UserText";

type Props = { box: Box; onWallets: () => void; onEdit: () => void; onRecovery: () => void };

/** The card's fixed height in pixels. */
export const BOX_CARD_HEIGHT = 240;

export function BoxCard({ box, onWallets, onEdit, onRecovery }: Props) {
  const { t } = useTranslation("bc");
  return (
    <HoverLift height={BOX_CARD_HEIGHT}>
      <Card withBorder radius="md" padding="lg" h={BOX_CARD_HEIGHT} className={classes.card} data-testid="box-card">
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Title order={5} lineClamp={1}>
            <UserText text={box.title} />
          </Title>
          <Text size="sm" c="dimmed" mt="xs" lineClamp={3} style={{ wordBreak: "break-word" }}>
            <UserText text={box.description} />
          </Text>
        </Stack>
        <Stack gap="sm">
          <Divider />
          <CardCells cols={3}>
            <ActionTile
              icon={<IconWallet size={20} color="var(--mantine-color-violet-6)" />}
              label={t("actions.wallets")}
              onClick={onWallets}
            />
            <ActionTile
              icon={<IconEdit size={20} color="var(--mantine-color-blue-6)" />}
              label={t("actions.edit")}
              onClick={onEdit}
            />
            <ActionTile
              icon={<IconKey size={20} color="var(--mantine-color-orange-6)" />}
              label={t("actions.recovery")}
              onClick={onRecovery}
            />
          </CardCells>
        </Stack>
      </Card>
    </HoverLift>
  );
}
