import { useEffect, useRef, useState } from "react";
import { Button, Group, NumberInput, SegmentedControl, Stack, Text, TextInput } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Ltr } from "../../../components/Ltr";
import { BusyOverlay } from "../../../components/BusyOverlay";
import { AmountText } from "../../../components/AmountText";
import { useBusyOperation } from "../../../lib/busyOperation";
import { errorText } from "../../../lib/errorText";
import { notifyMoneyFailure, notify, NOTICE, SUCCESS } from "../../../lib/notify";
import { useCoreEvent } from "../../../lib/refresh";
import { createMint, createMintOnchain, walletVault } from "../api";
import { formatAmountText } from "../../../lib/amountInput";
import { previewUnits, readMintAmount, type AmountScale } from "./amounts";
import { OnchainDrawer } from "./OnchainDrawer";
import { ScaleSelect } from "./ScaleSelect";
import { useWalletOptions, WalletSelect } from "./WalletSelect";
import { publicKeyOf } from "../../../lib/walletOptions";

type Program = "classic" | "2022";

type Props = {
  opened: boolean;
  onClose: () => void;
  /** The page's sync and reload after a creation; not awaited. */
  onCreated: () => void;
};

// One frame so the busy layer is drawn; a hidden window draws no frames, so a short timer stands in.
const nextFrame = () =>
  new Promise<void>((resolve) => {
    const timer = window.setTimeout(resolve, 100);
    requestAnimationFrame(() => {
      window.clearTimeout(timer);
      resolve();
    });
  });

