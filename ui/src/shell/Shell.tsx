import { Suspense } from "react";
import { Center, Loader } from "@mantine/core";
import { HotkeyBindings } from "./HotkeyBindings";
import { useUiSession } from "../lib/session";
import { ShellLayout } from "./ShellLayout";
import { UpdateCheck } from "../settings/UpdateCheck";
import { LoginPage } from "../login/LoginPage";

export function Shell() {
  const { session } = useUiSession();
  return (
    <>
      <HotkeyBindings />
      <UpdateCheck />
      {session ? (
        <ShellLayout />
      ) : (
        <Suspense
          fallback={
            <Center h="100vh">
              <Loader color="violet" />
            </Center>
          }
        >
          <LoginPage />
        </Suspense>
      )}
    </>
  );
}
