// What the SOL and token tabs share: the wallet lists, the receiver section, the send flow and the
// error modal. Texts come through the caller's `t`, so each tab keeps its own namespace.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Button, Group, Modal, Paper, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import type { RecipientCheck, WalletWithBox } from "../../bridge";
import { BusyOverlay } from "../../components/BusyOverlay";
import { isolated } from "../../lib/amountInput";
import { useBusyOperation } from "../../lib/busyOperation";
import { useLatestLoad } from "../../lib/latest";
import { SUCCESS, notifyMoneyFailure, notifySignature, notify, NOTICE } from "../../lib/notify";
import {
  beginTransfer,
  blockingPayment,
  markReported,
  payments,
  runningOf,
  shortAddress,
  type Blocking,
  type TransferKind,
} from "../../lib/payments";
import { isSolanaAddress } from "./amount";
import { checkRecipient, listPayers, listReceivers } from "./api";
import type { SubmitCheck } from "./checks";
import { failureText } from "./latestValue";
import { solanaSigners, walletOptions } from "../../lib/walletOptions";

/** Loads the wallets that can pay (Solana, with a secret) and those that can receive, once per `key`. */
export function useTransferWallets(key: string, onPayers?: (rows: WalletWithBox[]) => void) {
  const [payers, setPayers] = useState<WalletWithBox[]>([]);
  const [receivers, setReceivers] = useState<WalletWithBox[]>([]);
  const latestPayers = useLatestLoad();
  const latestReceivers = useLatestLoad();
  const payersLoaded = useRef(onPayers);
  payersLoaded.current = onPayers;

  useEffect(() => {
    void latestPayers(
      listPayers(),
      (list) => {
        // Only Solana keys can pay here; a vault entry of another chain cannot sign.
        const rows = solanaSigners(Array.isArray(list) ? list : []);
        setPayers(rows);
        payersLoaded.current?.(rows);
      },
      () => setPayers([]),
    );
    void latestReceivers(
      listReceivers(),
      (list) => setReceivers(Array.isArray(list) ? list : []),
      () => setReceivers([]),
    );
  }, [key, latestPayers, latestReceivers]);

  return { payers, receivers };
}

type FieldErrors = {
  setReceiverError: (key: string | null) => void;
  setAmountError: (key: string | null) => void;
  /** Empties the amount once a transfer was sent: confirmed, or not confirmed yet. */
  clearAmount: () => void;
};

/** What a transfer is about to pay, for the question about a payment still pending. */
/** `amount`: the plain value typed and its unit ("0.5 SOL"). */
export type TransferIntent = { from: string; amount: string; recipient: string };

export type { TransferKind };

// Per tab, the notices of sent but unconfirmed transfers still open. The tab sends nothing while
// one is open, also when it was left and opened again meanwhile.
const unconfirmed: Record<TransferKind, number> = { sol: 0, token: 0 };
const watchers = new Set<() => void>();
const watchUnconfirmed = (watcher: () => void) => {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
};
function countUnconfirmed(kind: TransferKind, delta: number) {
  unconfirmed[kind] += delta;
  for (const w of watchers) w();
}

/**
 * The send flow of a tab: one send at a time, the busy overlay with its still-processing notice,
 * the submit check routed to the modal or a field, and the titled success or failure notification.
 * A transfer that may still land shows its signature in a notice that stays, and the tab sends
 * nothing until that notice is closed. A send of this tab still running keeps the tab busy when
 * the page was left and opened again; a payment pending from the same wallet is asked about first.
 */
