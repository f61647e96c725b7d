/** A 64-digit hexadecimal key (any case, surrounding blanks ignored). */
export function isHexKey(key: string): boolean {
  return /^[0-9a-f]{64}$/.test(key.trim().toLowerCase());
}

export type PolicyRule = "minLength" | "noSpaces" | "upper" | "lower" | "digit" | "special";

/** The first password rule the trimmed key breaks, or null. */
export function checkPasswordPolicy(key: string): PolicyRule | null {
  const k = key.trim();
  if (k.length < 8) return "minLength";
  if (/\s/.test(k)) return "noSpaces";
  if (!/[A-Z]/.test(k)) return "upper";
  if (!/[a-z]/.test(k)) return "lower";
  if (!/[0-9]/.test(k)) return "digit";
  if (!/[^A-Za-z0-9]/.test(k)) return "special";
  return null;
}

/** The translation key of the message for a key, or null when it is accepted. */
export function validateKey(key: string): string | null {
  const k = key.trim();
  if (!k) return "form.key.required";
  if (isHexKey(k)) return null;
  const rule = checkPasswordPolicy(k);
  return rule ? `form.key.policy.${rule}` : null;
}

/** Whether more was typed than the 32 bytes a key holds: a hex key is exactly 32, a password its UTF-8 bytes. */
export const longerThanKey = (key: string): boolean => !isHexKey(key) && new TextEncoder().encode(key.trim()).length > 32;

export const keyKind = (key: string): "hex64" | "password" => (isHexKey(key) ? "hex64" : "password");

/** 32 random bytes as 64 lowercase hexadecimal digits. */
export function generateKey(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}
