/** Date and time in the language's format; a text that is no valid time comes back unchanged. */
export function formatDateTime(language: string | undefined, iso: string): string {
  const date = new Date(iso);
  if (typeof iso !== "string" || Number.isNaN(date.getTime())) return iso;
  const options: Intl.DateTimeFormatOptions = {
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
    hour: "2-digit",
    minute: "2-digit",
    second: "2-digit",
  };
  try {
    return new Intl.DateTimeFormat(language || "en", options).format(date);
  } catch {
    return new Intl.DateTimeFormat("en", options).format(date);
  }
}
