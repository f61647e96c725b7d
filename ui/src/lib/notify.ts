import { notifications } from "@mantine/notifications";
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
  message: ReactNode;
  title?: ReactNode;
  withBorder?: boolean;
  id?: string;
  autoClose?: number | false;
  onClose?: () => void;
};

function show(color: string, toast: Toast) {
  notifications.show({ color, ...toast });
}

/** A plain notification: a colour and a text, no title, no border. */
export const notifySuccess = (message: ReactNode) => show(SUCCESS, { message });
export const notifyFailure = (message: ReactNode) => show(FAILURE, { message });
export const notifyNotice = (message: ReactNode, options: Omit<Toast, "message"> = {}) =>
  show(NOTICE, { message, ...options });

export const showErrorToast = (title: ReactNode, message: ReactNode) => show(FAILURE, { title, message, withBorder: true });
export const showSuccessToast = (title: ReactNode, message: ReactNode) => show(SUCCESS, { title, message, withBorder: true });

/** Red notification pointing at the error log, and the failure kept for the error drawer. */
export function reportError(title: string, failure: unknown, details?: string) {
  show(FAILURE, { title, message: i18n.t("toast.message", { ns: "err" }), withBorder: true });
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
  show(color, { title, message: createElement(SignatureMessage, { text, signature }), autoClose: false, ...options });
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
  const message = named ? createElement(SignatureMessage, { text, signature: named }) : createElement("span", { style: LINES }, text);
  show(FAILURE, { title, message, withBorder: options.withBorder });
  return false;
}

/** A violet notification with a title and no border. */
export const notifySuccessTitled = (title: ReactNode, message: ReactNode) => show(SUCCESS, { title, message });

/** A red notification with a title and no border. */
export const notifyFailureTitled = (title: ReactNode, message: ReactNode) => show(FAILURE, { title, message });
