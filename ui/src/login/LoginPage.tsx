import { Fragment, useEffect, useRef, useState, type FormEvent } from "react";
import {
  ActionIcon,
  Button,
  Code,
  CopyButton,
  FocusTrap,
  Group,
  PasswordInput,
  Select,
  Stack,
  Text,
  Title,
  Tooltip,
} from "@mantine/core";
import { IconCheck, IconCopy, IconDatabase, IconDice5, IconFolderOpen, IconPlus } from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { plugins } from "../bridge";
import { createDatabase, unseal } from "./api";
import { afterNextPaint } from "../lib/afterPaint";
import { errorText } from "../lib/errorText";
import { notify, FAILURE, SUCCESS } from "../lib/notify";
import { useStore } from "../lib/store";
import { syncAll } from "../lib/sync";
import { LanguageMenu } from "../components/LanguageMenu";
import { useUiSession } from "../lib/session";
import { TitlePill } from "../components/TitlePill";
import { createMode, readDbPath, selectedDbPath, writeDbPath } from "./dbPath";
import { FluidBackground } from "./FluidBackground";
import { generateKey, keyKind, longerThanKey, validateKey } from "./keyRules";
import classes from "./LoginPage.module.css";

type Cluster = "mainnet" | "testnet" | "devnet";

export function LoginPage() {
  const { t } = useTranslation("lp");
  const { signIn } = useUiSession();
  const dbPath = useStore(selectedDbPath);
  const creating = useStore(createMode);
  const [loading, setLoading] = useState(true);
  const [formError, setFormError] = useState<string | null>(null);
  // The card's background blur comes with the frame after its first: the first frame then paints
  // no backdrop filter, and behind the card there is nothing to blur until the background starts.
  const [painted, setPainted] = useState(false);
  useEffect(() => afterNextPaint(() => setPainted(true)), []);

  useEffect(() => {
    let gone = false;
    readDbPath((notice) => {
      if (!gone) setFormError(notice);
    })
      .then(
        (path) => {
          if (gone) return;
          if (path) {
            selectedDbPath.set(path);
            createMode.set(false);
          } else {
            selectedDbPath.set(null);
          }
        },
        () => undefined,
      )
      .finally(() => {
        if (!gone) setLoading(false);
      });
    return () => {
      gone = true;
    };
  }, []);

  const selectDb = async () => {
    setFormError(null);
    createMode.set(false);
    try {
      const picked = await plugins.dialog.open({
        multiple: false,
        directory: false,
        filters: [{ name: "SQLite", extensions: ["db", "sqlite", "sqlite3"] }],
      });
      if (picked === null || picked === undefined || Array.isArray(picked)) return;
      await writeDbPath(picked);
      selectedDbPath.set(picked);
      notify(SUCCESS, t("db.connected"));
    } catch (e) {
      notify(FAILURE, `${t("notifications.pickDbError")}: ${errorText(e)}`);
    }
  };

  const enterCreate = () => {
    setFormError(null);
    createMode.set(true);
  };

  const login = async (key: string) => {
    setFormError(null);
    if (!dbPath) {
      notify(FAILURE, t("actions.selectDb"));
      return;
    }
    try {
      await unseal(key.trim());
    } catch (e) {
      const text = errorText(e);
      setFormError(text);
      notify(FAILURE, `${t("notifications.loginError")}: ${text}`);
      return;
    }
    signIn();
    notify(SUCCESS, t("notifications.loginOk"));
    void syncAll("all", t);
  };

  const create = async (key: string, cluster: Cluster): Promise<boolean> => {
    setFormError(null);
    let path: string | null;
    try {
      path = await plugins.dialog.save({ filters: [{ name: "SQLite", extensions: ["db"] }], defaultPath: "halvek.db" });
    } catch (e) {
      notify(FAILURE, `${t("notifications.createDbError")}: ${errorText(e)}`);
      return false;
    }
    if (!path) return false;
    try {
      await writeDbPath(path);
      selectedDbPath.set(path);
      await createDatabase(key.trim(), cluster);
    } catch (e) {
      notify(FAILURE, `${t("notifications.createDbError")}: ${errorText(e)}`);
      return false;
    }
    createMode.set(false);
    notify(SUCCESS, t("db.created"));
    return true;
  };

  return (
    <div className={classes.page}>
      <FluidBackground />
      <div className={classes.top}>
        <TitlePill />
      </div>
      <div className={classes.center}>
        <div className={painted ? `${classes.card} ${classes.blurred}` : classes.card} data-testid="login-card">
          <Stack gap="md">
            <Group gap="sm" justify="center">
              <div className={classes.logo}>
                <IconDatabase size={20} stroke={1.8} />
              </div>
              <Title order={2} fw={600}>
                {t("login.title")}
              </Title>
            </Group>
            <Group justify="center">
              <LanguageMenu />
            </Group>
            <Text size="sm" className={classes.dbLine} data-testid="db-line">
              <bdi>{t("db.label")}</bdi>{" "}
              {dbPath ? (
                <Code className={classes.path}>
                  <PathText path={dbPath} />
                </Code>
              ) : (
                <Text span fs="italic" c="dimmed" inherit>
                  {t("db.none")}
                </Text>
              )}
            </Text>
            <Group grow gap="sm">
              <Button
                variant="light"
                leftSection={<IconFolderOpen size={16} />}
                disabled={creating}
                onClick={() => void selectDb()}
              >
                {t("db.pick")}
              </Button>
              <Button variant="light" leftSection={<IconPlus size={16} />} disabled={creating} onClick={enterCreate}>
                {t("db.create")}
              </Button>
            </Group>
            <KeyForm
              key={String(creating)}
              creating={creating}
              loading={loading}
              hasPath={dbPath !== null}
              onLogin={login}
              onCreate={create}
              onCancel={() => {
                createMode.set(false);
                setFormError(null);
              }}
            />
            {formError && (
              <Text size="sm" c="red" ta="center" data-testid="form-error" style={{ wordBreak: "break-word" }}>
                {formError}
              </Text>
            )}
          </Stack>
        </div>
      </div>
    </div>
  );
}

