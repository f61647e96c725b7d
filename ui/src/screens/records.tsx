import {
  Children,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type PointerEvent,
  type ReactNode,
} from "react";
import { Center, Group, Loader, SimpleGrid, Title } from "@mantine/core";
import { animate } from "motion/react";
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
    <Group justify="space-between" align="center" mb="lg" gap="sm" data-page-header>
      <Title order={2} fw={600} size="h2" className={classes.heading}>
        {title}
      </Title>
      {action}
    </Group>
  );
}

// The grid's gap ("md") and its columns by window width, as SimpleGrid lays them out below.
const GAP = 16;
const COLUMNS: Array<[string, number]> = [
  ["(min-width: 75em)", 4],
  ["(min-width: 62em)", 3],
  ["(min-width: 48em)", 2],
];

function gridColumns(): number {
  if (typeof window === "undefined" || !window.matchMedia) return 4;
  return COLUMNS.find(([query]) => window.matchMedia(query).matches)?.[1] ?? 1;
}

/** Cards mounted in the first pass: the rows of cards this high that `viewportHeight` can show, at the grid's columns. */
export function firstBatch(viewportHeight: number, cardHeight = 200, columns = 4): number {
  return columns * Math.ceil(Math.max(viewportHeight, 400) / (cardHeight + GAP));
}

// A later batch is twice the one before, up to this many cards.
const MAX_BATCH = 128;

/**
 * One to four cards per row by window width. A long list mounts the cards on screen first and the
 * rest in batches after, one a frame, each twice the one before (up to a bound), so the page
 * answers input from its first frame and a thousand cards take a few frames, not a hundred; the
 * cards end up the same, in the same order. `cardHeight` is the cards' fixed height.
 */
export function RecordGrid({ children, cardHeight }: { children: ReactNode; cardHeight: number }) {
  const cards = Children.toArray(children);
  const grid = useRef<HTMLDivElement>(null);
  // The first pass is the rows between the grid's top and the window's bottom, measured before the
  // first paint; until then no card is mounted.
  const [batch, setBatch] = useState(0);
  const [mounted, setMounted] = useState(0);
  useLayoutEffect(() => {
    const top = grid.current?.getBoundingClientRect().top ?? 0;
    const first = firstBatch(window.innerHeight - top, cardHeight, gridColumns());
    setBatch(first);
    setMounted(first);
    // Once: later batches grow from the first one's size.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const pending = mounted < cards.length;
  useEffect(() => {
    if (!pending || batch === 0) return;
    let timer = 0;
    // The next batch waits for a painted frame, then for the tasks queued behind that frame. It is
    // not a transition: the balances and other answers that arrive meanwhile would restart a
    // transition's render, again and again while they keep coming.
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        const next = Math.min(batch * 2, Math.max(batch, MAX_BATCH));
        setMounted((n) => n + next);
        setBatch(next);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [pending, mounted, batch]);
  return (
    <SimpleGrid ref={grid} cols={{ base: 1, sm: 2, md: 3, lg: 4 }} spacing="md" verticalSpacing="md" data-testid="record-grid">
      {pending ? cards.slice(0, mounted) : cards}
    </SimpleGrid>
  );
}

const LIFTED = { scale: 1.04, y: -4, zIndex: 1, boxShadow: "0 12px 32px rgba(0,0,0,0.08)" };
const RESTING = { scale: 1, y: 0, zIndex: 0, boxShadow: "0 0px 0px rgba(0,0,0,0)" };
const SPRING = { type: "spring", stiffness: 250, damping: 20 } as const;

/** Moves a lift to its place under or away from a mouse or pen; a touch does not hover. */
function liftTo(target: typeof LIFTED) {
  return (event: PointerEvent<HTMLDivElement>) => {
    if (event.pointerType !== "touch") animate(event.currentTarget, target, SPRING);
  };
}

const lift = liftTo(LIFTED);
const rest = liftTo(RESTING);

/**
 * The card's lift under the pointer, on a spring. `height` is the card's fixed height: off screen
 * the engine skips the card's layout and painting and keeps that much room for it. A plain element
 * animated only when pointed at: a list of a thousand cards mounts no animation state.
 */
export function HoverLift({ children, height }: { children: ReactNode; height: number }) {
  return (
    <div
      className={classes.lift}
      style={{ containIntrinsicBlockSize: `auto ${height}px` }}
      onPointerEnter={lift}
      onPointerLeave={rest}
    >
      {children}
    </div>
  );
}

/**
 * A card's row of equal columns. SimpleGrid would lay them out the same but adds a style element
 * for each grid, so every card of a long list would add two to the document.
 */
export function CardCells({ cols, children }: { cols: number; children: ReactNode }) {
  return (
    <div className={classes.cells} style={{ "--cells": cols } as CSSProperties}>
      {children}
    </div>
  );
}

type TileProps = {
  icon: ReactNode;
  label: string;
  onClick: () => void;
  variant?: "tile" | "compact";
};

/**
 * A square action button of a record card: icon over a small label. Plain elements styled as an
 * unstyled button over a text would be: a list of a thousand cards has five thousand of them.
 */
export function ActionTile({ icon, label, onClick, variant = "tile" }: TileProps) {
  return (
    <button
      type="button"
      className={`mantine-focus-auto ${variant === "compact" ? classes.compactTile : classes.tile}`}
      onClick={onClick}
      aria-label={label}
    >
      {icon}
      <p className={classes.tileLabel}>{label}</p>
    </button>
  );
}
