import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Group } from "@mantine/core";
import { nprogress } from "@mantine/nprogress";
import { IconDatabasePlus, IconDownload, IconPlus, IconUpload } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import type { MintAddress } from "../../bridge";
import { errorText } from "../../lib/errorText";
import { useHotkeys } from "../../lib/hotkeys";
import { useLatestLoad } from "../../lib/latest";
import { notify, FAILURE, SUCCESS } from "../../lib/notify";
import { useRefresh } from "../../lib/refresh";
import { PageHeader, PageLoader, RecordGrid } from "../records";
import { createMint, deleteMint, loadMints, syncAllAccounts, updateMint } from "./api";
import { exportMints, importMints } from "./exchange";
import { MintCard, MINT_CARD_HEIGHT } from "./MintCard";
import { MintDialog, type MintDialogMode, type MintDraft } from "./MintDialog";
import { ChangeAuthorityDialog } from "./onchain/ChangeAuthorityDialog";
import { CreateMintDialog } from "./onchain/CreateMintDialog";
import { MintMoreDialog } from "./onchain/MintMoreDialog";

export function MintListPage() {
  const { t, i18n } = useTranslation(["mlp", "mc", "md", "cmd", "mmd", "cad"]);
  const [mints, setMints] = useState<MintAddress[] | null>(null);
  const [dialog, setDialog] = useState<{ opened: boolean; mode: MintDialogMode; mint: MintAddress | null }>({
    opened: false,
    mode: "new",
    mint: null,
  });
  const [createOpen, setCreateOpen] = useState(false);
  const [mintMoreEntry, setMintMoreEntry] = useState<MintAddress | null>(null);
  const [authority, setAuthority] = useState<{ opened: boolean; mint: MintAddress | null }>({ opened: false, mint: null });
  const latest = useLatestLoad();
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const load = useCallback(() => {
    void latest(
      loadMints(),
      (list) => setMints(Array.isArray(list) ? list : []),
      (e) => notify(FAILURE, errorText(e), { title: t("loadErrorTitle"), withBorder: true }),
    );
  }, [latest, t]);

  useEffect(() => {
    load();
  }, [load, i18n.language]);
  useRefresh("mints", load);

  /** The account sync the on-chain drawers ask for; a success shows nothing. */
  const syncAccounts = useCallback(async () => {
    try {
      await syncAllAccounts();
    } catch (e) {
      notify(FAILURE, errorText(e), { title: "Sync failed", withBorder: true });
    }
  }, []);

  const openNew = () => setDialog({ opened: true, mode: "new", mint: null });
  useHotkeys([["mod+n", openNew]]);
  const closeDialog = () => setDialog((d) => ({ ...d, opened: false }));

  const submit = ({ symbol, address, decimals }: MintDraft) => {
    const { mode, mint } = dialog;
    if (mode === "edit" && mint) {
      updateMint(mint.id, symbol, address, decimals)
        .then(
          () => {
            notify(SUCCESS, t("saveSuccessMessage"), { title: t("saveSuccessTitle"), withBorder: true });
            load();
          },
          (e) => notify(FAILURE, errorText(e), { title: t("saveErrorTitle"), withBorder: true }),
        )
        .finally(() => nprogress.complete());
    } else if (mode === "new") {
      createMint(symbol, address, decimals).then(
        () => {
          notify(SUCCESS, t("createSuccessMessage"), { title: t("createSuccessTitle"), withBorder: true });
          load();
        },
        (e) => notify(FAILURE, errorText(e), { title: t("createErrorTitle"), withBorder: true }),
      );
    }
    // The drawer does not wait for the answer.
    closeDialog();
  };

  const remove = async () => {
    const mint = dialog.mint;
    if (!mint) return;
    try {
      await deleteMint(mint.id);
    } catch (e) {
      notify(FAILURE, errorText(e), { title: t("deleteErrorTitle"), withBorder: true });
      return;
    }
    notify(SUCCESS, t("deleteSuccessMessage"), { title: t("deleteSuccessTitle"), withBorder: true });
    closeDialog();
    load();
  };

  const onCreated = () => {
    void (async () => {
      await syncAccounts();
      if (!shown.current) return;
      load();
      setCreateOpen(false);
    })();
  };

  const closeMintMore = async () => {
    setMintMoreEntry(null);
    await syncAccounts();
    if (shown.current) load();
  };

  const runImport = async () => {
    if (await importMints()) load();
  };

  return (
    <>
      {mints === null ? (
        <PageLoader />
      ) : (
        <>
          <PageHeader
            title={t("title")}
            action={
              <Group gap="sm">
                <Button leftSection={<IconPlus size={16} />} onClick={() => setCreateOpen(true)}>
                  {t("createMint")}
                </Button>
                <Button variant="light" leftSection={<IconDatabasePlus size={16} />} onClick={openNew}>
                  {t("addMintToDb")}
                </Button>
                <Button variant="default" leftSection={<IconDownload size={16} />} onClick={() => void exportMints()}>
                  {t("exportButton")}
                </Button>
                <Button variant="default" leftSection={<IconUpload size={16} />} onClick={() => void runImport()}>
                  {t("importButton")}
                </Button>
              </Group>
            }
          />
          <RecordGrid cardHeight={MINT_CARD_HEIGHT}>
            {mints.map((mint) => (
              <MintCard
                key={mint.id}
                mint={mint}
                onMintMore={() => setMintMoreEntry(mint)}
                onChangeAuthority={() => setAuthority({ opened: true, mint })}
                onEdit={() => setDialog({ opened: true, mode: "edit", mint })}
              />
            ))}
          </RecordGrid>
        </>
      )}
      <MintDialog
        opened={dialog.opened}
        mode={dialog.mode}
        mint={dialog.mint}
        onClose={closeDialog}
        onSubmit={submit}
        onDelete={() => void remove()}
      />
      <CreateMintDialog opened={createOpen} onClose={() => setCreateOpen(false)} onCreated={onCreated} />
      {mintMoreEntry && <MintMoreDialog key={mintMoreEntry.id} mint={mintMoreEntry} onClose={() => void closeMintMore()} />}
      <ChangeAuthorityDialog
        opened={authority.opened}
        mint={authority.mint}
        onClose={() => setAuthority((a) => ({ ...a, opened: false }))}
      />
    </>
  );
}
