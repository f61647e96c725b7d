import type { ReactNode } from "react";
import { Center, Group, Loader, SimpleGrid, Text, Title, UnstyledButton } from "@mantine/core";
import { motion } from "motion/react";
import classes from "./records.module.css";

/** A loader in a block half the viewport high, while a page's first load runs. */
export function PageLoader() {
  return (
    <Center h="50vh">
      <Loader color="violet" />
    </Center>
  );
}

export function PageHeader({ title, action }: { title: ReactNode; action?: ReactNode }) {
  return (
    <Group justify="space-between" align="center" mb="lg" wrap="nowrap">
      <Title order={2} fw={600} size="h2" style={{ minWidth: 0 }} className={classes.heading}>
        {title}
      </Title>
      {action}
    </Group>
  );
}

/** One to four cards per row by window width. */
export function RecordGrid({ children }: { children: ReactNode }) {
  return (
    <SimpleGrid cols={{ base: 1, sm: 2, md: 3, lg: 4 }} spacing="md" verticalSpacing="md" data-testid="record-grid">
      {children}
    </SimpleGrid>
  );
}

/** The card's lift under the pointer, on a spring. */
export function HoverLift({ children }: { children: ReactNode }) {
  return (
    <motion.div
      className={classes.lift}
      whileHover={{ scale: 1.04, y: -4, zIndex: 1, boxShadow: "0 12px 32px rgba(0,0,0,0.08)" }}
      transition={{ type: "spring", stiffness: 250, damping: 20 }}
    >
      {children}
    </motion.div>
  );
}

type TileProps = {
  icon: ReactNode;
  label: string;
  onClick: () => void;
  variant?: "tile" | "compact";
};

/** A square action button of a record card: icon over a small label. */
export function ActionTile({ icon, label, onClick, variant = "tile" }: TileProps) {
  return (
    <UnstyledButton className={variant === "compact" ? classes.compactTile : classes.tile} onClick={onClick} aria-label={label}>
      {icon}
      <Text size="xs" mt={4} className={classes.tileLabel}>
        {label}
      </Text>
    </UnstyledButton>
  );
}
