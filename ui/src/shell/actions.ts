import { useCallback } from "react";
import { useMantineColorScheme } from "@mantine/core";
import { useNavigate } from "react-router-dom";
import { paths } from "../routes";
import { logout } from "./api";
import { useUiSession } from "../lib/session";

/** The title bar's colour-scheme action: dark becomes light, anything else becomes dark. */
export function useToggleStoredScheme() {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  return useCallback(() => setColorScheme(colorScheme === "dark" ? "light" : "dark"), [colorScheme, setColorScheme]);
}

/** Logout: tell the core, drop the session, show the login page. */
export function useLogout() {
  const { signOut } = useUiSession();
  const navigate = useNavigate();
  return useCallback(async () => {
    try {
      await logout();
    } catch {
      console.error("backend logout failed");
    }
    signOut();
    navigate(paths.login);
  }, [signOut, navigate]);
}
