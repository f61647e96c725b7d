import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Button } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import type { Wallet } from "../../bridge";
import { createWallet, createWatchOnly, deleteWallet, importWallet, listWallets, saveWallet, solBalance } from "./api";
import { createBalanceStore } from "./balances";
import { isSolana } from "./keySchemes";
import { errorText } from "../../lib/errorText";
import { useHotkeys } from "../../lib/hotkeys";
import { useLatestLoad } from "../../lib/latest";
import { notify, FAILURE, SUCCESS } from "../../lib/notify";
import { useRefresh } from "../../lib/refresh";
import { useStore } from "../../lib/store";
import { syncAll, syncRounds } from "../../lib/sync";
import { links } from "../../routes";
import { PageHeader, PageLoader, RecordGrid } from "../records";
import { WalletCard, WALLET_CARD_HEIGHT, type WalletActions } from "./WalletCard";
import { WalletDialog, type WalletDialogMode, type WalletDraft } from "./WalletDialog";
import { WalletSecretDialog } from "./WalletSecretDialog";
import { WithUserTexts } from "../../components/UserText";

export function WalletListPage() {
  const { t, i18n } = useTranslation(["wlp", "wc", "wd", "sdr"]);
  const navigate = useNavigate();
  const { boxId } = useParams();
  const [query] = useSearchParams();
  const boxTitle = query.get("title") ?? "";
  const onlyWallet = query.get("walletId") ?? "";
  const [wallets, setWallets] = useState<Wallet[] | null>(null);
  const [dialog, setDialog] = useState<{ opened: boolean; mode: WalletDialogMode; wallet: Wallet | null }>({
    opened: false,
    mode: "create",
    wallet: null,
  });
  const [secretWalletId, setSecretWalletId] = useState<string | null>(null);
  const latest = useLatestLoad();

  const load = useCallback(() => {
    if (!boxId) {
      setWallets([]);
      return;
    }
    void latest(
      listWallets(boxId),
      (list) => setWallets(Array.isArray(list) ? list : []),
      (e) => {
        setWallets([]);
        notify(FAILURE, errorText(e), { title: t("notifications.loadError.title") });
      },
    );
  }, [boxId, latest, t]);

  useEffect(() => {
    load();
  }, [load, i18n.language]);
  useRefresh("wallets", load);

  const openCreate = () => setDialog({ opened: true, mode: "create", wallet: null });
  useHotkeys([["mod+n", openCreate]]);
  const close = () => setDialog((d) => ({ ...d, opened: false }));

  const save = async (draft: WalletDraft): Promise<boolean> => {
    if (!boxId) return false;
    const { mode, wallet } = dialog;
    try {
      if (mode === "edit") {
        if (!wallet) return false;
        await saveWallet(wallet.id, draft.title, draft.description);
        notify(SUCCESS, t("notifications.saveSuccess.message"), {
          title: t("notifications.saveSuccess.title"),
          withBorder: true,
        });
      } else {
        const base = { boxId, title: draft.title, description: draft.description };
        if (draft.kind === "derived") {
          await createWallet(base, draft.keyScheme || "solana_ed25519");
        } else if (draft.kind === "import") {
          if (!draft.secret) throw "base58Secret required for import wallet";
          await importWallet(base, draft.secret);
        } else {
          if (!draft.publicKey) throw "publicKey required for watch-only wallet";
          await createWatchOnly(base, draft.publicKey);
        }
        notify(SUCCESS, t("notifications.insertSuccess.message"), {
          title: t("notifications.insertSuccess.title"),
          withBorder: true,
        });
      }
    } catch (e) {
      const title = mode === "edit" ? t("notifications.saveError.editTitle") : t("notifications.saveError.createTitle");
      notify(FAILURE, errorText(e), { title });
      return false;
    }
    load();
    close();
    return true;
  };

  const remove = async () => {
    const wallet = dialog.wallet;
    if (!wallet) return;
    try {
      await deleteWallet(wallet.id);
    } catch (e) {
      notify(FAILURE, errorText(e), { title: t("notifications.deleteError.title") });
      return;
    }
    notify(SUCCESS, t("notifications.deleteSuccess.message"), {
      title: t("notifications.deleteSuccess.title"),
      withBorder: true,
    });
    setDialog({ opened: false, mode: "edit", wallet: null });
    load();
  };

  const shown = useMemo(
    () => (wallets === null ? null : onlyWallet ? wallets.filter((w) => w.id === onlyWallet) : wallets),
    [wallets, onlyWallet],
  );
  // Every Solana wallet's balance is asked for once the list is in, whether its card is mounted yet
  // or not; a reloaded list asks only for wallets it did not have.
  const [balances] = useState(() => createBalanceStore(solBalance));
  useEffect(() => () => balances.close(), [balances]);
  // After every sync, wherever it ran, the balances on screen are read again.
  const round = useStore(syncRounds);
  const readRound = useRef(round);
  useEffect(() => {
    if (readRound.current !== round) {
      readRound.current = round;
      balances.again();
    }
    if (shown) balances.want(shown.filter((w) => isSolana(w.key_scheme)).map((w) => w.public_key));
  }, [balances, shown, round]);

  // One object for every card and every render, so a render of the page does not render the cards;
  // it calls the page's latest navigate.
  const go = useRef(navigate);
  useEffect(() => {
    go.current = navigate;
  }, [navigate]);
  const [actions] = useState<WalletActions>(() => ({
    edit: (wallet) => setDialog({ opened: true, mode: "edit", wallet }),
    secret: (wallet) => setSecretWalletId(wallet.id),
    accounts: (wallet) => go.current(links.accounts(wallet.box_id, wallet.id, wallet.title)),
    sendSol: (wallet) => go.current(links.transfer(wallet.id)),
    swap: (wallet) => go.current(links.swap(wallet.id)),
  }));

  if (shown === null) return <PageLoader />;
  return (
    <>
      <PageHeader
        title={
          <WithUserTexts
            values={{ title: boxTitle }}
            translate={(slots) => t(onlyWallet ? "title.single" : "title.multiple", slots)}
          />
        }
        action={
          <Button leftSection={<IconPlus size={16} />} onClick={openCreate}>
            {t("actions.create")}
          </Button>
        }
      />
      <RecordGrid cardHeight={WALLET_CARD_HEIGHT}>
        {shown.map((wallet) => (
          <WalletCard key={wallet.id} wallet={wallet} balances={balances} actions={actions} />
        ))}
      </RecordGrid>
      <WalletDialog
        opened={dialog.opened}
        mode={dialog.mode}
        wallet={dialog.wallet}
        onClose={close}
        onSave={save}
        onDelete={() => void remove()}
        onImported={() => syncAll("all")}
      />
      {secretWalletId && (
        <WalletSecretDialog key={secretWalletId} walletId={secretWalletId} onClose={() => setSecretWalletId(null)} />
      )}
    </>
  );
}
