import { invoke, type RpcStatus } from "../bridge";

// The footer's polls and the syncs' health reads share their answers: a read while one is on its
// way, or within FRESH_MS of its answer, takes that one, and a sync takes a poll that started
// after it did rather than asking again.
const FRESH_MS = 5000;
let started = 0;
let latest: { at: number; answer: Promise<RpcStatus>; pending: boolean; answered: number } | null = null;

function read(): Promise<RpcStatus> {
  const answer = invoke("rpc_status_cmd", {});
  const entry = { at: ++started, answer, pending: true, answered: 0 };
  latest = entry;
  const done = () => {
    entry.pending = false;
    entry.answered = Date.now();
  };
  answer.then(done, done);
  return answer;
}

/** The endpoint's status, from the core or from a read on its way or just answered. */
export function pollRpcStatus(): Promise<RpcStatus> {
  if (latest && (latest.pending || Date.now() - latest.answered < FRESH_MS)) return latest.answer;
  return read();
}

/** A mark to pass to rpcStatusSince later. */
export const rpcStatusMark = () => started;

/** The answer of a read started after the mark, or of a new one. */
export function rpcStatusSince(mark: number): Promise<RpcStatus> {
  return latest && latest.at > mark ? latest.answer : read();
}
