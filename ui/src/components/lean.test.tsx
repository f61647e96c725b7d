import { describe, expect, it } from "vitest";
import type { ReactElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { ActionIcon, Badge, Card, Divider, Group, MantineProvider, Stack, Text, Title } from "@mantine/core";
import { LeanActionIcon, LeanBadge, LeanCard, LeanDivider, LeanGroup, LeanStack, LeanText, LeanTitle5 } from "./lean";

// The markup of one element, its attributes and its style's declarations in a fixed order.
function markup(element: ReactElement): string {
  const html = renderToStaticMarkup(<MantineProvider>{element}</MantineProvider>).replace(/^[\s\S]*<\/style>/, "");
  return html.replace(/<([a-z0-9]+)((?:\s[^\s=>]+(?:="[^"]*")?)*)\s*(\/?)>/g, (_, tag: string, attrs: string, close: string) => {
    const list = [...attrs.matchAll(/\s([^\s=>]+)(?:="([^"]*)")?/g)].map(([, name, value = ""]) =>
      name === "style" ? `style="${value.split(";").filter(Boolean).sort().join(";")}"` : `${name}="${value}"`,
    );
    return `<${tag} ${list.sort().join(" ")}${close}>`;
  });
}

const cases: Array<[string, ReactElement, ReactElement]> = [
  [
    "bordered card",
    <Card withBorder radius="md" padding="lg" h={340} className="card" data-testid="wallet-card">
      x
    </Card>,
    <LeanCard radius="md" padding="lg" h={340} className="card" data-testid="wallet-card">
      x
    </LeanCard>,
  ],
  [
    "stack, pixel gap",
    <Stack gap={8} style={{ minWidth: 0 }}>
      x
    </Stack>,
    <LeanStack gap={8} style={{ minWidth: 0 }}>
      x
    </LeanStack>,
  ],
  ["stack, spacing gap", <Stack gap="sm">x</Stack>, <LeanStack gap="sm">x</LeanStack>],
  [
    "group at both ends",
    <Group justify="space-between" wrap="nowrap" gap="xs">
      x
    </Group>,
    <LeanGroup justify="space-between" gap="xs">
      x
    </LeanGroup>,
  ],
  [
    "group",
    <Group gap={4} wrap="nowrap">
      x
    </Group>,
    <LeanGroup gap={4}>x</LeanGroup>,
  ],
  [
    "coloured group at the end",
    <Group justify="flex-end" gap={4} c="violet.6" wrap="nowrap" data-testid="wallet-balance">
      x
    </Group>,
    <LeanGroup justify="flex-end" gap={4} c="violet.6" data-testid="wallet-balance">
      x
    </LeanGroup>,
  ],
  [
    "title on one line",
    <Title order={5} lineClamp={1} style={{ minWidth: 0 }}>
      x
    </Title>,
    <LeanTitle5 lineClamp={1} style={{ minWidth: 0 }}>
      x
    </LeanTitle5>,
  ],
  ...["violet", "indigo"].map((color): [string, ReactElement, ReactElement] => [
    `light ${color} badge`,
    <Badge variant="light" color={color} tt="none" style={{ flexShrink: 0 }}>
      x
    </Badge>,
    <LeanBadge color={color} style={{ flexShrink: 0 }}>
      x
    </LeanBadge>,
  ]),
  [
    "dimmed monospace text cut at the end",
    <Text size="xs" c="dimmed" truncate="end" style={{ minWidth: 0, flex: 1 }} ff="monospace" data-testid="wallet-pubkey">
      x
    </Text>,
    <LeanText size="xs" c="dimmed" truncate="end" style={{ minWidth: 0, flex: 1 }} ff="monospace" data-testid="wallet-pubkey">
      x
    </LeanText>,
  ],
  [
    "dimmed text",
    <Text size="xs" c="dimmed">
      x
    </Text>,
    <LeanText size="xs" c="dimmed">
      x
    </LeanText>,
  ],
  [
    "bold text",
    <Text size="sm" fw={500}>
      x
    </Text>,
    <LeanText size="sm" fw={500}>
      x
    </LeanText>,
  ],
  [
    "left-to-right inline text",
    <Text size="xs" component="bdi" dir="ltr">
      x
    </Text>,
    <LeanText size="xs" component="bdi" dir="ltr">
      x
    </LeanText>,
  ],
  [
    "text on two lines",
    <Text size="sm" lineClamp={2} style={{ wordBreak: "break-word" }}>
      x
    </Text>,
    <LeanText size="sm" lineClamp={2} style={{ wordBreak: "break-word" }}>
      x
    </LeanText>,
  ],
  ["divider", <Divider />, <LeanDivider />],
  ...["gray", "teal"].map((color): [string, ReactElement, ReactElement] => [
    `small subtle ${color} icon button`,
    <ActionIcon variant="subtle" size="sm" color={color} onClick={() => undefined} aria-label="Copy">
      x
    </ActionIcon>,
    <LeanActionIcon color={color} onClick={() => undefined} aria-label="Copy">
      x
    </LeanActionIcon>,
  ]),
];

describe("lean elements", () => {
  it.each(cases)("%s: the markup of Mantine's component", (_, mantine, lean) => {
    expect(markup(lean)).toBe(markup(mantine));
  });
});
