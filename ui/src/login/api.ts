// The core commands of the login page.
import { invoke } from "../bridge";

export const unseal = (encryptionKey: string) => invoke("unseal_database_with_encryption_key", { encryptionKey });
/** Whether the session's endpoint answered its health request; never fails. */
export const endpointReached = () =>
  invoke("rpc_status_cmd").then(
    (status) => status?.ok === true,
    () => false,
  );
export const createDatabase = (encryptionKey: string, cluster: string) =>
  invoke("db_init_with_encryption_key_cmd", { encryptionKey, cluster });