/** Creates a new SPL mint on chain and registers it; lives as long as the mint page. */
export function CreateMintDialog({ opened, onClose, onCreated }: Props) {
  const { t, i18n } = useTranslation(["cmd", "pay"]);
  const [symbol, setSymbol] = useState("");
  const [walletId, setWalletId] = useState<string | null>(null);
  const [program, setProgram] = useState<Program>("classic");
  const [decimals, setDecimals] = useState<number | string>(6);
  const [supply, setSupply] = useState("0");
  const [scale, setScale] = useState<AmountScale>("unit");
  const [recipient, setRecipient] = useState<string | null>(null);
  const [freezeAuthority, setFreezeAuthority] = useState<string | null>(null);
  const [stage, setStage] = useState<string | null>(null);
  // The overlay stands until the answer; the notice comes also when the page has gone meanwhile.
  const { busy, overlay, run, isRunning } = useBusyOperation(
    () => notify(NOTICE, t("notifications.stillProcessing.message"), { title: t("notifications.stillProcessing.title") }),
    { outliveScreen: true, keepOverlay: true },
  );
  const symbolInput = useRef<HTMLInputElement>(null);
  const wallets = useWalletOptions();
  const loadWallets = wallets.load;

  useEffect(() => {
    if (!opened) return;
    setSymbol("");
    setDecimals(6);
    setSupply("0");
    setScale("unit");
    setRecipient(null);
    setFreezeAuthority(null);
    setProgram("classic");
    setStage(null);
    loadWallets();
    const timer = window.setTimeout(() => symbolInput.current?.focus(), 100);
    return () => window.clearTimeout(timer);
  }, [opened, loadWallets]);

  // Stages count only while a creation runs, so a late "done" cannot linger into the next opening.
  useCoreEvent<unknown>("mint-create-progress", (payload) => {
    if (isRunning() && typeof payload === "string") setStage(payload);
  });

  const decimalsOk = typeof decimals === "number" && Number.isInteger(decimals) && decimals >= 0 && decimals <= 9;
  const read = decimalsOk ? readMintAmount(supply, scale, decimals as number, i18n.language) : null;
  const units = read ? read.units : ({ kind: "invalid" } as const);
  const canCreate = walletId !== null && symbol.trim() !== "" && decimalsOk && units.kind === "exact" && freezeAuthority !== null;

  const submit = async () => {
    if (isRunning() || !canCreate || units.kind !== "exact" || !walletId) return;
    const chosen = { walletId, symbol: symbol.trim(), decimals: decimals as number, program, raw: units.value };
    const freezeKey = publicKeyOf(wallets.groups, freezeAuthority);
    const recipientKey = publicKeyOf(wallets.groups, recipient);
    setStage("starting");
    await run(async () => {
      await nextFrame();
      let mint: string;
      try {
        // The secret lives in this call only.
        const vault = await walletVault(chosen.walletId);
        const result = await createMintOnchain({
          base58_secret: vault.secret_key,
          decimals: chosen.decimals,
          initial_supply: chosen.raw,
          program: chosen.program,
          freeze_authority: freezeKey,
          ...(recipientKey !== undefined ? { recipient_owner: recipientKey } : {}),
        });
        mint = result.mint;
      } catch (e) {
        notifyMoneyFailure(t("notifications.mintCreateFailed.title"), errorText(e), { withBorder: true });
        setStage("error");
        return;
      }
      try {
        await createMint(chosen.symbol, mint, chosen.decimals);
      } catch (e) {
        notify("orange", errorText(e), { title: "Mint created on-chain, but DB insert failed", withBorder: true });
      }
      notify(SUCCESS, t("notifications.mintCreated.message", { mint }), {
        title: t("notifications.mintCreated.title"),
        withBorder: true,
      });
      setStage("done");
      onCreated();
      setSymbol("");
      setRecipient(null);
      setFreezeAuthority(null);
      onClose();
    });
  };

  const previewRaw = decimalsOk && units.kind !== "invalid" ? previewUnits(units) : null;
  return (
    <>
      <OnchainDrawer
        opened={opened}
        onClose={onClose}
        title={t("title")}
        testId="create-mint-dialog"
        onSubmit={() => void submit()}
      >
        <Stack gap="md">
          <TextInput
            ref={symbolInput}
            label={t("symbol.label")}
            placeholder={t("symbol.placeholder")}
            withAsterisk
            disabled={busy}
            value={symbol}
            onChange={(e) => setSymbol(e.currentTarget.value)}
          />
          <WalletSelect
            groups={wallets.signers}
            label={t("walletSelect.label")}
            placeholder={t("walletSelect.placeholder")}
            withAsterisk
            disabled={busy}
            value={walletId}
            onChange={setWalletId}
          />
          <SegmentedControl
            data={[
              { value: "classic", label: t("program.classic") },
              { value: "2022", label: t("program.token2022") },
            ]}
            value={program}
            onChange={(v) => setProgram(v === "2022" ? "2022" : "classic")}
            disabled={busy}
            color="violet"
          />
          <NumberInput
            label={t("decimals.label")}
            withAsterisk
            min={0}
            max={9}
            clampBehavior="strict"
            allowDecimal={false}
            allowNegative={false}
            disabled={busy}
            value={decimals}
            onChange={setDecimals}
          />
          <Group align="flex-start" gap="sm" wrap="nowrap">
            <TextInput
              label={t("initialSupply.label")}
              description={t("initialSupply.description")}
              inputMode="decimal"
              autoComplete="off"
              disabled={busy}
              value={supply}
              onChange={(e) => setSupply(e.currentTarget.value)}
              error={
                read?.problem
                  ? t(`pay:amount.${read.problem}`, { decimals: read.allowed })
                  : units.kind === "inexact"
                    ? t("initialSupply.inexact")
                    : undefined
              }
              style={{ flex: 1 }}
            />
            <ScaleSelect
              label={t("scale.label")}
              texts={{ unit: t("scale.unit"), k: t("scale.k"), m: t("scale.m"), b: t("scale.b") }}
              value={scale}
              onChange={setScale}
              disabled={busy}
            />
          </Group>
          {read?.plain && (
            <Text size="xs" c="dimmed" mt={-8} data-testid="amount-understood">
              {t("pay:amount.understood", { value: formatAmountText(read.plain, i18n.language) })}
            </Text>
          )}
          <Text size="sm" c="dimmed" data-testid="initial-supply-preview">
            <bdi>{t("initialSupply.preview")}</bdi>{" "}
            {previewRaw === null ? <Ltr>0</Ltr> : <AmountText raw={previewRaw} decimals={decimals as number} />}
          </Text>
          <WalletSelect
            groups={wallets.groups}
            label={t("recipientOwner.label")}
            description={t("recipientOwner.placeholder")}
            clearable
            disabled={busy}
            value={recipient}
            onChange={setRecipient}
          />
          <WalletSelect
            groups={wallets.groups}
            label={t("freezeAuthority.label")}
            placeholder={t("freezeAuthority.placeholder")}
            withAsterisk
            disabled={busy}
            value={freezeAuthority}
            onChange={setFreezeAuthority}
          />
          <Group justify="flex-end" gap="sm" mt="sm">
            <Button variant="default" onClick={onClose} disabled={busy}>
              {t("buttons.cancel")}
            </Button>
            <Button type="submit" loading={busy} disabled={!canCreate}>
              {t("buttons.create")}
            </Button>
          </Group>
          {stage && !overlay && (
            <Text size="xs" c="dimmed" data-testid="create-mint-stage">
              {t("progress.label")} {stage}
            </Text>
          )}
        </Stack>
      </OnchainDrawer>
      <BusyOverlay visible={overlay} text={stage ?? undefined} />
    </>
  );
}
