import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

// The lint configuration's import zones, on imports that name real modules of the tree.
const eslint = new ESLint({ cwd: new URL("..", import.meta.url).pathname });

async function refused(file: string, from: string): Promise<boolean> {
  const [result] = await eslint.lintText(`import * as m from "${from}";\nexport const x = m;\n`, { filePath: file });
  return result.messages.some((m) => m.ruleId === "import-x/no-restricted-paths");
}

describe("import zones", () => {
  it.each([
    ["src/screens/mints/probe.ts", "../boxes/BoxListPage", true],
    ["src/screens/recover/probe.ts", "../../login/LoginPage", true],
    ["src/login/probe.ts", "../shell/Shell", true],
    ["src/settings/probe.ts", "../screens/wallets/WalletListPage", true],
    ["src/lib/probe.ts", "../screens/boxes/BoxListPage", true],
    ["src/components/probe.ts", "../shell/Shell", true],
    ["src/bridge/probe.ts", "../settings/UpdateCheck", true],
    ["src/lib/probe.ts", "../screens/records", true],
    ["src/screens/mints/probe.ts", "../records", false],
    ["src/screens/mints/probe.ts", "../../lib/notify", false],
    ["src/screens/mints/probe.ts", "./onchain/amounts", false],
    ["src/login/probe.ts", "../components/TitlePill", false],
    ["src/shell/probe.ts", "../login/LoginPage", false],
    ["src/lib/probe.ts", "../routes", false],
  ])(
    "%s importing %s: refused %s",
    async (file, from, expected) => {
      expect(await refused(file, from)).toBe(expected);
    },
    30_000,
  );
});
