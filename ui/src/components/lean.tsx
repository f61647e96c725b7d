// Mantine's markup for the few forms of its elements that every card of a long list repeats,
// without its components: a Mantine component costs several times a plain element to render, and
// a list of a thousand cards has tens of thousands. lean.test.tsx holds them to Mantine's markup.
import type { CSSProperties, HTMLAttributes, ReactNode } from "react";

type Size = "xs" | "sm" | "md" | "lg" | "xl";
type Data = { [key: `data-${string}`]: string | undefined };
type Common = Data & { children?: ReactNode; style?: CSSProperties; className?: string };

const join = (...names: Array<string | undefined>) => names.filter(Boolean).join(" ");
/** A length in pixels as Mantine writes it. */
const rem = (px: number) => `calc(${px / 16}rem * var(--mantine-scale))`;
const spacing = (gap: Size | number) => (typeof gap === "number" ? rem(gap) : `var(--mantine-spacing-${gap})`);

type TextProps = Common & {
  size: Size;
  /** "dimmed" or a theme colour with its shade, as "violet.6". */
  c?: string;
  fw?: number;
  ff?: "monospace";
  truncate?: "end";
  lineClamp?: number;
  component?: "p" | "bdi";
  dir?: "ltr" | "rtl";
} & Pick<HTMLAttributes<HTMLElement>, "onPointerEnter" | "onPointerLeave">;

const color = (c: string) => (c === "dimmed" ? "var(--mantine-color-dimmed)" : `var(--mantine-color-${c.replace(".", "-")})`);

/** Mantine's `Text`. */
export function LeanText({
  size,
  c,
  fw,
  ff,
  truncate,
  lineClamp,
  component: Tag = "p",
  style,
  className,
  children,
  ...rest
}: TextProps) {
  const css = {
    "--text-fz": `var(--mantine-font-size-${size})`,
    "--text-lh": `var(--mantine-line-height-${size})`,
    ...(lineClamp !== undefined && { "--text-line-clamp": lineClamp }),
    ...style,
    ...(c !== undefined && { color: color(c) }),
    ...(ff !== undefined && { fontFamily: "var(--mantine-font-family-monospace)" }),
    ...(fw !== undefined && { fontWeight: fw }),
  } as CSSProperties;
  return (
    <Tag
      style={css}
      className={join("mantine-focus-auto", className, "m_b6d8b162 mantine-Text-root")}
      data-size={size}
      data-truncate={truncate}
      data-line-clamp={lineClamp !== undefined ? "true" : undefined}
      {...rest}
    >
      {children}
    </Tag>
  );
}

type GroupProps = Common & {
  gap: Size | number;
  justify?: CSSProperties["justifyContent"];
  c?: string;
};

/** Mantine's `Group` that does not wrap. */
export function LeanGroup({ gap, justify = "flex-start", c, style, className, children, ...rest }: GroupProps) {
  const css = {
    "--group-gap": spacing(gap),
    "--group-align": "center",
    "--group-justify": justify,
    "--group-wrap": "nowrap",
    ...style,
    ...(c !== undefined && { color: color(c) }),
  } as CSSProperties;
  return (
    <div style={css} className={join(className, "m_4081bf90 mantine-Group-root")} {...rest}>
      {children}
    </div>
  );
}

/** Mantine's `Stack`. */
export function LeanStack({ gap, style, className, children, ...rest }: Common & { gap: Size | number }) {
  const css = {
    "--stack-gap": spacing(gap),
    "--stack-align": "stretch",
    "--stack-justify": "flex-start",
    ...style,
  } as CSSProperties;
  return (
    <div style={css} className={join(className, "m_6d731127 mantine-Stack-root")} {...rest}>
      {children}
    </div>
  );
}

/** Mantine's level-5 `Title` on at most `lineClamp` lines. */
export function LeanTitle5({ lineClamp, style, className, children, ...rest }: Common & { lineClamp: number }) {
  const css = {
    "--title-fw": "var(--mantine-h5-font-weight)",
    "--title-lh": "var(--mantine-h5-line-height)",
    "--title-fz": "var(--mantine-h5-font-size)",
    "--title-line-clamp": lineClamp,
    ...style,
  } as CSSProperties;
  return (
    <h5 style={css} className={join(className, "m_8a5d1357 mantine-Title-root")} data-order="5" data-line-clamp="true" {...rest}>
      {children}
    </h5>
  );
}

/** Mantine's light `Badge` of a theme colour, its text as written. */
export function LeanBadge({ color: c, style, className, children, ...rest }: Common & { color: string }) {
  const css = {
    "--badge-bg": `var(--mantine-color-${c}-light)`,
    "--badge-color": `var(--mantine-color-${c}-light-color)`,
    "--badge-bd": `${rem(1)} solid transparent`,
    ...style,
    textTransform: "none",
  } as CSSProperties;
  return (
    <div style={css} className={join(className, "m_347db0ec mantine-Badge-root")} data-variant="light" {...rest}>
      <span className="m_5add502a mantine-Badge-label">{children}</span>
    </div>
  );
}

/** Mantine's bordered `Card` of a fixed height in pixels. */
export function LeanCard({
  radius,
  padding,
  h,
  style,
  className,
  children,
  ...rest
}: Common & { radius: Size; padding: Size; h: number }) {
  const css = {
    "--paper-radius": `var(--mantine-radius-${radius})`,
    "--card-padding": `var(--mantine-spacing-${padding})`,
    height: rem(h),
    ...style,
  } as CSSProperties;
  return (
    <div
      style={css}
      className={join(className, "m_e615b15f mantine-Card-root m_1b7284a3 mantine-Paper-root")}
      data-with-border="true"
      data-orientation="vertical"
      {...rest}
    >
      {children}
    </div>
  );
}

/** Mantine's horizontal `Divider`. */
export function LeanDivider() {
  return (
    <div
      className="m_3eebeb36 mantine-Divider-root"
      data-orientation="horizontal"
      role="separator"
      aria-orientation="horizontal"
    />
  );
}

type ActionIconProps = Common & {
  color: string;
  onClick: () => void;
  "aria-label": string;
} & Pick<HTMLAttributes<HTMLElement>, "onPointerEnter" | "onPointerLeave">;

/** Mantine's small subtle `ActionIcon` of a theme colour. */
export function LeanActionIcon({ color: c, style, className, children, ...rest }: ActionIconProps) {
  const css = {
    "--ai-size": "var(--ai-size-sm)",
    "--ai-bg": "transparent",
    "--ai-hover": `var(--mantine-color-${c}-light-hover)`,
    "--ai-color": `var(--mantine-color-${c}-light-color)`,
    "--ai-bd": `${rem(1)} solid transparent`,
    ...style,
  } as CSSProperties;
  return (
    <button
      style={css}
      className={join(
        "mantine-focus-auto mantine-active",
        className,
        "m_8d3f4000 mantine-ActionIcon-root m_87cf2631 mantine-UnstyledButton-root",
      )}
      data-variant="subtle"
      data-size="sm"
      type="button"
      {...rest}
    >
      <span className="m_8d3afb97 mantine-ActionIcon-icon">{children}</span>
    </button>
  );
}
