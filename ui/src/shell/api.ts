// The core commands of the shell itself.
import { invoke } from "../bridge";
import { pollRpcStatus } from "../lib/rpcStatus";

export const logout = () => invoke("logout");
export const rpcStatus = pollRpcStatus;
