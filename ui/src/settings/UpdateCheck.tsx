import { useEffect, useRef } from "react";
import { Button, Code, Stack, Text } from "@mantine/core";
import { notifications } from "@mantine/notifications";
import i18n from "i18next";
import { Trans } from "react-i18next";
import { plugins, type Update } from "../bridge";
import { plainText } from "../lib/errorText";
import { notify, FAILURE, STAYING_POSITION } from "../lib/notify";
import { useUiSession } from "../lib/session";

export const UPDATE_NOTICE_ID = "update-available";

async function installAndRestart() {
  notifications.hide(UPDATE_NOTICE_ID);
  try {
    await plugins.updater.downloadAndInstall();
  } catch (e) {
    notify(FAILURE, plainText(e), { title: i18n.t("update.failed", { ns: "app" }), withBorder: true });
    return;
  }
  try {
    await plugins.process.restart();
  } catch {
    console.error("relaunch failed");
  }
}

async function showUpdateNotice(update: Update) {
  // The notice is made once, in the language of the moment: its texts must be there first.
  await i18n.loadNamespaces("app").catch(() => undefined);
  const t = i18n.getFixedT(null, "app");
  notifications.show({
    id: UPDATE_NOTICE_ID,
    title: t("update.notice.title"),
    autoClose: false,
    position: STAYING_POSITION,
    withCloseButton: true,
    color: "violet",
    message: (
      <Stack gap={8} align="flex-start">
        <Text size="sm">
          <Trans t={t} i18nKey="update.notice.message" values={{ version: update.version }} components={{ code: <Code /> }} />
        </Text>
        <Button size="xs" variant="filled" onClick={() => void installAndRestart()}>
          {t("update.notice.install")}
        </Button>
      </Stack>
    ),
  });
}

/** Checks once per sign-in for an update and offers it in a notice. */
export function UpdateCheck() {
  const { session, generation } = useUiSession();
  const checked = useRef<number | null>(null);
  const inFlight = useRef<number | null>(null);
  const current = useRef<number | null>(null);
  current.current = session ? generation : null;

  useEffect(() => {
    if (!session) {
      // Signed out: arm the check for the next sign-in.
      checked.current = null;
      inFlight.current = null;
      return;
    }
    if (checked.current === generation || inFlight.current === generation) return;
    inFlight.current = generation;
    const mine = generation;
    plugins.updater.check().then(
      (update) => {
        if (current.current !== mine) return;
        checked.current = mine;
        if (update) void showUpdateNotice(update);
      },
      () => {
        if (current.current !== mine) return;
        checked.current = mine;
        console.error("updater check failed");
      },
    );
  }, [session, generation]);
  return null;
}
