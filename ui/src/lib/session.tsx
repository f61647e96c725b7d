import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";

/** The interface's own record of being signed in; in memory only. */
export type UiSession = { id: "local"; expiresAt: string };

type SessionApi = {
  session: UiSession | null;
  /** Counts sign-ins, so late answers from an earlier sign-in can be told apart. */
  generation: number;
  signIn: () => void;
  signOut: () => void;
};

const UiSessionContext = createContext<SessionApi | null>(null);

export function UiSessionProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<{ session: UiSession | null; generation: number }>({ session: null, generation: 0 });
  const signIn = useCallback(() => {
    const expiresAt = new Date(Date.now() + 24 * 60 * 60 * 1000).toISOString();
    setState((s) => ({ session: { id: "local", expiresAt }, generation: s.generation + 1 }));
  }, []);
  const signOut = useCallback(() => setState((s) => ({ session: null, generation: s.generation })), []);
  const api = useMemo(() => ({ ...state, signIn, signOut }), [state, signIn, signOut]);
  return <UiSessionContext.Provider value={api}>{children}</UiSessionContext.Provider>;
}

export function useUiSession(): SessionApi {
  const ctx = useContext(UiSessionContext);
  if (!ctx) throw new Error("UiSessionContext missing");
  return ctx;
}
