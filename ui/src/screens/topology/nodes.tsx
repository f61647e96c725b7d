import { memo, type ReactNode } from "react";
import { IconExternalLink } from "@tabler/icons-react";
import type { NodeProps } from "@xyflow/react";
import { useNavigate } from "react-router-dom";
import { formatNumber } from "../../lib/format";
import { accountLink, boxLink, tokenLabel, walletLink, type TopologyNode } from "./graph";
import { UserText } from "../../components/UserText";

// Plain elements rather than the component library's: zoomed in on a large graph, hundreds of
// these are in view at once (zoomed out, FarView draws the graph instead).

// A node's connection point as the graph view draws and measures it (its handle classes and
// position), without its Handle component: each of those watches the view's store, thousands of
// watchers run again on every frame of a pan. Nothing here starts a connection, so a press on the
// point goes to the node.
function Point({ side }: { side: "top" | "bottom" }) {
  const type = side === "top" ? "target" : "source";
  return <div data-handlepos={side} className={`react-flow__handle react-flow__handle-${side} ${type}`} />;
}

function OpenButton({ to, label }: { to: string; label?: string }) {
  const navigate = useNavigate();
  return (
    <button
      type="button"
      className="nodrag topology-open"
      aria-label={label}
      onClick={(e) => {
        e.stopPropagation();
        navigate(to);
      }}
    >
      <IconExternalLink size={12} />
    </button>
  );
}

function Frame({ className, label, link }: { className: string; label: ReactNode; link: ReactNode }) {
  return (
    <div className={`${className} topology-row`}>
      <Point side="top" />
      {label}
      {link}
      <Point side="bottom" />
    </div>
  );
}

export const BoxNode = memo(function BoxNode({ data }: NodeProps<TopologyNode>) {
  if (data.kind !== "box") return null;
  return (
    <Frame
      className="box-node"
      label={<span className="topology-label">{data.label || <UserText text={data.box?.title} />}</span>}
      link={data.box && <OpenButton to={boxLink(data.box)} />}
    />
  );
});

export const WalletNode = memo(function WalletNode({ data }: NodeProps<TopologyNode>) {
  if (data.kind !== "wallet") return null;
  return (
    <Frame
      className="wallet-node"
      label={<span className="topology-label">{data.label || <UserText text={data.wallet?.title} />}</span>}
      link={data.wallet && <OpenButton to={walletLink(data.wallet)} />}
    />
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
    <Frame
      className="token-node"
      label={
        <span className="topology-label topology-amount" data-testid="token-amount">
          <UserText text={tokenLabel(account.token_symbol, account.mint)} />{" "}
          <bdi dir="ltr">{plainAmount(account.raw_balance, account.decimals)}</bdi>
        </span>
      }
      link={<OpenButton to={accountLink(data)} label="Open accounts list" />}
    />
  );
});

export const nodeTypes = { box: BoxNode, wallet: WalletNode, tokenAccount: TokenAccountNode };
