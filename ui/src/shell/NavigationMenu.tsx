import { ActionIcon, Menu, Text } from "@mantine/core";
import {
  IconArrowsExchange,
  IconBox,
  IconChartBar,
  IconCoin,
  IconDoorExit,
  IconDroplet,
  IconHome,
  IconKey,
  IconMenu2,
  IconTable,
} from "@tabler/icons-react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { plugins } from "../bridge";
import { paths } from "../routes";
import { KeyHint } from "./KeyHint";

const ICON = { size: 16, stroke: 1.7 };

export function NavigationMenuButton({ label }: { label?: string }) {
  return (
    <ActionIcon id="main-nav-menu-button" variant="subtle" size="lg" aria-label={label ?? "Open navigation menu"}>
      <IconMenu2 size={20} stroke={1.7} />
    </ActionIcon>
  );
}

export function NavigationMenu() {
  const { t } = useTranslation("mnu");
  const navigate = useNavigate();
  const item = (icon: React.ReactNode, text: string, keys: string | null, path: string) => (
    <Menu.Item leftSection={icon} rightSection={keys ? <KeyHint keys={keys} /> : null} onClick={() => navigate(path)}>
      {text}
    </Menu.Item>
  );
  return (
    <Menu id="main-nav-menu-button" width={240} position="bottom-start" withArrow shadow="md" arrowPosition="center">
      <Menu.Target>
        <ActionIcon id="main-nav-menu-button" variant="subtle" size="lg" aria-label={t("menu.ariaOpen")}>
          <IconMenu2 size={20} stroke={1.7} />
        </ActionIcon>
      </Menu.Target>
      <Menu.Dropdown>
        <Menu.Label>{t("sections.navigation")}</Menu.Label>
        {item(<IconHome {...ICON} />, t("items.home"), "Ctrl + H", paths.home)}
        {item(<IconBox {...ICON} />, t("items.boxes"), "Ctrl + B", paths.boxes)}
        {item(<IconCoin {...ICON} />, t("items.mints"), "Ctrl + M", paths.mints)}
        {item(<IconArrowsExchange {...ICON} />, t("items.transfer"), "Ctrl + T", paths.transfer)}
        {item(<IconDroplet {...ICON} />, t("items.pool", "Pool"), "Ctrl + P", paths.pool)}
        {item(<IconKey {...ICON} />, t("items.recoverSeed"), "Ctrl + R", paths.recoverSeed)}
        <Menu.Divider />
        <Menu.Label>{t("sections.reports")}</Menu.Label>
        <Menu.Sub openDelay={120} closeDelay={150}>
          <Menu.Sub.Target>
            <Menu.Sub.Item leftSection={<IconTable {...ICON} />}>{t("items.transactions")}</Menu.Sub.Item>
          </Menu.Sub.Target>
          <Menu.Sub.Dropdown>
            {item(<IconTable {...ICON} />, t("items.transactionsTable", "Table (AG Grid)"), "Ctrl + X", paths.transactionsGrid)}
            {item(
              <IconChartBar {...ICON} />,
              t("items.transactionsAnalytics", "Analytics (Perspective)"),
              "Ctrl + Shift + X",
              paths.transactionsAnalytics,
            )}
          </Menu.Sub.Dropdown>
        </Menu.Sub>
        <Menu.Divider />
        <Menu.Item
          color="red"
          leftSection={<IconDoorExit {...ICON} />}
          onClick={() => plugins.appWindow.close().catch(() => undefined)}
        >
          <Text inherit>{t("items.exit")}</Text>
        </Menu.Item>
      </Menu.Dropdown>
    </Menu>
  );
}
