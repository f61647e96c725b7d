// Transaction signatures named in the core's answers.

const STILL_LANDING = /\btransaction ([1-9A-HJ-NP-Za-km-z]{32,90}) may still land\b/;
const NAMED = /\btransaction ([1-9A-HJ-NP-Za-km-z]{32,90})\b/;

/**
 * The signature of a transaction that was sent but could not be confirmed (it may still land),
 * or null for any other failure.
 */
export function stillLandingSignature(failure: string): string | null {
  return STILL_LANDING.exec(failure)?.[1] ?? null;
}

/** The signature of the transaction a failure names ("transaction <signature> ..."), or null. */
export function namedSignature(failure: string): string | null {
  return NAMED.exec(failure)?.[1] ?? null;
}
