import { Suspense, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ActionIcon, Box, Button, Group, Select, Text, Tooltip, useMantineColorScheme } from "@mantine/core";
import {
  IconAlertTriangle,
  IconArrowLeft,
  IconArrowRight,
  IconMoon,
  IconRefresh,
  IconSettings,
  IconSun,
  IconTopologyStar3,
} from "@tabler/icons-react";
import { useLocation, useNavigate, useNavigationType } from "react-router-dom";
import { errorStore } from "../lib/errorStore";
import { emitRefresh, scopeFromPath } from "../lib/refresh";
import { useStore } from "../lib/store";
import { paths } from "../routes";
import { useLogout, useToggleStoredScheme } from "./actions";
import { LanguageMenu } from "../components/LanguageMenu";
import { NavigationMenu, NavigationMenuButton } from "./NavigationMenu";
import { TitlePill } from "../components/TitlePill";
import { errorDrawerOpen, settingsOpen, zoomIndex, ZoomSteps } from "../lib/uiState";

const ZOOM_OPTIONS = ZoomSteps.map((pct, i) => ({ value: String(i), label: `${pct}%` }));

// The furthest history index this page has reached since its last push: forward is possible below it.
let furthestIndex = 0;

function useHistoryBounds() {
  const location = useLocation();
  const navigationType = useNavigationType();
  const [bounds, setBounds] = useState({ back: false, forward: false });
  useEffect(() => {
    const idx = (window.history.state as { idx?: number } | null)?.idx;
    if (typeof idx !== "number") {
      // An entry made outside the router (an address set from outside): nothing lies ahead of it.
      furthestIndex = 0;
      setBounds({ back: window.history.length > 1, forward: false });
      return;
    }
    if (navigationType === "PUSH") furthestIndex = idx;
    else furthestIndex = Math.max(furthestIndex, idx);
    setBounds({ back: idx > 0, forward: idx < Math.min(furthestIndex, window.history.length - 1) });
  }, [location, navigationType]);
  return bounds;
}

export function TitleBar() {
  const { t } = useTranslation("mnu");
  const navigate = useNavigate();
  const location = useLocation();
  const { back, forward } = useHistoryBounds();
  const zoom = useStore(zoomIndex);
  const lastError = useStore(errorStore);
  const { colorScheme } = useMantineColorScheme();
  const toggleScheme = useToggleStoredScheme();
  const logout = useLogout();
  const onTopology = location.pathname.startsWith(paths.topology);

  const onZoom = (value: string | null) => {
    const n = Number(value);
    if (value === null || !Number.isInteger(n) || n < 0 || n > 10) return;
    zoomIndex.set(n);
  };

  return (
    // Each group keeps its whole width; a window too narrow for one row takes two or three.
    <Group mih="100%" px="sm" py={4} gap="xs" justify="space-between" style={{ rowGap: 4 }}>
      <Group gap={6} wrap="nowrap" style={{ flex: "1 1 0", minWidth: "max-content" }}>
        <Suspense fallback={<NavigationMenuButton />}>
          <NavigationMenu />
        </Suspense>
        <Tooltip label="Topology">
          <ActionIcon
            variant={onTopology ? "filled" : "outline"}
            size="lg"
            aria-label="Open topology view"
            onClick={() => navigate(paths.topology)}
          >
            <IconTopologyStar3 size={18} stroke={1.7} />
          </ActionIcon>
        </Tooltip>
        <ActionIcon variant="subtle" size="lg" aria-label="Go back" disabled={!back} onClick={() => navigate(-1)}>
          <IconArrowLeft size={18} stroke={1.7} />
        </ActionIcon>
        <ActionIcon variant="subtle" size="lg" aria-label="Go forward" disabled={!forward} onClick={() => navigate(1)}>
          <IconArrowRight size={18} stroke={1.7} />
        </ActionIcon>
        <Text size="xs" c="dimmed" ml={4}>
          {t("titleBar.zoom")}
        </Text>
        <Select
          size="xs"
          w={110}
          data={ZOOM_OPTIONS}
          value={String(zoom)}
          onChange={onZoom}
          allowDeselect={false}
          aria-label={t("titleBar.zoom")}
          comboboxProps={{ withinPortal: true }}
          styles={{ input: { fontSize: "16px" } }}
        />
      </Group>
      <Box style={{ flex: "0 0 auto" }}>
        <TitlePill />
      </Box>
      <Group gap={6} wrap="nowrap" justify="flex-end" style={{ flex: "1 1 0", minWidth: "max-content" }}>
        {lastError && (
          <Tooltip label="Show last error">
            <ActionIcon
              color="red"
              variant="filled"
              size="lg"
              aria-label="Show last error"
              onClick={() => errorDrawerOpen.set(true)}
            >
              <IconAlertTriangle size={18} stroke={1.8} />
            </ActionIcon>
          </Tooltip>
        )}
        <LanguageMenu />
        <Tooltip label="Refresh current view">
          <ActionIcon
            variant="subtle"
            size="lg"
            aria-label="Refresh current view"
            onClick={() => void emitRefresh(scopeFromPath(location.pathname))}
          >
            <IconRefresh size={18} stroke={1.7} />
          </ActionIcon>
        </Tooltip>
        <ActionIcon variant="subtle" size="lg" aria-label="Toggle color scheme" onClick={toggleScheme}>
          {colorScheme === "dark" ? <IconSun size={18} stroke={1.7} /> : <IconMoon size={18} stroke={1.7} />}
        </ActionIcon>
        <ActionIcon variant="subtle" size="lg" aria-label="Open settings" onClick={() => settingsOpen.set(true)}>
          <IconSettings size={18} stroke={1.7} />
        </ActionIcon>
        <Button size="xs" variant="light" onClick={() => void logout()}>
          {t("titleBar.logout")}
        </Button>
      </Group>
    </Group>
  );
}
