import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Group, Stack, TextInput, Textarea } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { useTranslation } from "react-i18next";
import type { Box } from "../../bridge";
import { ConfirmDialog } from "../../components/ConfirmDialog";

export type BoxDialogMode = "new" | "edit";

type Props = {
  opened: boolean;
  mode: BoxDialogMode;
  box: Box | null;
  onClose: () => void;
  onSubmit: (title: string, description: string) => void;
  onDelete: () => void;
};

/** Create or retitle a box; slides in from the start edge. */
export function BoxDialog({ opened, mode, box, onClose, onSubmit, onDelete }: Props) {
  const { t } = useTranslation("bd");
  const close = useTranslation("err").t("dialog.close");
  const [title, setTitle] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [description, setDescription] = useState("");
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    setConfirming(false);
    if (!opened) return;
    setTitle(mode === "edit" ? (box?.title ?? "") : "");
    setDescription(mode === "edit" ? (box?.description ?? "") : "");
    const timer = window.setTimeout(() => titleInput.current?.focus(), 100);
    return () => window.clearTimeout(timer);
  }, [opened, mode, box]);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit(title, description);
  };

  return (
    <PanelDrawer
      opened={opened}
      onClose={onClose}
      position="left"
      title={mode === "edit" ? t("title.edit") : t("title.create")}
      closeOnEscape={!confirming}
      closeLabel={close}
    >
      <form onSubmit={submit} data-testid="box-dialog">
        <Stack gap="md">
          <TextInput ref={titleInput} label={t("fields.title")} value={title} onChange={(e) => setTitle(e.currentTarget.value)} />
          <Textarea
            label={t("fields.description")}
            value={description}
            onChange={(e) => setDescription(e.currentTarget.value)}
            autosize
            minRows={8}
          />
          <Group grow gap="sm" mt="sm">
            {mode === "edit" && (
              <Button color="red" variant="light" onClick={() => setConfirming(true)}>
                {t("actions.delete")}
              </Button>
            )}
            <Button type="submit">{mode === "edit" ? t("actions.save") : t("actions.create")}</Button>
          </Group>
        </Stack>
      </form>
      <ConfirmDialog
        opened={opened && confirming}
        title={t("confirmDelete.title")}
        message={t("confirmDelete.message", { title: box?.title ?? "" })}
        confirmLabel={t("confirmDelete.confirm")}
        cancelLabel={t("confirmDelete.cancel")}
        onConfirm={() => {
          setConfirming(false);
          onDelete();
        }}
        onCancel={() => setConfirming(false)}
        testId="confirm-delete-box"
      />
    </PanelDrawer>
  );
}
