// Transaction signatures named in the core's answers.

const STILL_LANDING = /\btransaction ([1-9A-HJ-NP-Za-km-z]{32,90}) may still land\b/;

/**
 * The signature of a transaction that was sent but could not be confirmed (it may still land),
 * or null for any other failure.
 */
export function stillLandingSignature(failure: string): string | null {
  return STILL_LANDING.exec(failure)?.[1] ?? null;
}
