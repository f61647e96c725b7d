import { memo } from "react";
import { ActionIcon, Group, Text } from "@mantine/core";
import { IconExternalLink } from "@tabler/icons-react";
import { Handle, Position, type NodeProps } from "@xyflow/react";
import { useNavigate } from "react-router-dom";
import { formatNumber } from "../../lib/format";
import { accountLink, boxLink, tokenLabel, walletLink, type TopologyNode } from "./graph";

function OpenButton({ to, label }: { to: string; label?: string }) {
  const navigate = useNavigate();
  return (
    <ActionIcon
      className="nodrag"
      size="xs"
      variant="subtle"
      color="gray"
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        navigate(to);
      }}
    >
      <IconExternalLink size={12} />
    </ActionIcon>
  );
}

function Frame({ className, children }: { className: string; children: React.ReactNode }) {
  return (
    <div className={className}>
      <Handle type="target" position={Position.Top} />
      <Group gap={6} wrap="nowrap" justify="space-between">
        {children}
      </Group>
      <Handle type="source" position={Position.Bottom} />
    </div>
  );
}

export const BoxNode = memo(function BoxNode({ data }: NodeProps<TopologyNode>) {
  if (data.kind !== "box") return null;
  return (
    <Frame className="box-node">
      <Text size="sm" fw={600} truncate>
        {data.label || data.box?.title}
      </Text>
      {data.box && <OpenButton to={boxLink(data.box)} />}
    </Frame>
  );
});

export const WalletNode = memo(function WalletNode({ data }: NodeProps<TopologyNode>) {
  if (data.kind !== "wallet") return null;
  return (
    <Frame className="wallet-node">
      <Text size="sm" fw={500} truncate>
        {data.label || data.wallet?.title}
      </Text>
      {data.wallet && <OpenButton to={walletLink(data.wallet)} />}
    </Frame>
  );
});

/** The balance as a plain grouped number in whole tokens, "2,431,074" or "1.5", never a compact form. */
export function plainAmount(raw: number | null | undefined, decimals: number): string {
  const value = typeof raw === "number" && Number.isFinite(raw) ? raw : 0;
  const d = Math.max(0, Math.min(18, Math.trunc(Number.isFinite(decimals) ? decimals : 0)));
  return formatNumber(value / Math.pow(10, d), d, 0, true);
}

export const TokenAccountNode = memo(function TokenAccountNode({ data }: NodeProps<TopologyNode>) {
  if (data.kind !== "tokenAccount" || !data.account) return null;
  const { account } = data;
  return (
    <Frame className="token-node">
      <Text span size="xs" c="dimmed" truncate data-testid="token-amount">
        {tokenLabel(account.token_symbol, account.mint)} {plainAmount(account.raw_balance, account.decimals)}
      </Text>
      <OpenButton to={accountLink(data)} label="Open accounts list" />
    </Frame>
  );
});

export const nodeTypes = { box: BoxNode, wallet: WalletNode, tokenAccount: TokenAccountNode };
