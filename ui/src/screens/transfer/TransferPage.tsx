import { useEffect, useMemo, useState } from "react";
import { FloatingIndicator, Tabs } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router-dom";
import { settlePending } from "../../lib/payments";
import { PageHeader } from "../records";
import { SolTransferTab } from "./SolTransferTab";
import { TokenTransferTab } from "./TokenTransferTab";
import classes from "./transfer.module.css";

type Tab = "sol" | "token";

export function TransferPage() {
  // Both namespaces load before either tab is built: the tabs live side by side, the hidden one
  // only not displayed (its effects keep running, unlike a hidden activity).
  const { t } = useTranslation(["str", "sttc"]);
  const [query] = useSearchParams();
  const senderWalletId = query.get("senderWalletId") ?? "";
  const accountAddress = query.get("accountAddress") ?? "";
  // Chosen once when the page opens; the query is not read again for it.
  const [tab, setTab] = useState<Tab>(() => (accountAddress !== "" ? "token" : "sol"));
  const [list, setList] = useState<HTMLDivElement | null>(null);
  // What is still pending decides whether a new transfer asks first.
  useEffect(() => void settlePending(), []);
  const [controls, setControls] = useState<Partial<Record<Tab, HTMLButtonElement | null>>>({});
  // Stable ref callbacks: a new one per render would be called again on every render.
  const control = useMemo(() => {
    const make = (value: Tab) => (node: HTMLButtonElement | null) =>
      setControls((c) => (c[value] === node ? c : { ...c, [value]: node }));
    return { sol: make("sol"), token: make("token") };
  }, []);

  return (
    <div className={classes.page}>
      <PageHeader title={t("str:heading")} />
      <Tabs value={tab} onChange={(v) => v && setTab(v as Tab)} variant="none" keepMounted keepMountedMode="display-none">
        <Tabs.List ref={setList} className={classes.list}>
          <Tabs.Tab value="sol" ref={control.sol} className={classes.tab}>
            SOL
          </Tabs.Tab>
          <Tabs.Tab value="token" ref={control.token} className={classes.tab}>
            Token (SPL)
          </Tabs.Tab>
          <FloatingIndicator target={controls[tab] ?? null} parent={list} className={classes.indicator} />
        </Tabs.List>
        <Tabs.Panel value="sol" pt="md">
          <SolTransferTab senderWalletId={senderWalletId} />
        </Tabs.Panel>
        <Tabs.Panel value="token" pt="md">
          <TokenTransferTab senderWalletId={senderWalletId} accountAddress={accountAddress} />
        </Tabs.Panel>
      </Tabs>
    </div>
  );
}
