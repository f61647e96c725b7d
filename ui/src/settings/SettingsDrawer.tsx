import { useEffect, useRef, useState } from "react";
import { Alert, Badge, Button, Code, Drawer, Group, Stack, Tabs, Text, Title } from "@mantine/core";
import { IconInfoCircle, IconRefresh, IconVersions } from "@tabler/icons-react";
import { Trans, useTranslation } from "react-i18next";
import { plugins, type Update } from "../bridge";
import { syncAll } from "../lib/sync";
import { useStore } from "../lib/store";
import { settingsOpen } from "../lib/uiState";
import { UserText } from "../components/UserText";
import { bounded } from "../lib/userText";

// The manifest is not signed, only the package is: its notes are the server's words, shown as
// plain text and no longer than this.
const RELEASE_NOTES_MAX_CHARS = 2000;

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "upToDate" }
  | { kind: "available"; update: Update }
  | { kind: "installing"; update: Update }
  | { kind: "installed"; version: string }
  | { kind: "error"; message: string };

function failureMessage(e: unknown, fallback: string) {
  const m = e instanceof Error ? e.message : typeof e === "string" ? e : e == null ? "" : String(e);
  return m || fallback;
}

export function SettingsDrawer() {
  const { t } = useTranslation("app");
  const closeName = useTranslation("err").t("dialog.close");
  const opened = useStore(settingsOpen);
  const [running, setRunning] = useState(false);
  const [syncError, setSyncError] = useState<string | null>(null);
  const [syncOk, setSyncOk] = useState<string | null>(null);
  const [version, setVersion] = useState("");
  const [update, setUpdate] = useState<UpdateState>({ kind: "idle" });
  const runningRef = useRef(false);
  const updateRef = useRef<UpdateState>(update);
  updateRef.current = update;

  useEffect(() => {
    if (!opened) return;
    plugins.app.version().then(
      (v) => setVersion(typeof v === "string" ? v : ""),
      () => setVersion(""),
    );
  }, [opened]);

  const close = () => {
    settingsOpen.set(false);
    runningRef.current = false;
    setRunning(false);
    setSyncError(null);
    setSyncOk(null);
    setUpdate({ kind: "idle" });
  };

  const runSync = async () => {
    if (runningRef.current) return;
    setSyncError(null);
    setSyncOk(null);
    runningRef.current = true;
    setRunning(true);
    const result = await syncAll("all");
    if (result.ok) setSyncOk(t("settings.sync.success"));
    else setSyncError(result.errors.length ? result.errors.join(" | ") : t("settings.sync.errorGeneric"));
    runningRef.current = false;
    setRunning(false);
  };

  const check = async () => {
    const k = updateRef.current.kind;
    if (k === "checking" || k === "installing") return;
    setUpdate({ kind: "checking" });
    try {
      const found = await plugins.updater.check();
      setUpdate(found ? { kind: "available", update: found } : { kind: "upToDate" });
    } catch (e) {
      setUpdate({ kind: "error", message: failureMessage(e, t("settings.version.checkFailed")) });
    }
  };

  const install = async () => {
    const state = updateRef.current;
    if (state.kind !== "available") return;
    setUpdate({ kind: "installing", update: state.update });
    try {
      await plugins.updater.downloadAndInstall();
      setUpdate({ kind: "installed", version: state.update.version });
    } catch (e) {
      setUpdate({ kind: "error", message: failureMessage(e, t("settings.version.installFailed")) });
    }
  };

  // A text with the version in code style where its translation puts it.
  const withCode = (key: string, value: string) => (
    <Trans t={t} i18nKey={key} values={{ version: value }} components={{ code: <Code /> }} />
  );

  const badge = (() => {
    switch (update.kind) {
      case "checking":
        return (
          <Badge variant="light" color="gray" tt="none">
            {t("settings.version.checking")}
          </Badge>
        );
      case "upToDate":
        return (
          <Badge variant="light" color="teal" tt="none">
            {t("settings.version.upToDate")}
          </Badge>
        );
      case "available":
        return (
          <Badge variant="light" color="violet" tt="none">
            {withCode("settings.version.available", update.update.version)}
          </Badge>
        );
      case "installing":
        return (
          <Badge variant="light" color="yellow" tt="none">
            {withCode("settings.version.installing", update.update.version)}
          </Badge>
        );
      case "installed":
        return (
          <Badge variant="light" color="teal" tt="none">
            {withCode("settings.version.installedRestart", update.version)}
          </Badge>
        );
      default:
        return null;
    }
  })();

  return (
    <Drawer
      opened={opened}
      onClose={close}
      position="right"
      size="md"
      title={<Text fw={600}>{t("settings.title")}</Text>}
      closeButtonProps={{ "aria-label": closeName }}
    >
      <Tabs orientation="vertical" defaultValue="sync" keepMounted={false} variant="pills">
        <Tabs.List mr="md">
          <Tabs.Tab value="sync" leftSection={<IconRefresh size={14} />}>
            {t("settings.tabs.sync")}
          </Tabs.Tab>
          <Tabs.Tab value="version" leftSection={<IconVersions size={14} />}>
            {t("settings.tabs.version")}
          </Tabs.Tab>
        </Tabs.List>
        <Tabs.Panel value="sync">
          <Stack gap="sm" data-testid="settings-sync">
            <Title order={5}>{t("settings.sync.title")}</Title>
            <Text size="sm" c="dimmed">
              {t("settings.sync.description")}
            </Text>
            {syncError && (
              <Alert color="red" title={t("settings.sync.errorTitle")} data-testid="sync-error">
                {syncError}
              </Alert>
            )}
            {syncOk && (
              <Alert color="green" title={t("settings.sync.successTitle")} data-testid="sync-ok">
                {syncOk}
              </Alert>
            )}
            <Group>
              <Button loading={running} onClick={() => void runSync()}>
                {t("settings.sync.run")}
              </Button>
            </Group>
            <Text size="xs" c="dimmed">
              {running ? t("settings.sync.runningHint") : t("settings.sync.idleHint")}
            </Text>
          </Stack>
        </Tabs.Panel>
        <Tabs.Panel value="version">
          <Stack gap="sm" data-testid="settings-version">
            <Title order={5}>{t("settings.version.title")}</Title>
            <Text size="sm" c="dimmed">
              {version ? withCode("settings.version.installedVersion", version) : t("settings.version.installedUnknown")}
            </Text>
            {badge && <Group>{badge}</Group>}
            {update.kind === "available" && update.update.body ? (
              <Alert
                color="violet"
                variant="light"
                title={t("settings.version.releaseNotes")}
                icon={<IconInfoCircle size={16} />}
              >
                <Text size="sm" style={{ whiteSpace: "pre-wrap" }} data-testid="release-notes">
                  <UserText text={bounded(update.update.body, RELEASE_NOTES_MAX_CHARS)} />
                </Text>
              </Alert>
            ) : null}
            {update.kind === "error" && (
              <Alert color="red" title={t("settings.version.updaterError")} data-testid="updater-error">
                {update.message}
              </Alert>
            )}
            <Group gap="sm">
              <Button variant="light" loading={update.kind === "checking"} onClick={() => void check()}>
                {t("settings.version.check")}
              </Button>
              <Button
                disabled={update.kind !== "available" && update.kind !== "installing"}
                loading={update.kind === "installing"}
                onClick={() => void install()}
              >
                {t("settings.version.install")}
              </Button>
            </Group>
          </Stack>
        </Tabs.Panel>
      </Tabs>
    </Drawer>
  );
}
