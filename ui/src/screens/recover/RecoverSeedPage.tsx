import { useEffect, useRef, useState } from "react";
import { Alert, Box, Button, Center, Group, Stack, Stepper, Text, TextInput, Textarea, Title } from "@mantine/core";
import { useTranslation } from "react-i18next";
import { Labeled } from "../../components/Ltr";
import { useNavigate } from "react-router-dom";
import type { Box as BoxRecord, SeedImportProgress, SeedImportResult } from "../../bridge";
import { boxWithPhrase, clearTopology, importBoxFromSeed } from "./api";
import { BusyOverlay } from "../../components/BusyOverlay";
import { useBusyOperation } from "../../lib/busyOperation";
import { errorText } from "../../lib/errorText";
import { useCoreEvent } from "../../lib/refresh";
import { phraseWords } from "../../lib/seedPhrase";
import { syncAll } from "../../lib/sync";
import { links, paths } from "../../routes";
import { WithUserTexts } from "../../components/UserText";

const NO_AUTOFILL = { autoComplete: "off", autoCorrect: "off", autoCapitalize: "off", spellCheck: false } as const;

/** Turns an existing seed phrase into a new box with one wallet per funded account. */
export function RecoverSeedPage() {
  const { t } = useTranslation("rs");
  const navigate = useNavigate();
  const [step, setStep] = useState(0);
  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [phrase, setPhrase] = useState("");
  const [result, setResult] = useState<SeedImportResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const importing = useBusyOperation(null);
  const [progress, setProgress] = useState<{ position: number; total: number } | null>(null);
  // The box that already holds the phrase, asked about before a second copy is made.
  const [existing, setExisting] = useState<BoxRecord | null>(null);
  const [checking, setChecking] = useState(false);
  const existingBox = useRef<HTMLDivElement>(null);
  // The question stands under a phrase that may fill the window: brought into view, its first
  // answer focused.
  useEffect(() => {
    if (!existing) return;
    existingBox.current?.scrollIntoView({ block: "nearest" });
    existingBox.current?.querySelector("button")?.focus();
  }, [existing]);
  const alive = useRef(true);
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    alive.current = true;
    titleInput.current?.focus();
    return () => {
      alive.current = false;
    };
  }, []);

  useCoreEvent<SeedImportProgress>("seed-import-progress", (p) => {
    if (!p || typeof p.current_acct !== "number") return;
    setProgress({ position: p.current_acct + 1, total: p.max_accounts });
  });

  const words = phraseWords(phrase).length;
  const canImport = title.trim() !== "" && words >= 12;

  /** The stored box with this phrase, or null; a failed look goes on to the import, which answers. */
  const holder = async (): Promise<BoxRecord | null> => {
    setChecking(true);
    try {
      const found = await boxWithPhrase(phrase);
      return found && typeof found.id === "string" ? found : null;
    } catch {
      return null;
    } finally {
      if (alive.current) setChecking(false);
    }
  };

  const runImport = async (again = false) => {
    if (!title.trim()) {
      setError(t("errors.titleRequired"));
      setResult(null);
      setStep(1);
      return;
    }
    if (words < 12) {
      setError(t("errors.seedTooShort"));
      setResult(null);
      setStep(1);
      return;
    }
    if (!again) {
      const found = await holder();
      if (!alive.current) return;
      if (found) {
        setExisting(found);
        return;
      }
    }
    if (importing.isRunning()) return;
    setExisting(null);
    setError(null);
    setProgress(null);
    await importing.run(async () => {
      try {
        const res = await importBoxFromSeed({ title, description, seedPhrase: phrase });
        try {
          await clearTopology();
        } catch (e) {
          console.warn("failed to clear topology snapshot", errorText(e));
        }
        try {
          await syncAll("all");
        } catch {
          console.warn("runSync failed after seed import");
        }
        if (alive.current) {
          setResult(res);
          setError(null);
        }
      } catch (e) {
        if (alive.current) {
          const text = errorText(e);
          setError(text && text !== '""' ? text : t("errors.unknown"));
          setResult(null);
        }
      } finally {
        if (alive.current) setStep(1);
      }
    });
  };

  const next = () => {
    if (step === 0) void runImport();
    else if (step === 1 && !error && result) setStep(2);
  };
  const nextDisabled = step === 0 ? !canImport || checking || existing !== null : error !== null || result === null;

  return (
    <Box maw={720} miw={320} mx="auto" px="md" mt="xl" data-testid="recover-page">
      <Title order={2} ta="center" mb="md">
        {t("title")}
      </Title>
      <Stepper active={step} onStepClick={setStep} mt={50} color="violet" allowNextStepsSelect>
        <Stepper.Step label={t("steps.enter.label")} description={t("steps.enter.description")}>
          <Stack gap="sm" mt="lg">
            <TextInput
              ref={titleInput}
              label={t("fields.title")}
              withAsterisk
              value={title}
              onChange={(e) => setTitle(e.currentTarget.value)}
            />
            <Textarea
              label={t("fields.description")}
              autosize
              minRows={5}
              value={description}
              onChange={(e) => setDescription(e.currentTarget.value)}
            />
            <Textarea
              label={t("fields.seed")}
              placeholder={t("fields.seedPlaceholder")}
              withAsterisk
              autosize
              minRows={5}
              value={phrase}
              onChange={(e) => {
                setPhrase(e.currentTarget.value);
                setExisting(null);
              }}
              styles={{ input: { fontFamily: "var(--mantine-font-family-monospace)", fontSize: "16px" } }}
              {...NO_AUTOFILL}
            />
            {existing && (
              <Alert ref={existingBox} color="yellow" variant="light" data-testid="recover-existing">
                <Stack gap="sm">
                  <Text size="sm" style={{ whiteSpace: "pre-wrap" }}>
                    <WithUserTexts values={{ title: existing.title }} translate={(slots) => t("existing.message", slots)} />
                  </Text>
                  <Group gap="sm">
                    <Button
                      size="xs"
                      data-testid="recover-existing-open"
                      onClick={() => navigate(links.wallets(existing.id, existing.title), { replace: true })}
                    >
                      {t("existing.open")}
                    </Button>
                    <Button size="xs" variant="default" onClick={() => void runImport(true)}>
                      {t("existing.continue")}
                    </Button>
                  </Group>
                </Stack>
              </Alert>
            )}
          </Stack>
        </Stepper.Step>
        <Stepper.Step label={t("steps.check.label")} description={t("steps.check.description")}>
          <Stack gap={6} mt="xl" data-testid="recover-result">
            {error ? (
              <Text size="sm" c="red" data-testid="recover-error" style={{ wordBreak: "break-word" }}>
                {error}
              </Text>
            ) : (
              <>
                <Title order={2} fw={600} mb={10}>
                  {t("result.created")}
                </Title>
                <Text size="md" style={{ whiteSpace: "pre-wrap" }}>
                  <Labeled label={t("result.name")} text>
                    <Text span fw={500} size="md" inherit>
                      {title}
                    </Text>
                  </Labeled>
                </Text>
                <Text size="sm" c="gray.6">
                  <Labeled label={t("result.id")}>
                    <Text span fw={500} c="gray.7" inherit>
                      {result?.box_id ?? ""}
                    </Text>
                  </Labeled>
                </Text>
                <Text size="md" mt="xs">
                  <Labeled label={t("result.wallets")}>
                    <Text span fw={700} inherit>
                      {result ? String(result.wallet_count) : ""}
                    </Text>
                  </Labeled>
                </Text>
              </>
            )}
          </Stack>
        </Stepper.Step>
        <Stepper.Completed>
          <Stack gap="md" mt={30} data-testid="recover-question">
            <Text style={{ whiteSpace: "pre-wrap" }}>
              <WithUserTexts values={{ title }} translate={(slots) => t("completed.question", slots)} />
            </Text>
            <Group justify="center" mt={30}>
              <Button
                disabled={!result}
                onClick={() => result && navigate(links.wallets(result.box_id, title), { replace: true })}
              >
                {t("completed.open")}
              </Button>
              <Button variant="default" onClick={() => navigate(paths.home)}>
                {t("completed.home")}
              </Button>
            </Group>
          </Stack>
        </Stepper.Completed>
      </Stepper>
      {step < 2 && (
        <Center mt="xl">
          <Button onClick={next} disabled={nextDisabled}>
            {t("actions.next")}
          </Button>
        </Center>
      )}
      <BusyOverlay
        visible={importing.busy}
        textPlacement="inside"
        text={progress ? `${progress.position} / ${progress.total}` : undefined}
      />
    </Box>
  );
}
