import type { ReactElement } from "react";

/** Screens registered in the route table as they are built. */
export const screens: Array<{ path: string; element: ReactElement }> = [];
