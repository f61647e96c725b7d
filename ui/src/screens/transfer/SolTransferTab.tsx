import { useEffect, useRef, useState } from "react";
import { Button, Divider, Group, Paper, Select, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Labeled, Ltr } from "../../components/Ltr";
import { formatNumber } from "../../lib/format";
import { syncAll } from "../../lib/sync";
import { decimalNumber, formatSol, isSolanaAddress, quoteLamports } from "./amount";
import { sendSol, solBalance, usdcQuote } from "./api";
import { solAmountWhileTyping, solReceiverWhileTyping, solSubmitCheck } from "./checks";
import { DecimalInput } from "./DecimalInput";
import { useLatestValue } from "./latestValue";
import { ReceiverSection, useTransferSend, useTransferWallets } from "./TransferParts";
import { walletOptions } from "./walletOptions";

const EURO_PER_USDC = 0.93;

const solNumber = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function SolTransferTab({ senderWalletId }: { senderWalletId: string }) {
  const { t } = useTranslation("str");
  const [payerId, setPayerId] = useState<string | null>(null);
  const [receiverId, setReceiverId] = useState<string | null>(null);
  const [receiver, setReceiver] = useState("");
  const [amount, setAmount] = useState("0.1");
  const [note, setNote] = useState("");
  const [receiverError, setReceiverError] = useState<string | null>(null);
  const [amountError, setAmountError] = useState<string | null>(null);
  const [payerBalance, payerBalanceCtl] = useLatestValue<number>();
  const [receiverBalance, receiverBalanceCtl] = useLatestValue<number>();
  const [usdc, quote] = useLatestValue<number>();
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
    const lamports = quoteLamports(amount);
    if (lamports === null) quote.clear();
    else quote.load(usdcQuote(lamports).then(solNumber), { keep: true });
  }, [amount, quote]);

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
      () => solSubmitCheck({ payerKey, receiver, amount, balance: payerBalance }),
      () => sendSol(payer!.id, receiver.trim(), decimalNumber(amount)!, note),
      async () => {
        await syncAll("wallet", t);
        await refetchBalances();
      },
    );

  return (
    <>
      <Stack gap="lg" style={{ maxHeight: "100vh", overflowY: "auto" }} data-testid="sol-tab">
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
                setAmountError(solAmountWhileTyping(text, payerBalance));
              }}
              error={amountError ? t(amountError) : undefined}
              disabled={busy}
            />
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
            <Button fullWidth color="violet" onClick={transfer} disabled={busy || waiting}>
              {t("buttons.transfer")}
            </Button>
          </Stack>
        </Paper>
      </Stack>
      {closing}
    </>
  );
}
