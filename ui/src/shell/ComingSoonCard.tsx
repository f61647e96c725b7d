import { Badge, Card, Center, Stack, Text } from "@mantine/core";

export function ComingSoonCard() {
  return (
    <Center mih="85vh">
      <Card withBorder radius="lg" padding="xl" maw={560} w="100%" shadow="sm">
        <Stack align="center" gap="md">
          <Badge color="violet" variant="light" size="lg" tt="none">
            Coming soon
          </Badge>
          <Text c="dimmed" ta="center">
            This module is still under development and will be included in one of the next releases.
          </Text>
        </Stack>
      </Card>
    </Center>
  );
}
