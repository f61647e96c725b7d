// What the SOL and token tabs share: the wallet lists, the receiver section, the send flow and the
// error modal. Texts come through the caller's `t`, so each tab keeps its own namespace.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Modal, Paper, Select, Stack, Text, TextInput, Title } from "@mantine/core";
import type { TFunction } from "i18next";
import type { WalletWithBox } from "../../bridge";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { useLatestLoad } from "../../lib/latest";
import { SUCCESS, notifyMoneyFailure, notifySignature, notify, NOTICE } from "../../lib/notify";
import { listPayers, listReceivers } from "./api";
import type { SubmitCheck } from "./checks";
import { failureText } from "./latestValue";
import { walletOptions } from "./walletOptions";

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
        const rows = (Array.isArray(list) ? list : []).filter((w) => w.key_scheme === "solana_ed25519");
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
  /** Empties the amount once a transfer was sent but not confirmed. */
  clearAmount: () => void;
};

export type TransferKind = "sol" | "token";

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
 * nothing until that notice is closed.
 */
export function useTransferSend(t: TFunction, kind: TransferKind, fields: FieldErrors) {
  const [modal, setModal] = useState<string | null>(null);
  const sending = useRef(false);
  const waiting = useSyncExternalStore(watchUnconfirmed, () => unconfirmed[kind]) > 0;
  const op = useBusyOperation(
    () => notify(NOTICE, t("notifications.stillProcessing.message"), { title: t("notifications.stillProcessing.title") }),
    { outliveScreen: true },
  );

  const failed = (e: unknown) => {
    const mayLand = notifyMoneyFailure(t("notifications.failed.title"), failureText(e), {
      onClose: () => countUnconfirmed(kind, -1),
    });
    if (mayLand) {
      countUnconfirmed(kind, 1);
      fields.clearAmount();
    }
  };

  const send = (
    check: () => SubmitCheck,
    work: () => Promise<{ signature?: string } | null | undefined>,
    after?: () => Promise<void>,
  ) => {
    if (sending.current || unconfirmed[kind] > 0) return;
    fields.setReceiverError(null);
    fields.setAmountError(null);
    const refused = check();
    if (refused) {
      if ("modal" in refused) setModal(refused.modal);
      else if ("receiver" in refused) fields.setReceiverError(refused.receiver);
      else fields.setAmountError(refused.amount);
      return;
    }
    sending.current = true;
    op.run(work)
      .then(async (answer) => {
        const signature = answer?.signature ?? "";
        const message = t("notifications.completed.message", { signature });
        if (signature) notifySignature(SUCCESS, t("notifications.completed.title"), message, signature);
        else notify(SUCCESS, message, { title: t("notifications.completed.title") });
        await after?.();
      }, failed)
      .finally(() => {
        sending.current = false;
      });
  };

  const closing = (
    <>
      <Modal opened={modal !== null} onClose={() => setModal(null)} title={t("modals.transferErrorTitle")} centered>
        <Text c="red">{modal ? t(modal) : ""}</Text>
      </Modal>
      <BusyOverlay visible={op.overlay} />
    </>
  );

  return { busy: op.busy, waiting, send, closing };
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
          error={p.error ? t(p.error) : undefined}
          disabled={p.busy}
          autoComplete="off"
        />
        {p.children}
      </Stack>
    </Paper>
  );
}
