import { useCallback, useMemo, useState } from "react";
import { Select, Stack, Text, type SelectProps } from "@mantine/core";
import { useLatestLoad } from "../../../lib/latest";
import { listWalletsWithBox, listWalletsWithSecret } from "../api";
import { solanaSigners, walletOptions, type WalletGroup } from "../../../lib/walletOptions";

/**
 * The wallets of the database (`groups`) and those that can sign for Solana (`signers`), reloaded
 * by load(); a failed load leaves its list empty, silently.
 */
export function useWalletOptions() {
  const [groups, setGroups] = useState<WalletGroup[]>([]);
  const [signers, setSigners] = useState<WalletGroup[]>([]);
  const latest = useLatestLoad();
  const latestSigners = useLatestLoad();
  const load = useCallback(() => {
    setGroups([]);
    setSigners([]);
    void latest(
      listWalletsWithBox(),
      (list) => setGroups(walletOptions(Array.isArray(list) ? list : [])),
      () => setGroups([]),
    );
    void latestSigners(
      listWalletsWithSecret(),
      (list) => setSigners(walletOptions(solanaSigners(Array.isArray(list) ? list : []))),
      () => setSigners([]),
    );
  }, [latest, latestSigners]);
  return { groups, signers, load };
}

type Props = Omit<SelectProps, "data" | "renderOption"> & { groups: WalletGroup[] };

/** A wallet choice by name with its public key under it. */
export function WalletSelect({ groups, ...props }: Props) {
  const keys = useMemo(() => new Map(groups.flatMap((g) => g.items.map((i) => [i.value, i.description] as const))), [groups]);
  return (
    <Select
      {...props}
      data={groups}
      renderOption={({ option }) => (
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text size="sm">{option.label}</Text>
          <Text size="xs" c="dimmed" ff="monospace" style={{ wordBreak: "break-all" }}>
            {keys.get(option.value)}
          </Text>
        </Stack>
      )}
    />
  );
}
