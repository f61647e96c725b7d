// The left drawer every on-chain mint action opens: one form, submitted by its primary button or Enter.
import type { ReactNode } from "react";
import { Drawer } from "@mantine/core";

type Props = {
  opened: boolean;
  onClose: () => void;
  title: ReactNode;
  testId: string;
  onSubmit: () => void;
  children: ReactNode;
};

export function OnchainDrawer({ opened, onClose, title, testId, onSubmit, children }: Props) {
  return (
    <Drawer
      opened={opened}
      onClose={onClose}
      position="left"
      offset={8}
      radius="md"
      size="md"
      title={title}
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
