import { notifications } from "@mantine/notifications";
import type { ReactNode } from "react";
import i18n from "i18next";
import { errorStore } from "./errorStore";
import { plainText } from "./errorText";

export const SUCCESS = "violet";
export const FAILURE = "red";
export const NOTICE = "yellow";

type Toast = { message: ReactNode; title?: ReactNode; withBorder?: boolean; id?: string; autoClose?: number | false };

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

/** A violet notification with a title and no border. */
export const notifySuccessTitled = (title: ReactNode, message: ReactNode) => show(SUCCESS, { title, message });

/** A red notification with a title and no border. */
export const notifyFailureTitled = (title: ReactNode, message: ReactNode) => show(FAILURE, { title, message });
