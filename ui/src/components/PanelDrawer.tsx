// The side panel of the screens: a drawer set off the window's edge with rounded corners and a
// bold title; given onSubmit, its content is one form, submitted by its submit button or Enter.
import type { ReactNode } from "react";
import { Drawer, type DrawerProps } from "@mantine/core";

type Props = Omit<DrawerProps, "offset" | "radius" | "closeButtonProps" | "styles"> & {
  /** The accessible name of the close button. */
  closeLabel: string;
  onSubmit?: () => void;
  /** The form's test id; only with onSubmit. */
  testId?: string;
  children: ReactNode;
};

export function PanelDrawer({ closeLabel, onSubmit, testId, children, ...drawer }: Props) {
  return (
    <Drawer
      {...drawer}
      offset={8}
      radius="md"
      closeButtonProps={{ "aria-label": closeLabel }}
      styles={{ title: { fontWeight: 600 } }}
    >
      {onSubmit ? (
        <form
          data-testid={testId}
          onSubmit={(e) => {
            e.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        children
      )}
    </Drawer>
  );
}
