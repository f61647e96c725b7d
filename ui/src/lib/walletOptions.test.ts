import { describe, expect, it } from "vitest";
import type { WalletWithBox } from "../bridge";
import { publicKeyOf, walletOptions } from "./walletOptions";

const w = (id: string, box_id: string, box_title: string, key_scheme = "solana_ed25519"): WalletWithBox => ({
  id,
  box_id,
  box_title,
  title: `wallet ${id}`,
  public_key: `pk-${id}`,
  key_scheme,
});

describe("walletOptions", () => {
  it("groups by box title in first-occurrence order, boxes sharing a title together", () => {
    const groups = walletOptions([
      w("1", "b1", "Alpha"),
      w("2", "b2", "Beta", "evm_secp256k1"),
      w("3", "b3", "Alpha"),
      w("4", "b2", "Beta"),
    ]);
    expect(groups).toEqual([
      {
        group: "Alpha",
        items: [
          { value: "1", label: "wallet 1", description: "pk-1" },
          { value: "3", label: "wallet 3", description: "pk-3" },
        ],
      },
      {
        group: "Beta",
        items: [
          { value: "2", label: "wallet 2", description: "pk-2" },
          { value: "4", label: "wallet 4", description: "pk-4" },
        ],
      },
    ]);
    expect(publicKeyOf(groups, "3")).toBe("pk-3");
    expect(publicKeyOf(groups, "9")).toBeUndefined();
    expect(publicKeyOf(groups, null)).toBeUndefined();
  });

  it("keeps the list order inside a group, an empty box title included", () => {
    const v = (id: string, box_title: string) => ({ ...w(id, box_title, box_title), title: `t${id}`, public_key: id });
    expect(walletOptions([v("1", "B"), v("2", "A"), v("3", "B"), v("4", "")])).toEqual([
      {
        group: "B",
        items: [
          { value: "1", label: "t1", description: "1" },
          { value: "3", label: "t3", description: "3" },
        ],
      },
      { group: "A", items: [{ value: "2", label: "t2", description: "2" }] },
      { group: "", items: [{ value: "4", label: "t4", description: "4" }] },
    ]);
    expect(walletOptions([])).toEqual([]);
  });
});
