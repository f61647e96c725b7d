import { useEffect, useRef, useState } from "react";
import { Badge, Button, Group, Select, Stack, Text } from "@mantine/core";
import { PanelDrawer } from "../../components/PanelDrawer";
import { useTranslation } from "react-i18next";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { useLatestLoad } from "../../lib/latest";
import { reportError, reportErrorWithReason, notify, SUCCESS } from "../../lib/notify";
import { useCoreEvent } from "../../lib/refresh";
import { syncAll } from "../../lib/sync";
import { createAccount, listAccounts, loadMints } from "./api";
import { showHidden } from "../../lib/userText";
import type { MintAddress } from "../../bridge";

/** Why a mint cannot get a new account of this wallet: it holds one, or the chain has no such mint. */
type Mark = "held" | "notOnChain";
type Option = { value: string; label: string; disabled?: boolean; mark?: Mark };

function markOf(mint: MintAddress, held: ReadonlySet<string>): Mark | undefined {
  if (held.has(mint.address)) return "held";
  if (mint.not_on_chain === true) return "notOnChain";
  return undefined;
}

type Props = {
  walletId: string;
  opened: boolean;
  onClose: () => void;
  /** After a creation and the account sync that follows it. */
  onCreated: () => void;
};

const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

export function CreateTokenAccountDialog({ walletId, opened, onClose, onCreated }: Props) {
  const { t } = useTranslation("ccd");
  const [mint, setMint] = useState<string | null>(null);
  const [options, setOptions] = useState<Option[]>([]);
  const [stage, setStage] = useState<string | null>(null);
  const { busy, run, isRunning } = useBusyOperation(null);
  const select = useRef<HTMLInputElement>(null);
  const latest = useLatestLoad();

  useEffect(() => {
    if (!opened) {
      setStage(null);
      return;
    }
    setMint(null);
    const focus = window.setTimeout(() => select.current?.focus(), 100);
    // The options of the last opening stay until the answer. The wallet's own accounts only
    // mark mints; without them every mint is offered as before.
    const held = listAccounts(walletId, "all").then(
      (rows) => new Set((Array.isArray(rows) ? rows : []).map((a) => a.mint)),
      () => new Set<string>(),
    );
    void latest(
      Promise.all([loadMints(), held]),
      ([mints, heldMints]) =>
        setOptions(
          (Array.isArray(mints) ? mints : [])
            .filter((m) => typeof m.address === "string" && m.address !== "")
            .map((m) => {
              const mark = markOf(m, heldMints);
              return { value: m.address, label: showHidden(m.symbol), mark, disabled: mark !== undefined };
            }),
        ),
      (e) => reportError(t("errors.loadMints"), e),
    );
    return () => window.clearTimeout(focus);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opened]);

  useCoreEvent<unknown>(
    "account-create-progress",
    (payload) => {
      if (isRunning() && typeof payload === "string") setStage(payload);
    },
    opened,
  );

  const create = async () => {
    if (!mint || isRunning()) return;
    setStage(null);
    try {
      await run(async () => {
        await nextFrame();
        let ata: string;
        try {
          ata = (await createAccount(walletId, mint)).ata;
        } catch (e) {
          reportErrorWithReason(t("errors.createAccount"), e);
          return;
        }
        notify(SUCCESS, ata, { title: t("notifications.created") });
        await syncAll("account");
        onCreated();
      });
    } finally {
      setStage(null);
    }
  };

  return (
    <>
      <PanelDrawer
        opened={opened}
        onClose={onClose}
        position="left"
        title={<Text fw={600}>{t("title")}</Text>}
        closeLabel={t("actions.close")}
      >
        <Stack gap="md" data-testid="create-account-dialog">
          <Select
            ref={select}
            label={t("select.label")}
            placeholder={t("select.placeholder")}
            nothingFoundMessage={t("select.notFound")}
            searchable
            data={options}
            renderOption={({ option }) => {
              const mark = (option as Option).mark;
              return (
                <Group gap="xs" justify="space-between" wrap="nowrap" w="100%">
                  <Text size="sm" span style={{ overflowWrap: "anywhere" }}>
                    {option.label}
                  </Text>
                  {mark && (
                    <Badge size="sm" variant="light" color={mark === "held" ? "gray" : "red"} tt="none" data-testid="mint-mark">
                      {t(`marks.${mark}`)}
                    </Badge>
                  )}
                </Group>
              );
            }}
            value={mint}
            onChange={setMint}
            disabled={busy}
            comboboxProps={{ withinPortal: true }}
          />
          <Group justify="flex-end">
            <Button onClick={() => void create()} disabled={!mint || busy} loading={busy}>
              {t("actions.create")}
            </Button>
          </Group>
        </Stack>
      </PanelDrawer>
      <BusyOverlay visible={busy} size="small" text={stage ?? undefined} />
    </>
  );
}
