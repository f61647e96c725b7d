import { useEffect, useRef, useState, type FormEvent } from "react";
import { Button, Drawer, Group, Stack, TextInput, Textarea } from "@mantine/core";
import { useTranslation } from "react-i18next";
import type { Box } from "../../bridge";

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
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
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
    <Drawer
      opened={opened}
      onClose={onClose}
      position="left"
      offset={8}
      radius="md"
      title={mode === "edit" ? t("title.edit") : t("title.create")}
      styles={{ title: { fontWeight: 600 } }}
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
              <Button color="red" variant="light" onClick={onDelete}>
                {t("actions.delete")}
              </Button>
            )}
            <Button type="submit">{mode === "edit" ? t("actions.save") : t("actions.create")}</Button>
          </Group>
        </Stack>
      </form>
    </Drawer>
  );
}
