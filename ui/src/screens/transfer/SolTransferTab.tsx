import { useEffect, useRef, useState } from "react";
import { Alert, Button, Divider, Group, Paper, Select, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { formatAmountText, isolated } from "../../lib/amountInput";
import { Labeled, Ltr } from "../../components/Ltr";
import { formatNumber } from "../../lib/format";
import { syncAll } from "../../lib/sync";
import { formatSol, isSolanaAddress, LAMPORTS_DECIMALS, quoteLamports } from "./amount";
import { feeReceiverStatus, sendSol, solBalance, usdcQuote } from "./api";
import {
  NETWORK_FEE_LAMPORTS,
  PROVIDER_FEE_LAMPORTS,
  plainAmount,
  receivedLamports,
  solAmountWhileTyping,
  solReceiverWhileTyping,
  solSubmitCheck,
} from "./checks";
import { DecimalInput } from "./DecimalInput";
import { useLatestValue } from "./latestValue";
import { ReceiverSection, useRecipientCheck, useTransferSend, useTransferWallets } from "./TransferParts";
import { walletOptions } from "../../lib/walletOptions";

const EURO_PER_USDC = 0.93;

const solNumber = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** Lamports as SOL in the interface language, every digit kept ("0.00015 SOL"). */
function lamportsText(lamports: bigint): string {
  const negative = lamports < 0n;
  const digits = (negative ? -lamports : lamports).toString().padStart(LAMPORTS_DECIMALS + 1, "0");
  const plain = `${digits.slice(0, -LAMPORTS_DECIMALS)}.${digits.slice(-LAMPORTS_DECIMALS)}`;
  return `${negative ? "-" : ""}${formatAmountText(plain)} SOL`;
}

export function SolTransferTab({ senderWalletId }: { senderWalletId: string }) {
  const { t, i18n } = useTranslation(["str", "pay"]);
  const language = i18n.language;
  const [payerId, setPayerId] = useState<string | null>(null);
  const [receiverId, setReceiverId] = useState<string | null>(null);
  const [receiver, setReceiver] = useState("");
  const [amount, setAmount] = useState("0.1");
  const [note, setNote] = useState("");
  const [receiverError, setReceiverError] = useState<string | null>(null);
  const [amountError, setAmountError] = useState<string | null>(null);
  const [payerBalance, payerBalanceCtl] = useLatestValue<number>();
  const [receiverBalance, receiverBalanceCtl] = useLatestValue<number>();
  const [usdc, quote, quoteFailed] = useLatestValue<number>();
  // A build without a fee receiver refuses every SOL transfer: said before the form is filled in.
  const [noFeeReceiver, setNoFeeReceiver] = useState(false);
  useEffect(() => {
    let live = true;
    feeReceiverStatus()
      .then((s) => live && setNoFeeReceiver(s?.configured === false))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  const { payers, receivers } = useTransferWallets(senderWalletId, (rows) => {
    if (senderWalletId && rows.some((w) => w.id === senderWalletId)) setPayerId(senderWalletId);
  });
  const { busy, waiting, send, closing } = useTransferSend(t, "sol", {
    setReceiverError,
    setAmountError,
    clearAmount: () => setAmount(""),
  });

  const payer = payers.find((w) => w.id === payerId) ?? null;
  const payerKey = payer?.public_key ?? null;
  const read = plainAmount(amount, LAMPORTS_DECIMALS, language);
  const plain = "plain" in read ? read.plain : "";
  const received = receivedLamports(plain);
  const check = useRecipientCheck(receiver, null);

  useEffect(() => {
    if (payerKey === null) payerBalanceCtl.clear();
    else payerBalanceCtl.load(solBalance(payerKey).then(solNumber));
  }, [payerKey, payerBalanceCtl]);

  useEffect(() => {
    const to = receiver.trim();
    if (isSolanaAddress(to)) receiverBalanceCtl.load(solBalance(to).then(solNumber));
    else receiverBalanceCtl.clear();
  }, [receiver, receiverBalanceCtl]);

  useEffect(() => {
    const lamports = quoteLamports(plain);
    if (lamports === null) quote.clear();
    else quote.load(usdcQuote(lamports).then(solNumber), { keep: true });
  }, [plain, quote]);

  const current = useRef({ payerKey, receiver });
  current.current = { payerKey, receiver };

  const refetchBalances = async () => {
    const { payerKey: from, receiver: text } = current.current;
    const to = text.trim();
    const payerTicket = payerBalanceCtl.begin();
    const receiverTicket = receiverBalanceCtl.begin();
    try {
      const [p, r] = await Promise.all([
        from === null ? Promise.resolve(null) : solBalance(from),
        isSolanaAddress(to) ? solBalance(to) : Promise.resolve(null),
      ]);
      payerTicket.set(solNumber(p));
      receiverTicket.set(solNumber(r));
    } catch {
      // Either fetch failed: both keep what they showed.
    }
  };

  const transfer = () =>
    send(
      () => solSubmitCheck({ payerKey, receiver, amount, balance: payerBalance, language }),
      () => ({ from: payerKey!, amount: `${plain} SOL`, recipient: receiver.trim() }),
      () => sendSol(payer!.id, receiver.trim(), Number(plain), note),
      async () => {
        await syncAll("wallet", t);
        await refetchBalances();
      },
    );

  return (
    <>
      <Stack gap="lg" style={{ maxHeight: "100vh", overflowY: "auto" }} data-testid="sol-tab">
        {noFeeReceiver && (
          <Alert
            color="red"
            variant="light"
            title={t("feeReceiverMissing.title")}
            data-testid="no-fee-receiver"
            style={{ flexShrink: 0 }}
          >
            {t("feeReceiverMissing.message")}
          </Alert>
        )}
        <Paper withBorder p="md" radius="md">
          <Title order={4} mb="sm">
            {t("sections.payer")}
          </Title>
          <Stack gap="sm">
            <Select
              label={t("fields.selectWallet")}
              data={walletOptions(payers)}
              value={payer ? payerId : null}
              onChange={setPayerId}
              disabled={busy}
              comboboxProps={{ withinPortal: true }}
            />
            <TextInput label={t("fields.publicKey")} value={payerKey ?? ""} readOnly />
            <Text size="sm" c="dimmed" data-testid="payer-balance">
              <Labeled label={t("fields.balanceLabel")}>{formatSol(payerBalance)}</Labeled>
            </Text>
          </Stack>
        </Paper>
        <ReceiverSection
          t={t}
          receivers={receivers}
          receiverId={receiverId}
          setReceiverId={setReceiverId}
          receiver={receiver}
          setReceiver={setReceiver}
          error={receiverError}
          setError={setReceiverError}
          whileTyping={(text) => solReceiverWhileTyping(text, payerKey)}
          busy={busy}
          refusal={check.refusal}
        >
          <Text size="sm" c="dimmed" data-testid="receiver-balance">
            <Labeled label={t("fields.balanceLabel")}>{formatSol(receiverBalance)}</Labeled>
          </Text>
        </ReceiverSection>
        <Paper withBorder p="md" radius="md">
          <Title order={4} mb="sm">
            {t("sections.amount")}
          </Title>
          <Stack gap="sm">
            <DecimalInput
              label={t("fields.amountLabel")}
              value={amount}
              min="0.1"
              step="0.1"
              onChange={(text) => {
                setAmount(text);
                setAmountError(solAmountWhileTyping(text, payerBalance, language));
              }}
              error={amountError ? t(amountError, { decimals: LAMPORTS_DECIMALS }) : undefined}
              disabled={busy}
              understood={plain ? t("pay:amount.understood", { value: isolated(`${formatAmountText(plain)} SOL`) }) : undefined}
            />
            {received !== null && received > 0n && (
              <Stack gap={2} data-testid="sol-breakdown">
                <Group justify="space-between" gap="xs">
                  <Text size="sm">{t("pay:fees.receives")}</Text>
                  <Text size="sm" fw={500}>
                    {lamportsText(received)}
                  </Text>
                </Group>
                <Group justify="space-between" gap="xs">
                  <Text size="sm" c="dimmed">
                    {t("pay:fees.providerFee")}
                  </Text>
                  <Text size="sm" c="dimmed">
                    {lamportsText(PROVIDER_FEE_LAMPORTS)}
                  </Text>
                </Group>
                <Group justify="space-between" gap="xs">
                  <Text size="sm" c="dimmed">
                    {t("pay:fees.networkFee")}
                  </Text>
                  <Text size="sm" c="dimmed">
                    {lamportsText(NETWORK_FEE_LAMPORTS)}
                  </Text>
                </Group>
              </Stack>
            )}
            <Textarea
              label={t("fields.note")}
              value={note}
              onChange={(e) => setNote(e.currentTarget.value)}
              autosize
              minRows={2}
              disabled={busy}
            />
            <Divider />
            <Group justify="space-between" data-testid="estimate">
              <Text size="sm" c="dimmed">
                ≈ <Ltr>{usdc === null ? "–" : `${formatNumber(usdc, 2, 2, false)} USDC`}</Ltr>
              </Text>
              <Text size="sm" c="dimmed">
                ≈ <Ltr>{usdc === null ? "–" : `${formatNumber(usdc * EURO_PER_USDC, 2, 2, false)} €`}</Ltr>
              </Text>
            </Group>
            {usdc === null && quoteFailed && plain !== "" && (
              <Text size="xs" c="dimmed" mt={-8} data-testid="estimate-unavailable">
                {t("estimate.unavailable")}
              </Text>
            )}
            <Button fullWidth color="violet" onClick={transfer} disabled={busy || waiting || check.refusal !== null}>
              {t("buttons.transfer")}
            </Button>
          </Stack>
        </Paper>
      </Stack>
      {closing}
    </>
  );
}
