#pragma once
// The one error type of the Solana layer: a kind to branch on and the display text that
// callers place after their own prefixes. No text holds a secret or the endpoint URL.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvek::solana {

enum class ErrorKind {
  WrongSize,        // an address, hash or signature text of the wrong length
  InvalidBase58,    // a character outside the base58 alphabet
  InvalidKeypair,   // not 64 bytes, or the public half does not belong to the secret half
  InvalidSeeds,     // program-derived address seeds too long, or on the curve
  Compile,          // a message that the wire format cannot carry
  Sign,             // a signer missing or not part of the message
  Transport,        // no HTTP answer (connection, timeout, TLS, size cap, scheme)
  HttpStatus,       // an HTTP answer other than 2xx
  RpcResponse,      // a JSON-RPC error object
  InvalidResponse,  // an answer that is not the JSON the method promises
  AccountNotFound,
  SignatureMismatch,  // sendTransaction answered another signature than the transaction's
  TransactionFailed,  // the transaction landed with an error
  Unconfirmed,        // the blockhash expired before the transaction was seen
  OutcomeUnknown,     // sent, and not known to have landed or expired by the confirmation deadline
};

struct Error {
  ErrorKind kind;
  std::string message;
  std::optional<std::int64_t> rpc_code;  // RpcResponse
  long http_status = 0;                  // HttpStatus
  std::vector<std::string> logs;         // program logs of a failed preflight, when the node sends them
  bool unsent = false;                   // Transport: no connection was made, so the request never left
  std::string transaction_err;           // a failed preflight's "err" as JSON text, when the node sends it

  const std::string& text() const { return message; }
};

inline Error make_error(ErrorKind kind, std::string message) { return Error{kind, std::move(message), {}, 0, {}, {}}; }

}  // namespace halvek::solana
