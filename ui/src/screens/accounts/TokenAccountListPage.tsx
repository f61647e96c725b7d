import { useCallback, useEffect, useState } from "react";
import { Button, Group } from "@mantine/core";
import { IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams, useSearchParams } from "react-router-dom";
import type { TokenAccount } from "../../bridge";
import { useHotkeys } from "../../lib/hotkeys";
import { useLatestLoad } from "../../lib/latest";
import { reportError } from "../../lib/notify";
import { useRefresh } from "../../lib/refresh";
import { links } from "../../routes";
import { PageHeader, PageLoader, RecordGrid } from "../records";
import { listAccounts } from "./api";
import { CreateTokenAccountDialog } from "./CreateTokenAccountDialog";
import { isFiltered, kindButtonsShown, singleOut, type KindCounts, type KindFilter } from "./rules";
import { TokenAccountCard, TOKEN_ACCOUNT_CARD_HEIGHT } from "./TokenAccountCard";
import { TokenAccountDialog } from "./TokenAccountDialog";

const KINDS: Array<[KindFilter, string]> = [
  ["all", "filterAll"],
  ["mint", "filterMint"],
  ["ata", "filterAta"],
];

/** The route's page, built afresh for every wallet. */
export function TokenAccountListRoute() {
  const { walletId = "" } = useParams();
  return <TokenAccountListPage key={walletId} walletId={walletId} />;
}

export function TokenAccountListPage({ walletId }: { walletId: string }) {
  const { t, i18n } = useTranslation(["alp", "acc", "acd", "ccd"]);
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const walletTitle = query.get("title") ?? "";
  const accountAddress = (query.get("accountAddress") ?? "").trim();
  const [accounts, setAccounts] = useState<TokenAccount[] | null>(null);
  const [filter, setFilter] = useState<KindFilter>("all");
  const [counts, setCounts] = useState<KindCounts | null>(null);
  const [creating, setCreating] = useState(false);
  const [shown, setShown] = useState<TokenAccount | null>(null);
  const latest = useLatestLoad();
  const latestCounts = useLatestLoad();

  const load = useCallback(() => {
    void latest(
      listAccounts(walletId, filter),
      (list) => setAccounts(singleOut(Array.isArray(list) ? list : [], accountAddress)),
      (e) => reportError(t("loadingError"), e, `WalletId: ${walletId}, Filter: ${filter}, Account: ${accountAddress || "n/a"}`),
    );
  }, [latest, walletId, filter, accountAddress, t]);

  useEffect(() => {
    load();
  }, [load, i18n.language]);
  useRefresh("accounts", load);

  const listed = accounts !== null;
  useEffect(() => {
    setCounts(null);
    // Counted after the list's first frame is painted: the three lists of a large wallet would
    // hold back its first cards.
    if (!listed) return;
    let timer = 0;
    const frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        void latestCounts(
          Promise.all((["all", "mint", "ata"] as const).map((f) => listAccounts(walletId, f))),
          ([all, mint, ata]) => setCounts({ all: all.length, mint: mint.length, ata: ata.length }),
          (e) => {
            setCounts(null);
            reportError(t("statsError"), e, `WalletId: ${walletId}`);
          },
        );
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
    // Counted once per wallet and language, not on every reload.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [walletId, i18n.language, latestCounts, listed]);

  useHotkeys([["mod+n", () => setCreating(true)]]);

  const afterAction = (account: TokenAccount) => {
    load();
    setShown((current) => (current?.address === account.address ? null : current));
  };

  const dialogs = (
    <>
      <TokenAccountDialog walletId={walletId} account={shown} onClose={() => setShown(null)} onDone={afterAction} />
      <CreateTokenAccountDialog
        walletId={walletId}
        opened={creating}
        onClose={() => setCreating(false)}
        onCreated={() => {
          setCreating(false);
          load();
        }}
      />
    </>
  );
  if (accounts === null) {
    return (
      <>
        <PageLoader />
        {dialogs}
      </>
    );
  }

  const heading = t("title", { wallet: walletTitle }) + (isFiltered(accounts, accountAddress) ? t("filteredSuffix") : "");
  return (
    <>
      <PageHeader
        title={heading}
        action={
          <Group gap="sm">
            {kindButtonsShown(accountAddress, counts) && (
              <Group gap={6} data-testid="kind-buttons">
                {KINDS.map(([kind, key]) => (
                  <Button
                    key={kind}
                    size="xs"
                    variant={filter === kind ? "filled" : "default"}
                    aria-pressed={filter === kind}
                    onClick={() => (kind === filter ? load() : setFilter(kind))}
                  >
                    {t(key)}
                  </Button>
                ))}
              </Group>
            )}
            <Button leftSection={<IconPlus size={16} />} onClick={() => setCreating(true)}>
              {t("createAccount")}
            </Button>
          </Group>
        }
      />
      <RecordGrid cardHeight={TOKEN_ACCOUNT_CARD_HEIGHT}>
        {accounts.map((account) => (
          <TokenAccountCard
            key={account.address}
            account={account}
            onSend={() => navigate(links.transfer(walletId, account.address))}
            onDetails={() => setShown(account)}
          />
        ))}
      </RecordGrid>
      {dialogs}
    </>
  );
}
