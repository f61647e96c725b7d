/** Turns any failure value into the one text the interface shows. */
export function errorText(value: unknown): string {
  if (typeof value === "string") return value;
  if (value !== null && typeof value === "object" && typeof (value as { message?: unknown }).message === "string") {
    return (value as { message: string }).message;
  }
  try {
    const json = JSON.stringify(value);
    // JSON.stringify(undefined) and of a function yield undefined without throwing.
    if (typeof json === "string") return json;
  } catch {
    // cyclic or BigInt values: fall through to the plain string form
  }
  return String(value);
}

/** The plain string form used by the error store: an exception's message, else String(value). */
export function plainText(value: unknown): string {
  if (value instanceof Error) return value.message;
  return String(value);
}
