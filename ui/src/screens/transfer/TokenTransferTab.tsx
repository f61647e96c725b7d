import { useEffect, useRef, useState } from "react";
import { Badge, Button, Divider, Group, Paper, Select, Stack, Text, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { TokenAccount, TokenTransferInput } from "../../bridge";
import { formatAmountText, isolated } from "../../lib/amountInput";
import { Labeled, Ltr } from "../../components/Ltr";
import { formatAmountCompact } from "../../lib/format";
import { useLatestLoad } from "../../lib/latest";
import { LAMPORTS_DECIMALS } from "./amount";
import { listAccounts, sendTokens } from "./api";
import { plainAmount, tokenReceiverWhileTyping, tokenSubmitCheck } from "./checks";
import { DecimalInput } from "./DecimalInput";
import { ReceiverSection, useRecipientCheck, useTransferSend, useTransferWallets } from "./TransferParts";

// Any token's amount has at most this many decimals; the chosen account's own count is stricter.
const MAX_DECIMALS = 18;

/** Lamports as SOL, every digit kept. */
function solText(lamports: number): string {
  const digits = BigInt(Math.max(0, Math.round(lamports)))
    .toString()
    .padStart(LAMPORTS_DECIMALS + 1, "0");
  return `${formatAmountText(`${digits.slice(0, -LAMPORTS_DECIMALS)}.${digits.slice(-LAMPORTS_DECIMALS)}`)} SOL`;
}
import { walletOptions } from "../../lib/walletOptions";

type Props = { senderWalletId: string; accountAddress: string };

export function TokenTransferTab({ senderWalletId, accountAddress }: Props) {
  const { t, i18n } = useTranslation(["sttc", "pay"]);
  const language = i18n.language;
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
  const byAddress = new Map(accounts.map((a) => [a.address, a]));
  // A frozen account chosen through a link stays shown, but nothing is sent from it.
  const frozen = account?.is_frozen === true;
  const decimals = account && Number.isInteger(account.decimals) ? account.decimals : MAX_DECIMALS;
  const read = plainAmount(amount, decimals, language);
  const plain = "plain" in read ? read.plain : "";
  const unit = account ? account.token_symbol || account.mint.slice(0, 6) : "";
  const shown = plain ? `${formatAmountText(plain)}${unit ? ` ${unit}` : ""}` : "";
  const check = useRecipientCheck(receiver, account ? { mint: account.mint, program: account.program } : null, !!account);
  const rent =
    check.info?.tokenAccountExists === false && typeof check.info.tokenAccountRent === "number"
      ? check.info.tokenAccountRent
      : null;

  // After a transfer the core has stored the sender's new balances: read them again, keeping the
  // chosen account. A failed read keeps the list shown.
  const reloadAccounts = (walletId: string) =>
    latestAccounts(listAccounts(walletId), (list) => {
      if (accountsOf.current === walletId) setAccounts(Array.isArray(list) ? list : []);
    });

  const transfer = () =>
    send(
      () => tokenSubmitCheck({ hasSender: sender !== null, account, receiver, amount, language }),
      () => ({ from: sender!.public_key, amount: `${plain}${unit ? ` ${unit}` : ""}`, recipient: receiver.trim() }),
      () => {
        const from = account!;
        const input: TokenTransferInput = {
          sender_wallet_id: sender!.id,
          from_token_account: from.address,
          mint: from.mint,
          symbol: from.token_symbol,
          program: from.program,
          amount_ui: Number(plain),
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
              data={accounts.map((a) => ({
                value: a.address,
                label: a.token_symbol || a.mint.slice(0, 6),
                // Nothing can leave a frozen account.
                disabled: a.is_frozen === true,
              }))}
              renderOption={({ option }) => {
                const row = byAddress.get(option.value);
                return (
                  <Group gap="xs" justify="space-between" wrap="nowrap" w="100%" data-testid="token-option">
                    <Text size="sm" span style={{ overflowWrap: "anywhere" }}>
                      {option.label}
                    </Text>
                    {row && (
                      <Group gap={6} wrap="nowrap">
                        <Text size="xs" c="dimmed" span>
                          <Ltr>{formatAmountCompact(row.raw_balance, row.decimals)}</Ltr>
                        </Text>
                        {row.is_frozen && (
                          <Badge size="sm" color="red" variant="light" tt="none">
                            {t("fields.frozen")}
                          </Badge>
                        )}
                      </Group>
                    )}
                  </Group>
                );
              }}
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
            {frozen && (
              <Text size="sm" c="red" data-testid="token-frozen">
                {t("fields.frozenNote")}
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
          refusal={check.refusal}
        >
          {rent !== null && (
            <Text size="sm" c="yellow.8" data-testid="rent-note">
              {t("pay:rent.note", { rent: isolated(solText(rent)) })}
            </Text>
          )}
        </ReceiverSection>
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
              onChange={(text) => {
                setAmount(text);
                // Only a text that does not read is shown while typing; the other checks wait for Transfer.
                const typed = plainAmount(text, decimals, language);
                setAmountError("problem" in typed ? typed.problem : null);
              }}
              error={amountError ? t(amountError, { decimals }) : undefined}
              disabled={busy}
              understood={shown ? t("pay:amount.understood", { value: isolated(shown) }) : undefined}
            />
            <Divider />
            <Button fullWidth color="violet" onClick={transfer} disabled={busy || waiting || frozen || check.refusal !== null}>
              {t("buttons.transfer")}
            </Button>
          </Stack>
        </Paper>
      </Stack>
      {closing}
    </>
  );
}
