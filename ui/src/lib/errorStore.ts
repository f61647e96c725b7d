import { createStore } from "./store";

export type ErrorRecord = { id: string; timestamp: string; title: string; message: string; details?: string };

/** A v4 UUID from the platform's cryptographic source. */
export function randomUuid(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

const slot = createStore<ErrorRecord | null>(null);

/** One process-wide slot: the last reported error, or nothing. */
export const errorStore = {
  ...slot,
  setError(title: string, message: string, details?: string) {
    slot.set({ id: randomUuid(), timestamp: new Date().toISOString(), title, message, details });
  },
  clearError() {
    slot.set(null);
  },
};

/** The text the error drawer copies to the clipboard. */
export function errorCopyText(record: Pick<ErrorRecord, "title" | "message" | "details">, formattedTime: string): string {
  let text = `Title: ${record.title}\nTime: ${formattedTime}\n\n${record.message}`;
  if (record.details) text += `\n\nDetails:\n${record.details}`;
  return text;
}
