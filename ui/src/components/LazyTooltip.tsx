import {
  cloneElement,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type PointerEvent,
  type ReactElement,
  type Ref,
  type RefObject,
} from "react";
import { Tooltip, type TooltipProps } from "@mantine/core";
import { useMergedRef } from "@mantine/hooks";

type ChildProps = {
  ref?: Ref<HTMLElement>;
  onPointerEnter?: (event: PointerEvent<HTMLElement>) => void;
  onPointerLeave?: (event: PointerEvent<HTMLElement>) => void;
};

type Shown = Omit<TooltipProps, "children" | "target" | "opened" | "defaultOpened" | "events">;
type Props = Shown & { children: ReactElement<ChildProps> };

/** What the element's pointer handlers tell the tooltip once it is made. */
type Hover = { over: boolean; tell: ((over: boolean) => void) | null };

/**
 * A hover tooltip whose floating part is made on the first hover of its element, so a long list
 * of cards pays for none of its tooltips until one is pointed at. It opens and closes as a
 * Tooltip does by default: under a mouse or pen, after `openDelay`, and Escape closes it.
 */
export function LazyTooltip({ children, ...props }: Props) {
  const [made, setMade] = useState(false);
  const element = useRef<HTMLElement | null>(null);
  const hover = useRef<Hover>({ over: false, tell: null });
  const ref = useMergedRef(element, children.props.ref);
  const child = cloneElement(children, {
    ref,
    onPointerEnter: (event: PointerEvent<HTMLElement>) => {
      children.props.onPointerEnter?.(event);
      if (event.pointerType === "touch") return;
      hover.current.over = true;
      hover.current.tell?.(true);
      if (!made) setMade(true);
    },
    onPointerLeave: (event: PointerEvent<HTMLElement>) => {
      children.props.onPointerLeave?.(event);
      hover.current.over = false;
      hover.current.tell?.(false);
    },
  });
  return (
    <>
      {child}
      {made && <MadeTooltip {...props} element={element} hover={hover} />}
    </>
  );
}

function MadeTooltip({
  element,
  hover,
  openDelay = 0,
  closeDelay = 0,
  ...props
}: Shown & { element: RefObject<HTMLElement | null>; hover: RefObject<Hover> }) {
  const [opened, setOpened] = useState(false);
  const timer = useRef(0);

  // Takes over from the element's handlers; a hover that ended before this ran is seen here.
  useLayoutEffect(() => {
    const h = hover.current;
    const change = (open: boolean) => {
      window.clearTimeout(timer.current);
      const delay = open ? openDelay : closeDelay;
      if (delay > 0) timer.current = window.setTimeout(() => setOpened(open), delay);
      else setOpened(open);
    };
    h.tell = change;
    change(h.over);
    return () => {
      h.tell = null;
      window.clearTimeout(timer.current);
    };
  }, [hover, openDelay, closeDelay]);

  useEffect(() => {
    if (!opened) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      window.clearTimeout(timer.current);
      setOpened(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [opened]);

  return <Tooltip {...props} target={element} opened={opened} />;
}
