import { useEffect, useRef, useState } from "react";
import { Button, Divider, Paper, Select, Stack, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { TokenAccount, TokenTransferInput } from "../../bridge";
import { Labeled } from "../../components/Ltr";
import { formatAmountCompact } from "../../lib/format";
import { useLatestLoad } from "../../lib/latest";
import { decimalNumber } from "./amount";
import { listAccounts, sendTokens } from "./api";
import { tokenReceiverWhileTyping, tokenSubmitCheck } from "./checks";
import { DecimalInput } from "./DecimalInput";
import { ReceiverSection, useTransferSend, useTransferWallets } from "./TransferParts";
import { walletOptions } from "./walletOptions";

type Props = { senderWalletId: string; accountAddress: string };

export function TokenTransferTab({ senderWalletId, accountAddress }: Props) {
  const { t } = useTranslation("sttc");
  const [senderId, setSenderId] = useState<string | null>(senderWalletId || null);
  const [accounts, setAccounts] = useState<TokenAccount[]>([]);
  const [accountAddr, setAccountAddr] = useState<string | null>(accountAddress || null);
  const [receiverId, setReceiverId] = useState<string | null>(null);
  const [receiver, setReceiver] = useState("");
  const [amount, setAmount] = useState("1");
  const [receiverError, setReceiverError] = useState<string | null>(null);
  const [amountError, setAmountError] = useState<string | null>(null);
  const latestAccounts = useLatestLoad();
  const accountsOf = useRef<string | null>(null);
  const { payers: senders, receivers } = useTransferWallets("");
  const { busy, waiting, send, closing } = useTransferSend(t, "token", {
    setReceiverError,
    setAmountError,
    clearAmount: () => setAmount(""),
  });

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

  // After a transfer the core has stored the sender's new balances: read them again, keeping the
  // chosen account. A failed read keeps the list shown.
  const reloadAccounts = (walletId: string) =>
    latestAccounts(listAccounts(walletId), (list) => {
      if (accountsOf.current === walletId) setAccounts(Array.isArray(list) ? list : []);
    });

  const transfer = () =>
    send(
      () => tokenSubmitCheck({ hasSender: sender !== null, account, receiver, amount }),
      () => {
        const from = account!;
        const input: TokenTransferInput = {
          sender_wallet_id: sender!.id,
          from_token_account: from.address,
          mint: from.mint,
          symbol: from.token_symbol,
          program: from.program,
          amount_ui: decimalNumber(amount)!,
          decimals: from.decimals,
          recipient_pubkey: receiver.trim(),
        };
        return sendTokens(input);
      },
      () => reloadAccounts(sender!.id),
    );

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
                <Labeled label={t("fields.balanceLabel")}>{formatAmountCompact(account.raw_balance, account.decimals)}</Labeled>
              </Text>
            )}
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
          whileTyping={tokenReceiverWhileTyping}
          busy={busy}
        />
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
