import { Suspense } from "react";
import { Center, Loader, useComputedColorScheme } from "@mantine/core";
import { RouteTable } from "./RouteTable";
import { StatusFooter } from "./StatusFooter";
import { TitleBar } from "./TitleBar";
import { SettingsDrawer } from "../settings/SettingsDrawer";
import { ErrorDrawer } from "../settings/ErrorDrawer";
import { usePreloadAfterSignIn } from "../screens/reports/preload";
import classes from "./ShellLayout.module.css";

export function ShellLayout() {
  // The dark gradient follows the scheme in effect, so "auto" on a dark system keeps the
  // title bar's light controls readable.
  const scheme = useComputedColorScheme("light");
  usePreloadAfterSignIn();
  return (
    <div className={classes.frame}>
      <header className={classes.header} data-dark={scheme === "dark" ? "true" : undefined}>
        <TitleBar />
      </header>
      <main className={classes.content} data-testid="content">
        <Suspense
          fallback={
            <Center h="50vh">
              <Loader color="violet" />
            </Center>
          }
        >
          <RouteTable />
        </Suspense>
      </main>
      <footer className={classes.footer}>
        <StatusFooter />
      </footer>
      <SettingsDrawer />
      <ErrorDrawer />
    </div>
  );
}
