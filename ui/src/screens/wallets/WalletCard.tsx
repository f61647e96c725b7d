import { memo, useEffect, useState } from "react";
import { IconArrowsExchange, IconCheck, IconCopy, IconEdit, IconKey, IconList, IconSend } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { Wallet } from "../../bridge";
import { useBalance, type BalanceStore } from "./balances";
import { AmountText } from "../../components/AmountText";
import { Ltr } from "../../components/Ltr";
import { LazyTooltip } from "../../components/LazyTooltip";
import {
  LeanActionIcon,
  LeanBadge,
  LeanCard,
  LeanDivider,
  LeanGroup,
  LeanStack,
  LeanText,
  LeanTitle5,
} from "../../components/lean";
import { ActionTile, CardCells, HoverLift } from "../records";
import { isSolana } from "./keySchemes";
import classes from "../records.module.css";
import { UserText } from "../../components/UserText";

/** What a card's buttons do, for the card's wallet; the same object for every card of a list. */
export type WalletActions = {
  edit: (wallet: Wallet) => void;
  secret: (wallet: Wallet) => void;
  accounts: (wallet: Wallet) => void;
  sendSol: (wallet: Wallet) => void;
  swap: (wallet: Wallet) => void;
};

type Props = {
  wallet: Wallet;
  /** The list's balances; the card shows its wallet's from there. */
  balances: BalanceStore;
  actions: WalletActions;
};

/** The card's fixed height in pixels. */
export const WALLET_CARD_HEIGHT = 340;

/** The balance cell: the only part of a card that an arriving balance renders again. */
function BalanceCell({ balances, wallet }: { balances: BalanceStore; wallet: Wallet }) {
  const known = useBalance(balances, wallet.public_key);
  const balance = isSolana(wallet.key_scheme) ? known : null;
  return (
    <LeanGroup justify="flex-end" gap={4} c="violet.6" data-testid="wallet-balance">
      {balance === null ? (
        <LeanText size="sm" fw={500}>
          –
        </LeanText>
      ) : (
        <>
          <AmountText raw={Math.round(balance * 1e9)} decimals={9} size="sm" fw={500} />
          <LeanText size="xs" component="bdi" dir="ltr">
            SOL
          </LeanText>
        </>
      )}
    </LeanGroup>
  );
}

/** A wallet's card; it renders again only when its wallet, the list's balances or the actions change. */
export const WalletCard = memo(function WalletCard({ wallet, balances, actions }: Props) {
  const { t } = useTranslation("wc");
  const solana = isSolana(wallet.key_scheme);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = window.setTimeout(() => setCopied(false), 1500);
    return () => window.clearTimeout(timer);
  }, [copied]);

  const copy = () =>
    navigator.clipboard.writeText(wallet.public_key).then(
      () => setCopied(true),
      () => undefined,
    );

  const icon = (Icon: typeof IconEdit, color: string) => <Icon size={20} color={`var(--mantine-color-${color}-6)`} />;
  return (
    <HoverLift height={WALLET_CARD_HEIGHT}>
      <LeanCard radius="md" padding="lg" h={WALLET_CARD_HEIGHT} className={classes.card} data-testid="wallet-card">
        <LeanStack gap={8} style={{ minWidth: 0 }}>
          <LeanGroup justify="space-between" gap="xs">
            <LeanTitle5 lineClamp={1} style={{ minWidth: 0 }}>
              <UserText text={wallet.title} />
            </LeanTitle5>
            <LeanBadge color={solana ? "violet" : "indigo"} style={{ flexShrink: 0 }}>
              {solana ? "Solana" : "Ethereum / Arbitrum"}
            </LeanBadge>
          </LeanGroup>
          <LeanGroup gap={4}>
            <LeanText
              size="xs"
              c="dimmed"
              truncate="end"
              style={{ minWidth: 0, flex: 1 }}
              ff="monospace"
              data-testid="wallet-pubkey"
            >
              <Ltr>{wallet.public_key}</Ltr>
            </LeanText>
            <LazyTooltip label={copied ? t("tooltip.copied") : t("tooltip.copyPk")}>
              <LeanActionIcon color={copied ? "teal" : "gray"} onClick={() => void copy()} aria-label={t("tooltip.copyPk")}>
                {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
              </LeanActionIcon>
            </LazyTooltip>
          </LeanGroup>
          <CardCells cols={2}>
            <LeanText size="xs" c="dimmed">
              {t("fields.balance")}
            </LeanText>
            <BalanceCell balances={balances} wallet={wallet} />
          </CardCells>
          <LeanText size="sm" lineClamp={2} style={{ wordBreak: "break-word" }}>
            <UserText text={wallet.description} />
          </LeanText>
        </LeanStack>
        <LeanStack gap="sm">
          <LeanDivider />
          <CardCells cols={solana ? 4 : 2}>
            <ActionTile icon={icon(IconEdit, "blue")} label={t("actions.edit")} onClick={() => actions.edit(wallet)} />
            <ActionTile icon={icon(IconKey, "orange")} label={t("actions.secretKey")} onClick={() => actions.secret(wallet)} />
            {solana && (
              <ActionTile icon={icon(IconList, "teal")} label={t("actions.accounts")} onClick={() => actions.accounts(wallet)} />
            )}
            {solana && (
              <ActionTile icon={icon(IconSend, "violet")} label={t("actions.sendSol")} onClick={() => actions.sendSol(wallet)} />
            )}
            {solana && (
              <ActionTile
                icon={icon(IconArrowsExchange, "violet")}
                label={t("actions.swap")}
                onClick={() => actions.swap(wallet)}
                variant="compact"
              />
            )}
          </CardCells>
        </LeanStack>
      </LeanCard>
    </HoverLift>
  );
});
