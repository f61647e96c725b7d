// The core commands of the login page.
import { invoke } from "../bridge";

export const unseal = (encryptionKey: string) => invoke("unseal_database_with_encryption_key", { encryptionKey });
export const createDatabase = (encryptionKey: string, cluster: string) =>
  invoke("db_init_with_encryption_key_cmd", { encryptionKey, cluster });