/** A path that may wrap after each separator, and only within a name too long for a line. */
function PathText({ path }: { path: string }) {
  return (
    <>
      {path.split(/(?<=[/\\])/).map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          {part}
        </Fragment>
      ))}
    </>
  );
}

/** The text in bold, but for its closing punctuation. */
function Bold({ text }: { text: string }) {
  const [, word, stop] = /^(.*?)(\p{P}*)$/su.exec(text) ?? [text, text, ""];
  return (
    <>
      <b>{word}</b>
      {stop}
    </>
  );
}

type KeyFormProps = {
  creating: boolean;
  loading: boolean;
  hasPath: boolean;
  onLogin: (key: string) => Promise<void>;
  onCreate: (key: string, cluster: Cluster) => Promise<boolean>;
  onCancel: () => void;
};

/** Built afresh whenever the mode changes, so the key never carries over between modes. */
function KeyForm({ creating, loading, hasPath, onLogin, onCreate, onCancel }: KeyFormProps) {
  const { t } = useTranslation("lp");
  const [key, setKey] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const [cluster, setCluster] = useState<Cluster>("devnet");
  // A new generated key starts the copy button afresh.
  const [generation, setGeneration] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    input.current?.focus();
  }, [loading]);

  // Every change of the field clears its message, typed or generated.
  const changeKey = (next: string) => {
    setKey(next);
    setMessage(null);
  };

  const check = (): boolean => {
    const m = validateKey(key);
    setMessage(m ? t(m) : null);
    return m === null;
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (creating) return;
    if (!check()) return;
    void onLogin(key);
  };

  const create = async () => {
    if (!check()) return;
    // On success the mode changes and this form, with the key, is replaced.
    await onCreate(key, cluster);
  };

  const trimmed = key.trim();
  return (
    <FocusTrap active={!loading}>
      <form onSubmit={submit} noValidate data-testid="key-form">
        <Stack gap="sm">
          <PasswordInput
            ref={input}
            label={t("form.key.label")}
            description={t("form.key.placeholder")}
            autoComplete="off"
            value={key}
            onChange={(e) => changeKey(e.currentTarget.value)}
            error={message}
            data-autofocus
          />
          {creating && (
            <>
              <Group gap={6} wrap="nowrap" justify="space-between" align="center">
                <Text size="xs" c="dimmed" data-testid="key-hint">
                  <bdi>
                    {t("form.key.hint")} <b>{t("form.key.hintKey")}</b> {t("form.key.hintOr")}{" "}
                    <Bold text={t("form.key.hintPassword")} />
                  </bdi>
                </Text>
                <Group gap={4} wrap="nowrap">
                  <Tooltip label={t("actions.generateKey")}>
                    <ActionIcon
                      variant="light"
                      aria-label={t("actions.generateKey")}
                      onClick={() => {
                        changeKey(generateKey());
                        setGeneration((g) => g + 1);
                      }}
                    >
                      <IconDice5 size={16} />
                    </ActionIcon>
                  </Tooltip>
                  <CopyButton key={generation} value={trimmed} timeout={1200}>
                    {({ copied, copy }) => (
                      <Tooltip label={copied ? t("actions.copied") : t("actions.copyKey")}>
                        <ActionIcon
                          variant="light"
                          color={copied ? "teal" : undefined}
                          aria-label={t("actions.copyKey")}
                          onClick={() => {
                            if (trimmed) copy();
                          }}
                        >
                          {copied ? <IconCheck size={16} /> : <IconCopy size={16} />}
                        </ActionIcon>
                      </Tooltip>
                    )}
                  </CopyButton>
                </Group>
              </Group>
              {longerThanKey(trimmed) && (
                <Text size="xs" c="dimmed" mt={-6} data-testid="key-limit">
                  {t("form.key.hintLimit")}
                </Text>
              )}
              {trimmed && (
                <Text size="xs" data-testid="key-kind">
                  <bdi>{t("form.key.detected")}</bdi>
                  {"\u00a0"}
                  <b>{t(`form.key.kind.${keyKind(key)}`)}</b>
                </Text>
              )}
              <Select
                label={t("cluster.label")}
                description={t("cluster.description")}
                data={[
                  { value: "mainnet", label: t("cluster.mainnet") },
                  { value: "testnet", label: t("cluster.testnet") },
                  { value: "devnet", label: t("cluster.devnet") },
                ]}
                value={cluster}
                onChange={(v) => v && setCluster(v as Cluster)}
                allowDeselect={false}
                comboboxProps={{ withinPortal: true }}
              />
              <Group justify="flex-end" gap="sm" mt={4}>
                <Button variant="default" onClick={onCancel}>
                  {t("actions.cancel")}
                </Button>
                <Button color="violet" onClick={() => void create()}>
                  {t("actions.create")}
                </Button>
              </Group>
            </>
          )}
          {!creating && (
            <Button type="submit" fullWidth size="md" disabled={loading || !hasPath} mt={4}>
              {hasPath ? t("actions.login") : t("actions.selectDb")}
            </Button>
          )}
        </Stack>
      </form>
    </FocusTrap>
  );
}
