// The core commands of the shell itself.
import { invoke } from "../bridge";

export const logout = () => invoke("logout");
export const rpcStatus = () => invoke("rpc_status_cmd");
