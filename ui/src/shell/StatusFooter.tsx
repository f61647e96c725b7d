import { useEffect, useRef, useState } from "react";
import { Badge, Group, Text, Tooltip } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { IconAlertTriangle, IconCircleCheck } from "@tabler/icons-react";
import { plugins } from "../bridge";
import { rpcStatus } from "./api";
import { errorText } from "../lib/errorText";
import { PendingPayments } from "./PendingPayments";

export type RpcStatus = {
  url: string;
  cluster: string;
  ok: boolean;
  latency_ms: number | null;
  last_error: string | null;
};

export const STATUS_POLL_MS = 15_000;

function clusterColor(cluster: string) {
  if (cluster === "mainnet-beta") return "red";
  if (cluster === "testnet") return "yellow";
  return "blue";
}

/** Cluster, endpoint and health of the RPC, polled while signed in; the version at the right. */
export function StatusFooter() {
  const { t } = useTranslation("mnu");
  const [status, setStatus] = useState<RpcStatus | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const poll = () => {
      rpcStatus().then(
        (s) => {
          if (!alive.current) return;
          setStatus(s);
        },
        (e) => {
          if (!alive.current) return;
          setStatus((prev) => ({
            url: prev?.url ?? "",
            cluster: prev?.cluster ?? "unknown",
            ok: false,
            latency_ms: null,
            last_error: errorText(e),
          }));
        },
      );
    };
    poll();
    const timer = window.setInterval(poll, STATUS_POLL_MS);
    return () => {
      // Signed out: stop, forget, and drop replies still on their way.
      alive.current = false;
      window.clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    let gone = false;
    plugins.app.version().then(
      (v) => {
        if (!gone && typeof v === "string" && v) setVersion(v);
      },
      () => undefined,
    );
    return () => {
      gone = true;
    };
  }, []);

  const cluster = status?.cluster || "unknown";
  const url = status?.url ? status.url : "no RPC configured";
  return (
    <Group h="100%" px="md" justify="space-between" wrap="nowrap" gap="md" data-testid="status-footer">
      <Group gap={8} wrap="nowrap" style={{ minWidth: 0 }}>
        <Text size="xs" c="dimmed">
          {t("footer.cluster")}
        </Text>
        <Badge size="xs" variant="light" tt="none" color={clusterColor(cluster)} data-testid="cluster-badge">
          {cluster}
        </Badge>
        <Text size="xs" c="dimmed" truncate data-testid="rpc-url">
          {url}
        </Text>
      </Group>
      <Group gap={10} wrap="nowrap">
        <PendingPayments />
        {status?.ok ? (
          <Group gap={4} wrap="nowrap" data-testid="rpc-health">
            <IconCircleCheck size={14} color="var(--mantine-color-teal-6)" />
            <Text size="xs" c="dimmed">
              {status.latency_ms === null || status.latency_ms === undefined ? "online" : `${status.latency_ms} ms`}
            </Text>
          </Group>
        ) : (
          <Tooltip label={status?.last_error || "RPC unreachable"} position="top" withArrow>
            <Group gap={4} wrap="nowrap" data-testid="rpc-health">
              <IconAlertTriangle size={14} color="var(--mantine-color-red-6)" />
              <Text size="xs" c="red">
                RPC offline
              </Text>
            </Group>
          </Tooltip>
        )}
        {version && (
          <Text size="xs" c="dimmed" data-testid="app-version">
            v{version}
          </Text>
        )}
      </Group>
    </Group>
  );
}
