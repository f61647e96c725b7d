// The left drawer every on-chain mint action opens: one form, submitted by its primary button or Enter.
import type { ReactNode } from "react";
import { Drawer } from "@mantine/core";
import { useTranslation } from "react-i18next";

type Props = {
  opened: boolean;
  onClose: () => void;
  title: ReactNode;
  testId: string;
  onSubmit: () => void;
  children: ReactNode;
  /** False while a confirmation stands over the drawer: Escape is that layer's. */
  closeOnEscape?: boolean;
};

export function OnchainDrawer({ opened, onClose, title, testId, onSubmit, children, closeOnEscape = true }: Props) {
  const { t } = useTranslation("err");
  return (
    <Drawer
      opened={opened}
      onClose={onClose}
      position="left"
      offset={8}
      radius="md"
      size="md"
      title={title}
      closeOnEscape={closeOnEscape}
      closeButtonProps={{ "aria-label": t("dialog.close") }}
      styles={{ title: { fontWeight: 600 } }}
    >
      <form
        data-testid={testId}
        onSubmit={(e) => {
          e.preventDefault();
          onSubmit();
        }}
      >
        {children}
      </form>
    </Drawer>
  );
}
