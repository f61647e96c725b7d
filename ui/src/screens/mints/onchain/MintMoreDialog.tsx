import { useEffect, useRef, useState } from "react";
import { Button, Group, Stack, Text, TextInput } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Labeled, useColon } from "../../../components/Ltr";
import type { MintAddress } from "../../../bridge";
import { useBusyOperation } from "../../../lib/busyOperation";
import { errorText } from "../../../lib/errorText";
import { formatAmountCompact } from "../../../lib/format";
import { notifyMoneyFailure, notify, SUCCESS } from "../../../lib/notify";
import { emitRefresh } from "../../../lib/refresh";
import { mintToExisting, walletVault } from "../api";
import { formatAmountText } from "../../../lib/amountInput";
import { previewUnits, readMintAmount, type AmountScale } from "./amounts";
import { Lines } from "./Lines";
import { OnchainDrawer } from "./OnchainDrawer";
import { ScaleSelect } from "./ScaleSelect";
import { useWalletOptions, WalletSelect } from "./WalletSelect";
import { publicKeyOf } from "../../../lib/walletOptions";

type Props = { mint: MintAddress; onClose: () => void };

/** Mints more of a registered mint; created afresh for each chosen entry. */
export function MintMoreDialog({ mint, onClose }: Props) {
  const { t, i18n } = useTranslation(["mmd", "pay"]);
  const colon = useColon();
  const [walletId, setWalletId] = useState<string | null>(null);
  const [amount, setAmount] = useState("0");
  const [scale, setScale] = useState<AmountScale>("unit");
  const [recipient, setRecipient] = useState<string | null>(null);
  const { busy, run, isRunning } = useBusyOperation(null);
  const shown = useRef(true);
  const closed = useRef(false);
  const wallets = useWalletOptions();
  const loadWallets = wallets.load;

  useEffect(() => {
    shown.current = true;
    loadWallets();
    return () => {
      shown.current = false;
    };
  }, [loadWallets]);

  const close = () => {
    if (closed.current || !shown.current) return;
    closed.current = true;
    onClose();
  };

  const decimals = Number.isInteger(mint.decimals) ? mint.decimals : 0;
  const read = readMintAmount(amount, scale, decimals, i18n.language);
  const units = read.units;
  const positive = units.kind !== "invalid" && /[1-9]/.test(read.plain);
  const canMint = walletId !== null && positive && units.kind === "exact";

  const submit = async () => {
    if (isRunning() || !canMint || units.kind !== "exact" || !walletId) return;
    const raw = units.value;
    const recipientKey = publicKeyOf(wallets.groups, recipient);
    await run(async () => {
      try {
        // The secret lives in this call only.
        const vault = await walletVault(walletId);
        const result = await mintToExisting({
          base58_secret: vault.secret_key,
          mint: mint.address,
          amount: raw,
          program: "classic",
          ...(recipientKey !== undefined ? { recipient_owner: recipientKey } : {}),
        });
        void emitRefresh("mints");
        notify(SUCCESS, <Lines text={`${t("signature")}${colon}${result.sig_mint_to}\nATA${colon}${result.recipient_ata}`} />, {
          title: t("successTitle"),
          withBorder: true,
        });
        close();
      } catch (e) {
        // Sent but unconfirmed: the amount is emptied so the same mint is not offered again at once.
        if (notifyMoneyFailure(t("errorTitle"), errorText(e), { withBorder: true }) && shown.current) setAmount("0");
      }
    });
  };

  return (
    <OnchainDrawer opened onClose={close} title={t("title")} testId="mint-more-dialog" onSubmit={() => void submit()}>
      <Stack gap="md">
        <Text size="sm" c="dimmed" style={{ wordBreak: "break-all" }} data-testid="mint-more-address">
          <Labeled label={t("mintLabel")}>{mint.address}</Labeled>
        </Text>
        <WalletSelect
          groups={wallets.signers}
          label={t("walletLabel")}
          placeholder={t("walletPlaceholder")}
          withAsterisk
          value={walletId}
          onChange={setWalletId}
        />
        <Group align="flex-start" gap="sm" wrap="nowrap">
          <TextInput
            label={t("amountLabel")}
            description={t("amountDescription")}
            withAsterisk
            inputMode="decimal"
            autoComplete="off"
            value={amount}
            onChange={(e) => setAmount(e.currentTarget.value)}
            error={
              read.problem
                ? t(`pay:amount.${read.problem}`, { decimals: read.allowed })
                : units.kind === "inexact"
                  ? t("amountInexact")
                  : undefined
            }
            style={{ flex: 1 }}
          />
          <ScaleSelect
            label={t("scaleLabel")}
            texts={{ unit: t("scaleUnit"), k: t("scaleK"), m: t("scaleM"), b: t("scaleB") }}
            value={scale}
            onChange={setScale}
          />
        </Group>
        {read.plain && (
          <Text size="xs" c="dimmed" mt={-8} data-testid="amount-understood">
            {t("pay:amount.understood", { value: formatAmountText(read.plain, i18n.language) })}
          </Text>
        )}
        <Text size="sm" c="dimmed" data-testid="mint-more-preview">
          <Labeled label={t("resultPreview")}>{positive ? formatAmountCompact(previewUnits(units), decimals) : "0"}</Labeled>
        </Text>
        <WalletSelect
          groups={wallets.groups}
          label={t("recipientLabel")}
          description={t("recipientPlaceholder")}
          clearable
          value={recipient}
          onChange={setRecipient}
        />
        <Group justify="flex-end" gap="sm" mt="sm">
          <Button variant="default" onClick={close}>
            {t("cancel")}
          </Button>
          <Button type="submit" loading={busy} disabled={!canMint || busy}>
            {t("mintAction")}
          </Button>
        </Group>
      </Stack>
    </OnchainDrawer>
  );
}
