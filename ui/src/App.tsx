import { MantineProvider } from "@mantine/core";
import { Notifications } from "@mantine/notifications";
import { NavigationProgress } from "@mantine/nprogress";
import { BrowserRouter } from "react-router-dom";
import { theme, cssVariablesResolver } from "./theme";
import { colorSchemeManager } from "./shell/colorScheme";
import { UiSessionProvider } from "./lib/session";
import { Shell } from "./shell/Shell";
import { NoticePlacement } from "./shell/NoticePlacement";

export function App() {
  return (
    <MantineProvider
      theme={theme}
      defaultColorScheme="auto"
      colorSchemeManager={colorSchemeManager}
      cssVariablesResolver={cssVariablesResolver}
    >
      <NavigationProgress color="violet" size={3} />
      <Notifications position="top-right" limit={5} autoClose={4000} containerWidth={440} zIndex={10000} />
      <NoticePlacement />
      <UiSessionProvider>
        <BrowserRouter>
          <Shell />
        </BrowserRouter>
      </UiSessionProvider>
    </MantineProvider>
  );
}