export function useTransferSend(t: TFunction, kind: TransferKind, fields: FieldErrors) {
  const { t: tp } = useTranslation("pay");
  const [modal, setModal] = useState<string | null>(null);
  const [ask, setAsk] = useState<{ blocking: Blocking; go: () => void } | null>(null);
  const sending = useRef(false);
  const waiting = useSyncExternalStore(watchUnconfirmed, () => unconfirmed[kind]) > 0;
  const running = runningOf(kind, useSyncExternalStore(payments.subscribe, payments.snapshot)).length > 0;
  const op = useBusyOperation(
    () => notify(NOTICE, t("notifications.stillProcessing.message"), { title: t("notifications.stillProcessing.title") }),
    { outliveScreen: true },
  );
  const clearAmount = useRef(fields.clearAmount);
  clearAmount.current = fields.clearAmount;

  const failed = (e: unknown) => {
    const mayLand = notifyMoneyFailure(t("notifications.failed.title"), failureText(e), {
      onClose: () => countUnconfirmed(kind, -1),
    });
    if (mayLand) {
      countUnconfirmed(kind, 1);
      clearAmount.current();
    }
  };

  const busyNow = () => sending.current || unconfirmed[kind] > 0 || runningOf(kind).length > 0;

  const go = (
    intent: TransferIntent,
    work: () => Promise<{ signature?: string } | null | undefined>,
    after?: () => Promise<void>,
  ) => {
    if (busyNow()) return;
    sending.current = true;
    const end = beginTransfer({ kind, ...intent });
    op.run(work)
      .then(async (answer) => {
        const signature = answer?.signature ?? "";
        markReported(signature);
        const message = t("notifications.completed.message", { signature });
        if (signature) notifySignature(SUCCESS, t("notifications.completed.title"), message, signature);
        else notify(SUCCESS, message, { title: t("notifications.completed.title") });
        clearAmount.current();
        await after?.();
      }, failed)
      .finally(() => {
        sending.current = false;
        end();
      });
  };

  const send = (
    check: () => SubmitCheck,
    intent: () => TransferIntent,
    work: () => Promise<{ signature?: string } | null | undefined>,
    after?: () => Promise<void>,
  ) => {
    if (busyNow()) return;
    fields.setReceiverError(null);
    fields.setAmountError(null);
    const refused = check();
    if (refused) {
      if ("modal" in refused) setModal(refused.modal);
      else if ("receiver" in refused) fields.setReceiverError(refused.receiver);
      else fields.setAmountError(refused.amount);
      return;
    }
    const what = intent();
    const blocking = blockingPayment(what.from);
    if (blocking) setAsk({ blocking, go: () => go(what, work, after) });
    else go(what, work, after);
  };

  const closing = (
    <>
      <Modal opened={modal !== null} onClose={() => setModal(null)} title={t("modals.transferErrorTitle")} centered>
        <Text c="red">{modal ? t(modal) : ""}</Text>
      </Modal>
      <Modal opened={ask !== null} onClose={() => setAsk(null)} title={tp("ask.title")} centered>
        <Text data-testid="pending-question">
          {ask
            ? tp("ask.message", {
                amount: isolated(ask.blocking.amount),
                recipient: isolated(shortAddress(ask.blocking.recipient)),
              })
            : ""}
        </Text>
        <Group justify="flex-end" gap="sm" mt="md">
          <Button variant="default" onClick={() => setAsk(null)}>
            {tp("ask.cancel")}
          </Button>
          <Button
            color="violet"
            onClick={() => {
              const proceed = ask?.go;
              setAsk(null);
              proceed?.();
            }}
          >
            {tp("ask.send")}
          </Button>
        </Group>
      </Modal>
      <BusyOverlay visible={op.overlay} />
    </>
  );

  return { busy: op.busy || running, waiting, send, closing };
}

/**
 * The core's check of a well-formed recipient (with the token's mint and program for tokens):
 * the refusal text, or what it found. Only the answer for the current entries counts.
 */
export function useRecipientCheck(recipient: string, token: { mint: string; program: string } | null, enabled = true) {
  const to = recipient.trim();
  const key = `${to} ${token?.mint ?? ""} ${token?.program ?? ""}`;
  const wanted = enabled && isSolanaAddress(to);
  const [result, setResult] = useState<{ key: string; refusal: string | null; info: RecipientCheck | null } | null>(null);
  const mint = token?.mint ?? null;
  const program = token?.program ?? null;
  useEffect(() => {
    if (!wanted) return;
    let gone = false;
    checkRecipient(to, mint, program).then(
      (info) => {
        if (!gone) setResult({ key, refusal: null, info });
      },
      (e) => {
        if (!gone) setResult({ key, refusal: failureText(e), info: null });
      },
    );
    return () => {
      gone = true;
    };
  }, [wanted, key, to, mint, program]);
  const current = wanted && result?.key === key ? result : null;
  return { refusal: current?.refusal ?? null, info: current?.info ?? null };
}

type ReceiverProps = {
  t: TFunction;
  receivers: WalletWithBox[];
  receiverId: string | null;
  setReceiverId: (id: string | null) => void;
  receiver: string;
  setReceiver: (text: string) => void;
  error: string | null;
  setError: (key: string | null) => void;
  /** The check while typing: a translation key or null. */
  whileTyping: (text: string) => string | null;
  busy: boolean;
  /** The core's refusal of this recipient, shown as it is. */
  refusal?: string | null;
  children?: ReactNode;
};

/** The receiver section: a wallet picker that fills the address, or an address typed by hand. */
export function ReceiverSection(p: ReceiverProps) {
  const { t } = p;
  return (
    <Paper withBorder p="md" radius="md">
      <Title order={4} mb="sm">
        {t("sections.receiver")}
      </Title>
      <Stack gap="sm">
        <Select
          label={t("fields.selectWallet")}
          data={walletOptions(p.receivers)}
          value={p.receiverId}
          onChange={(id) => {
            p.setReceiverId(id);
            const wallet = p.receivers.find((w) => w.id === id);
            if (id && wallet) {
              p.setReceiver(wallet.public_key);
              p.setError(null);
            }
          }}
          disabled={p.busy}
          comboboxProps={{ withinPortal: true }}
        />
        <TextInput
          label={t("fields.publicKey")}
          placeholder={t("fields.receiverPlaceholder")}
          value={p.receiver}
          onChange={(e) => {
            const text = e.currentTarget.value;
            p.setReceiver(text);
            p.setReceiverId(null);
            p.setError(p.whileTyping(text));
          }}
          error={p.error ? t(p.error) : p.refusal || undefined}
          disabled={p.busy}
          autoComplete="off"
        />
        {p.children}
      </Stack>
    </Paper>
  );
}
