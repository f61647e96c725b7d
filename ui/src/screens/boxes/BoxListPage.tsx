import { useCallback, useEffect, useState } from "react";
import { Button } from "@mantine/core";
import { nprogress } from "@mantine/nprogress";
import { IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import type { Box } from "../../bridge";
import { createBox, deleteBox, listBoxes, saveBox } from "./api";
import { errorText } from "../../lib/errorText";
import { useHotkeys } from "../../lib/hotkeys";
import { useLatestLoad } from "../../lib/latest";
import { notify, FAILURE, SUCCESS } from "../../lib/notify";
import { useRefresh } from "../../lib/refresh";
import { links } from "../../routes";
import { PageHeader, PageLoader, RecordGrid } from "../records";
import { BoxCard, BOX_CARD_HEIGHT } from "./BoxCard";
import { BoxDialog, type BoxDialogMode } from "./BoxDialog";
import { SeedPhraseDialog } from "./SeedPhraseDialog";

export function BoxListPage() {
  const { t, i18n } = useTranslation(["blp", "bc", "bd", "sd"]);
  const navigate = useNavigate();
  const [boxes, setBoxes] = useState<Box[] | null>(null);
  const [dialog, setDialog] = useState<{ opened: boolean; mode: BoxDialogMode; box: Box | null }>({
    opened: false,
    mode: "new",
    box: null,
  });
  const [phraseBoxId, setPhraseBoxId] = useState<string | null>(null);
  const latest = useLatestLoad();

  const load = useCallback(() => {
    void latest(
      listBoxes(),
      (list) => setBoxes(Array.isArray(list) ? list : []),
      (e) => {
        console.error("Failed to load boxes", errorText(e));
        notify(FAILURE, errorText(e), { title: t("notifications.loadError.title"), withBorder: true });
        setBoxes([]);
      },
    );
  }, [latest, t]);

  useEffect(() => {
    load();
  }, [load, i18n.language]);
  useRefresh("boxes", load);

  const openNew = () => setDialog({ opened: true, mode: "new", box: null });
  useHotkeys([["mod+n", openNew]]);
  const close = () => setDialog((d) => ({ ...d, opened: false }));

  const submit = (title: string, description: string) => {
    const { mode, box } = dialog;
    if (mode === "edit" && box) {
      saveBox(box.id, title ?? "", description ?? "").then(
        () => {
          notify(SUCCESS, t("notifications.saveSuccess.message"), {
            title: t("notifications.saveSuccess.title"),
            withBorder: true,
          });
          load();
        },
        (e) => notify(FAILURE, errorText(e), { title: t("notifications.saveError.title"), withBorder: true }),
      );
    } else if (mode === "new") {
      createBox(title, description ?? "").then(
        () => {
          notify(SUCCESS, t("notifications.insertSuccess.message"), {
            title: t("notifications.insertSuccess.title"),
            withBorder: true,
          });
          load();
        },
        (e) => notify(FAILURE, errorText(e), { title: t("notifications.insertError.title"), withBorder: true }),
      );
    }
    // The panel does not wait for the answer.
    close();
  };

  const remove = async () => {
    const box = dialog.box;
    if (!box) return;
    nprogress.start();
    try {
      await deleteBox(box.id);
      notify(SUCCESS, t("notifications.deleteSuccess.message"), {
        title: t("notifications.deleteSuccess.title"),
        withBorder: true,
      });
      load();
    } catch (e) {
      notify(FAILURE, errorText(e), { title: t("notifications.deleteError.title"), withBorder: true });
    } finally {
      close();
      nprogress.complete();
    }
  };

  if (boxes === null) return <PageLoader />;
  return (
    <>
      <PageHeader
        title={t("title")}
        action={
          <Button leftSection={<IconPlus size={16} />} onClick={openNew}>
            {t("actions.create")}
          </Button>
        }
      />
      <RecordGrid cardHeight={BOX_CARD_HEIGHT}>
        {boxes.map((box) => (
          <BoxCard
            key={box.id}
            box={box}
            onWallets={() => navigate(links.wallets(box.id, box.title))}
            onEdit={() => setDialog({ opened: true, mode: "edit", box })}
            onRecovery={() => setPhraseBoxId(box.id)}
          />
        ))}
      </RecordGrid>
      <BoxDialog
        opened={dialog.opened}
        mode={dialog.mode}
        box={dialog.box}
        onClose={close}
        onSubmit={submit}
        onDelete={() => void remove()}
      />
      {phraseBoxId && <SeedPhraseDialog key={phraseBoxId} boxId={phraseBoxId} onClose={() => setPhraseBoxId(null)} />}
    </>
  );
}
