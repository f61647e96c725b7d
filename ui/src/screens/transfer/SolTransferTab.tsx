import { useEffect, useRef, useState } from "react";
import { Button, Divider, Group, Modal, Paper, Select, Stack, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { WalletWithBox } from "../../bridge";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { useLatestLoad } from "../../lib/latest";
import { notifyFailureTitled, notifyNotice, notifySuccessTitled } from "../../lib/notify";
import { syncAll } from "../../lib/sync";
import { formatSol, isSolanaAddress, quoteLamports } from "./amount";
import { listPayers, listReceivers, sendSol, solBalance, usdcQuote } from "./api";
import { solAmountWhileTyping, solReceiverWhileTyping, solSubmitCheck } from "./checks";
import { DecimalInput } from "./DecimalInput";
import { failureText, useLatestValue } from "./latestValue";
import { walletOptions } from "./walletOptions";

const EURO_PER_USDC = 0.93;

const solNumber = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function SolTransferTab({ senderWalletId }: { senderWalletId: string }) {
  const { t } = useTranslation("str");
  const [payers, setPayers] = useState<WalletWithBox[]>([]);
  const [receivers, setReceivers] = useState<WalletWithBox[]>([]);
  const [payerId, setPayerId] = useState<string | null>(null);
  const [receiverId, setReceiverId] = useState<string | null>(null);
  const [receiver, setReceiver] = useState("");
  const [amount, setAmount] = useState("0.1");
  const [note, setNote] = useState("");
  const [receiverError, setReceiverError] = useState<string | null>(null);
  const [amountError, setAmountError] = useState<string | null>(null);
  const [modal, setModal] = useState<string | null>(null);
  const [payerBalance, payerBalanceCtl] = useLatestValue<number>();
  const [receiverBalance, receiverBalanceCtl] = useLatestValue<number>();
  const [usdc, quote] = useLatestValue<number>();
  const latestPayers = useLatestLoad();
  const latestReceivers = useLatestLoad();
  const sending = useRef(false);
  const op = useBusyOperation(
    () => notifyNotice(t("notifications.stillProcessing.message"), { title: t("notifications.stillProcessing.title") }),
    { outliveScreen: true },
  );

  const payer = payers.find((w) => w.id === payerId) ?? null;
  const payerKey = payer?.public_key ?? null;

  useEffect(() => {
    void latestPayers(
      listPayers(),
      (list) => {
        const rows = Array.isArray(list) ? list : [];
        setPayers(rows);
        if (senderWalletId && rows.some((w) => w.id === senderWalletId)) setPayerId(senderWalletId);
      },
      () => setPayers([]),
    );
    void latestReceivers(
      listReceivers(),
      (list) => setReceivers(Array.isArray(list) ? list : []),
      () => setReceivers([]),
    );
  }, [senderWalletId, latestPayers, latestReceivers]);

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

  const transfer = () => {
    if (sending.current) return;
    setReceiverError(null);
    setAmountError(null);
    const check = solSubmitCheck({ payerKey, receiver, amount, balance: payerBalance });
    if (check) {
      if ("modal" in check) setModal(check.modal);
      else if ("receiver" in check) setReceiverError(check.receiver);
      else setAmountError(check.amount);
      return;
    }
    sending.current = true;
    const from = payer!;
    op.run(() => sendSol(from.id, receiver.trim(), Number(amount.trim()), note))
      .then(
        async (answer) => {
          notifySuccessTitled(
            t("notifications.completed.title"),
            t("notifications.completed.message", { signature: answer?.signature ?? "" }),
          );
          await syncAll("wallet", t);
          await refetchBalances();
        },
        (e) => notifyFailureTitled(t("notifications.failed.title"), failureText(e)),
      )
      .finally(() => {
        sending.current = false;
      });
  };

  const busy = op.busy;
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
              {t("fields.balanceLabel")}: {formatSol(payerBalance)}
            </Text>
          </Stack>
        </Paper>
        <Paper withBorder p="md" radius="md">
          <Title order={4} mb="sm">
            {t("sections.receiver")}
          </Title>
          <Stack gap="sm">
            <Select
              label={t("fields.selectWallet")}
              data={walletOptions(receivers)}
              value={receiverId}
              onChange={(id) => {
                setReceiverId(id);
                const wallet = receivers.find((w) => w.id === id);
                if (id && wallet) {
                  setReceiver(wallet.public_key);
                  setReceiverError(null);
                }
              }}
              disabled={busy}
              comboboxProps={{ withinPortal: true }}
            />
            <TextInput
              label={t("fields.publicKey")}
              placeholder={t("fields.receiverPlaceholder")}
              value={receiver}
              onChange={(e) => {
                const text = e.currentTarget.value;
                setReceiver(text);
                setReceiverId(null);
                const key = solReceiverWhileTyping(text, payerKey);
                setReceiverError(key);
              }}
              error={receiverError ? t(receiverError) : undefined}
              disabled={busy}
              autoComplete="off"
            />
            <Text size="sm" c="dimmed" data-testid="receiver-balance">
              {t("fields.balanceLabel")}: {formatSol(receiverBalance)}
            </Text>
          </Stack>
        </Paper>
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
                ≈ {usdc === null ? "–" : `${usdc.toFixed(2)} USDC`}
              </Text>
              <Text size="sm" c="dimmed">
                ≈ {usdc === null ? "–" : `${(usdc * EURO_PER_USDC).toFixed(2)} €`}
              </Text>
            </Group>
            <Button fullWidth color="violet" onClick={transfer} disabled={busy}>
              {t("buttons.transfer")}
            </Button>
          </Stack>
        </Paper>
      </Stack>
      <Modal opened={modal !== null} onClose={() => setModal(null)} title={t("modals.transferErrorTitle")} centered>
        <Text c="red">{modal ? t(modal) : ""}</Text>
      </Modal>
      <BusyOverlay visible={op.overlay} />
    </>
  );
}
