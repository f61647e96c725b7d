import { useEffect, useRef, useState } from "react";
import { Button, Divider, Modal, Paper, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { TokenAccount, TokenTransferInput, WalletWithBox } from "../../bridge";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { formatAmountCompact } from "../../lib/format";
import { useLatestLoad } from "../../lib/latest";
import { notifyFailureTitled, notifyNotice, notifySuccessTitled } from "../../lib/notify";
import { listAccounts, listPayers, listReceivers, sendTokens } from "./api";
import { tokenReceiverWhileTyping, tokenSubmitCheck } from "./checks";
import { DecimalInput } from "./DecimalInput";
import { failureText } from "./latestValue";
import { walletOptions } from "./walletOptions";

type Props = { senderWalletId: string; accountAddress: string };

export function TokenTransferTab({ senderWalletId, accountAddress }: Props) {
  const { t } = useTranslation("sttc");
  const [senders, setSenders] = useState<WalletWithBox[]>([]);
  const [receivers, setReceivers] = useState<WalletWithBox[]>([]);
  const [senderId, setSenderId] = useState<string | null>(senderWalletId || null);
  const [accounts, setAccounts] = useState<TokenAccount[]>([]);
  const [accountAddr, setAccountAddr] = useState<string | null>(accountAddress || null);
  const [receiverId, setReceiverId] = useState<string | null>(null);
  const [receiver, setReceiver] = useState("");
  const [amount, setAmount] = useState("1");
  const [receiverError, setReceiverError] = useState<string | null>(null);
  const [amountError, setAmountError] = useState<string | null>(null);
  const [modal, setModal] = useState<string | null>(null);
  const latestSenders = useLatestLoad();
  const latestReceivers = useLatestLoad();
  const latestAccounts = useLatestLoad();
  const accountsOf = useRef<string | null>(null);
  const sending = useRef(false);
  const op = useBusyOperation(
    () => notifyNotice(t("notifications.stillProcessing.message"), { title: t("notifications.stillProcessing.title") }),
    { outliveScreen: true },
  );

  useEffect(() => {
    void latestSenders(
      listPayers(),
      (list) => setSenders(Array.isArray(list) ? list : []),
      () => setSenders([]),
    );
    void latestReceivers(
      listReceivers(),
      (list) => setReceivers(Array.isArray(list) ? list : []),
      () => setReceivers([]),
    );
  }, [latestSenders, latestReceivers]);

  useEffect(() => {
    // Another wallet's accounts must not stay choosable while this wallet's list loads.
    if (accountsOf.current !== senderId) setAccounts([]);
    accountsOf.current = senderId;
    if (!senderId) {
      void latestAccounts(Promise.resolve(null), () => {
        setAccounts([]);
        setAccountAddr(null);
      });
      return;
    }
    void latestAccounts(
      listAccounts(senderId),
      (list) => {
        const rows = Array.isArray(list) ? list : [];
        setAccounts(rows);
        if (accountAddress && rows.some((a) => a.address === accountAddress)) setAccountAddr(accountAddress);
      },
      () => {
        setAccounts([]);
        setAccountAddr(null);
      },
    );
  }, [senderId, accountAddress, latestAccounts]);

  const sender = senders.find((w) => w.id === senderId) ?? null;
  const account = accounts.find((a) => a.address === accountAddr) ?? null;

  const transfer = () => {
    if (sending.current) return;
    setReceiverError(null);
    setAmountError(null);
    const check = tokenSubmitCheck({ hasSender: sender !== null, account, receiver, amount });
    if (check) {
      if ("modal" in check) setModal(check.modal);
      else if ("receiver" in check) setReceiverError(check.receiver);
      else setAmountError(check.amount);
      return;
    }
    const from = account!;
    const input: TokenTransferInput = {
      sender_wallet_id: sender!.id,
      from_token_account: from.address,
      mint: from.mint,
      symbol: from.token_symbol,
      program: from.program,
      amount_ui: Number(amount.trim()),
      decimals: from.decimals,
      recipient_pubkey: receiver.trim(),
    };
    sending.current = true;
    op.run(() => sendTokens(input))
      .then(
        (answer) =>
          notifySuccessTitled(
            t("notifications.completed.title"),
            t("notifications.completed.message", { signature: answer?.signature ?? "" }),
          ),
        (e) => notifyFailureTitled(t("notifications.failed.title"), failureText(e)),
      )
      .finally(() => {
        sending.current = false;
      });
  };

  const busy = op.busy;
  return (
    <>
      <Stack gap="lg" data-testid="token-tab">
        <Paper withBorder p="md" radius="md">
          <Title order={4} mb="sm">
            {t("sections.sender")}
          </Title>
          <Stack gap="sm">
            <Select
              label={t("fields.wallet")}
              data={walletOptions(senders)}
              value={sender ? senderId : null}
              onChange={setSenderId}
              disabled={busy}
              comboboxProps={{ withinPortal: true }}
            />
            <Select
              label={t("fields.tokenAccount")}
              placeholder={t("fields.tokenAccountPlaceholder")}
              data={accounts.map((a) => ({ value: a.address, label: a.token_symbol || a.mint.slice(0, 6) }))}
              value={account ? accountAddr : null}
              onChange={setAccountAddr}
              disabled={!senderId || busy}
              comboboxProps={{ withinPortal: true }}
            />
            {account && (
              <Text size="sm" c="dimmed" data-testid="token-balance">
                {t("fields.balanceLabel")}: {formatAmountCompact(account.raw_balance, account.decimals)}
              </Text>
            )}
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
                setReceiverError(tokenReceiverWhileTyping(text));
              }}
              error={receiverError ? t(receiverError) : undefined}
              disabled={busy}
              autoComplete="off"
            />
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
              min="0"
              step="1"
              onChange={setAmount}
              error={amountError ? t(amountError) : undefined}
              disabled={busy}
            />
            <Divider />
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
