import { describe, expect, it } from "vitest";
import { namedSignature, stillLandingSignature } from "./signature";

const SIG = "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

describe("stillLandingSignature", () => {
  it.each<[string, string | null]>([
    [
      `transfer_sol_to_sol: transaction ${SIG} may still land: the endpoint could not be reached to confirm it; check its status before sending again`,
      SIG,
    ],
    [`transaction ${SIG} may still land: the endpoint could not be reached to confirm it`, SIG],
    [`transaction ${SIG} expired before it landed; nothing was executed`, null],
    ["amount too small (<= provider fee)", null],
    ["transaction 0OIl may still land", null],
    ["", null],
  ])("%j gives %s", (text, expected) => expect(stillLandingSignature(text)).toBe(expected));
});

describe("namedSignature", () => {
  it.each<[string, string | null]>([
    [`account_transfer_tokens: transaction ${SIG} expired before it landed; nothing was executed`, SIG],
    [`transaction ${SIG} may still land`, SIG],
    ["transaction failed: insufficient funds", null],
  ])("%j gives %s", (text, expected) => expect(namedSignature(text)).toBe(expected));
});
