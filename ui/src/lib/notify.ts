import { notifications, notificationsStore } from "@mantine/notifications";
import { createElement, type ReactNode } from "react";
import i18n from "i18next";
import { errorStore } from "./errorStore";
import { errorText, plainText } from "./errorText";
import { namedSignature, stillLandingSignature } from "./signature";
import { SignatureMessage } from "../components/SignatureMessage";

export const SUCCESS = "violet";
export const FAILURE = "red";
export const NOTICE = "yellow";

type Toast = {
  title?: ReactNode;
  withBorder?: boolean;
  id?: string;
  autoClose?: number | false;
  onClose?: () => void;
};

/**
 * A new notice never waits behind older ones: when the stack is full, the oldest success notices
 * close first, then the oldest of the others.
 */
function makeRoom() {
  const { notifications: shown, queue, limit } = notificationsStore.getState();
  let excess = shown.length + queue.length + 1 - limit;
  if (excess <= 0) return;
  const order = [...shown.filter((n) => n.color === SUCCESS), ...shown.filter((n) => n.color !== SUCCESS)];
  for (const n of order) {
    if (excess <= 0) break;
    if (n.id) notifications.hide(n.id);
    excess -= 1;
  }
}

/** Where notices that stay until closed go: the page keeps its controls clear of them (NoticePlacement). */
export const STAYING_POSITION = "bottom-right";

/** A notification in one of the colours above: its text, and a title and border when given. */
export function notify(color: string, message: ReactNode, options: Toast = {}) {
  makeRoom();
  notifications.show({ color, message, ...(options.autoClose === false ? { position: STAYING_POSITION } : {}), ...options });
}

/** Red notification pointing at the error log, and the failure kept for the error drawer. */
export function reportError(title: string, failure: unknown, details?: string) {
  notify(FAILURE, i18n.t("toast.message", { ns: "err" }), { title, withBorder: true });
  errorStore.setError(title, plainText(failure), details);
}

/** As reportError, but the notification shows the failure's own text above the pointer to the log. */
export function reportErrorWithReason(title: string, failure: unknown, details?: string) {
  notifyMoneyFailure(title, `${errorText(failure)}\n${i18n.t("toast.message", { ns: "err" })}`, { withBorder: true });
  errorStore.setError(title, plainText(failure), details);
}

const LINES = { whiteSpace: "pre-line", overflowWrap: "anywhere" } as const;

/**
 * A titled notification that names a transaction: the whole text with a copy button for its
 * signature. It stays until the user closes it; `onClose` runs then.
 */
export function notifySignature(
  color: string,
  title: ReactNode,
  text: string,
  signature: string,
  options: { withBorder?: boolean; onClose?: () => void } = {},
) {
  notify(color, createElement(SignatureMessage, { text, signature }), { title, autoClose: false, ...options });
}

/**
 * A failure of a money operation: a titled red notification with the failure's whole text and a
 * copy button for the signature it names. When the transaction may still land the notice stays
 * until closed (`onClose` runs then); the answer says whether it may.
 */
export function notifyMoneyFailure(
  title: ReactNode,
  text: string,
  options: { withBorder?: boolean; onClose?: () => void } = {},
): boolean {
  const landing = stillLandingSignature(text);
  if (landing) {
    notifySignature(FAILURE, title, text, landing, options);
    return true;
  }
  const named = namedSignature(text);
  const message = named
    ? createElement(SignatureMessage, { text, signature: named })
    : createElement("span", { style: LINES }, text);
  notify(FAILURE, message, { title, withBorder: options.withBorder });
  return false;
}
