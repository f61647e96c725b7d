import { Group, Kbd } from "@mantine/core";
import { keyHintParts } from "../lib/hotkeys";

export function KeyHint({ keys }: { keys: string }) {
  return (
    <Group gap={3} wrap="nowrap">
      {keyHintParts(keys).map((k) => (
        <Kbd key={k} size="xs">
          {k}
        </Kbd>
      ))}
    </Group>
  );
}
