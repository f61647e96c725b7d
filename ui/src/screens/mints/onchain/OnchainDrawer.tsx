// The left drawer every on-chain mint action opens: one form, submitted by its primary button or Enter.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { PanelDrawer } from "../../../components/PanelDrawer";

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
    <PanelDrawer
      opened={opened}
      onClose={onClose}
      position="left"
      size="md"
      title={title}
      closeOnEscape={closeOnEscape}
      closeLabel={t("dialog.close")}
      onSubmit={onSubmit}
      testId={testId}
    >
      {children}
    </PanelDrawer>
  );
}
