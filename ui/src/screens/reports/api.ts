// The core command the report pages call.
import { invoke } from "../../bridge";

/** The 200 newest history rows, newest first; neither page asks for more. */
export const loadTransactions = () => invoke("list_transactions", { limit: 200, offset: 0 });
