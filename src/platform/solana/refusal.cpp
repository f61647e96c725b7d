/*
 * Turns a Solana transaction error, in the node's JSON form, into a readable cause to append after
 * the node's own text. refusal_cause dispatches on the error's shape. A bare string is looked up
 * among the transaction errors, and an InstructionError pair by instruction error name. A Custom
 * code is looked up by the program that raised it, taken first from the logs via failed_program
 * and otherwise from the instruction index into `programs`, the list instruction_programs builds
 * from a message. Custom codes index the tables by position, so entry order is part of the
 * meaning, and anything unrecognized yields an empty string that callers can append
 * unconditionally.
 */
#include "platform/solana/refusal.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "platform/solana/programs.hpp"

namespace halvek::solana {
namespace {

using json::Json;

// One known error: its name as the node reports it, and its meaning in words for the cause text.
struct Named {
  std::string_view name;
  std::string_view meaning;
};

// Custom codes by their number, as the programs declare them.
constexpr std::array<Named, 20> kTokenErrors{{
    {"NotRentExempt", "lamport balance below rent-exempt threshold"},
    {"InsufficientFunds", "insufficient funds: the account holds too few tokens"},
    {"InvalidMint", "invalid mint"},
    {"MintMismatch", "account not associated with this mint"},
    {"OwnerMismatch", "owner does not match: the signer is not the required owner or authority"},
    {"FixedSupply", "fixed supply: the mint has no mint authority"},
    {"AlreadyInUse", "already in use"},
    {"InvalidNumberOfProvidedSigners", "invalid number of provided signers"},
    {"InvalidNumberOfRequiredSigners", "invalid number of required signers"},
    {"UninitializedState", "state is uninitialized"},
    {"NativeNotSupported", "instruction does not support native tokens"},
    {"NonNativeHasBalance", "non-native account can only be closed if its balance is zero"},
    {"InvalidInstruction", "invalid instruction"},
    {"InvalidState", "state is invalid for requested operation"},
    {"Overflow", "operation overflowed"},
    {"AuthorityTypeNotSupported", "account does not support specified authority type"},
    {"MintCannotFreeze", "this token mint cannot freeze accounts"},
    {"AccountFrozen", "account is frozen"},
    {"MintDecimalsMismatch", "the decimals given differ from the mint's decimals"},
    {"NonNativeNotSupported", "instruction does not support non-native tokens"},
}};

// Position is the custom code here too: index 0 is AccountAlreadyInUse and index 1 is
// ResultWithNegativeLamports, so a System program Custom 1 reads as too few lamports.
constexpr std::array<Named, 9> kSystemErrors{{
    {"AccountAlreadyInUse", "an account with the same address already exists"},
    {"ResultWithNegativeLamports", "insufficient lamports: the account has too little SOL for the operation"},
    {"InvalidProgramId", "cannot assign account to this program id"},
    {"InvalidAccountDataLength", "cannot allocate account data of this length"},
    {"MaxSeedLengthExceeded", "length of requested seed is too long"},
    {"AddressWithSeedMismatch", "provided address does not match address derived from seed"},
    {"NonceNoRecentBlockhashes", "advancing stored nonce requires a populated RecentBlockhashes sysvar"},
    {"NonceBlockhashNotExpired", "stored nonce is still in recent_blockhashes"},
    {"NonceUnexpectedBlockhashValue", "specified nonce does not match stored nonce"},
}};

// Only code 0 has a name, so any other Custom code from this program gives an empty cause.
constexpr std::array<Named, 1> kAssociatedTokenErrors{{
    {"InvalidOwner", "associated token account owner does not match address derivation"},
}};

// The runtime's errors of one instruction, by name.
constexpr std::array<Named, 30> kInstructionErrors{{
    {"GenericError", "generic instruction error"},
    {"InvalidArgument", "invalid program argument"},
    {"InvalidInstructionData", "invalid instruction data"},
    {"InvalidAccountData", "invalid account data for instruction"},
    {"AccountDataTooSmall", "account data too small for instruction"},
    {"InsufficientFunds", "insufficient funds for instruction"},
    {"IncorrectProgramId", "incorrect program id for instruction: the account belongs to another program"},
    {"MissingRequiredSignature", "missing required signature for instruction"},
    {"AccountAlreadyInitialized", "instruction requires an uninitialized account"},
    {"UninitializedAccount", "instruction requires an initialized account"},
    {"UnbalancedInstruction", "sum of account balances before and after instruction do not match"},
    {"ModifiedProgramId", "instruction illegally modified the program id of an account"},
    {"ExternalAccountLamportSpend", "instruction spent from the balance of an account it does not own"},
    {"ExternalAccountDataModified",
     "instruction modified data of an account it does not own: the account belongs to another program"},
    {"ReadonlyLamportChange", "instruction changed the balance of a read-only account"},
    {"ReadonlyDataModified", "instruction modified data of a read-only account"},
    {"NotEnoughAccountKeys", "insufficient account keys for instruction"},
    {"AccountNotExecutable", "instruction expected an executable account"},
    {"MissingAccount", "an account required by the instruction is missing"},
    {"InvalidSeeds", "provided seeds do not result in a valid address"},
    {"ComputationalBudgetExceeded", "computational budget exceeded"},
    {"PrivilegeEscalation", "cross-program invocation with unauthorized signer or writable account"},
    {"ProgramFailedToComplete", "program failed to complete"},
    {"Immutable", "account is immutable"},
    {"IncorrectAuthority", "incorrect authority provided"},
    {"AccountNotRentExempt", "an account does not have enough lamports to be rent-exempt"},
    {"InvalidAccountOwner", "invalid account owner"},
    {"ArithmeticOverflow", "program arithmetic overflowed"},
    {"IllegalOwner", "provided owner is not allowed"},
    {"UnsupportedProgramId", "unsupported program id"},
}};

// The runtime's errors of a whole transaction, by name.
constexpr std::array<Named, 19> kTransactionErrors{{
    {"AccountInUse", "account in use"},
    {"AccountLoadedTwice", "account loaded twice"},
    {"AccountNotFound", "the fee payer has no SOL account (no SOL)"},
    {"ProgramAccountNotFound", "attempt to load a program that does not exist"},
    {"InsufficientFundsForFee", "the fee payer has too little SOL for the fee"},
    {"InvalidAccountForFee", "this account may not be used to pay transaction fees"},
    {"AlreadyProcessed", "this transaction has already been processed"},
    {"BlockhashNotFound", "blockhash not found: the transaction is too old or the node is behind"},
    {"CallChainTooDeep", "loader call chain is too deep"},
    {"MissingSignatureForFee", "transaction requires a fee but has no signature present"},
    {"InvalidAccountIndex", "transaction contains an invalid account reference"},
    {"SignatureFailure", "transaction did not pass signature verification"},
    {"InvalidProgramForExecution", "this program may not be used for executing instructions"},
    {"SanitizeFailure", "transaction failed to sanitize accounts offsets correctly"},
    {"ClusterMaintenance", "transactions are currently disabled due to cluster maintenance"},
    {"InvalidWritableAccount", "transaction loads a writable account that cannot be written"},
    {"TooManyAccountLocks", "transaction locked too many accounts"},
    {"InvalidRentPayingAccount", "transaction leaves an account with a lower balance than rent-exempt minimum"},
    {"UnbalancedTransaction", "sum of account balances before and after transaction do not match"},
}};

// Ties a program id, compared as base58 text, to the label shown in the cause and to its table of
// custom codes indexed by code number.
struct Program {
  std::string_view id;
  std::string_view source;
  std::span<const Named> errors;
};

// Searched linearly by id in custom_cause. Both token programs share one table and differ only in
// the label, so the same code reads the same under either.
constexpr std::array<Program, 4> kPrograms{{
    {kSplTokenProgramId, "SPL Token", kTokenErrors},
    // Token-2022 keeps the classic program's codes 0 to 19.
    {kToken2022ProgramId, "SPL Token-2022", kTokenErrors},
    {kSystemProgramId, "System", kSystemErrors},
    {kAssociatedTokenProgramId, "Associated Token Account", kAssociatedTokenErrors},
}};

// Builds the suffix "<separator>meaning (source name)". For example, ("account is frozen", "SPL
// Token", "AccountFrozen") gives "<separator>account is frozen (SPL Token AccountFrozen)".
std::string cause(std::string_view meaning, std::string_view source, std::string_view name) {
  return " \xE2\x80\x94 " + std::string(meaning) + " (" + std::string(source) + " " + std::string(name) + ")";
}

// Linear search within one table, returning the first match. Names repeated across tables, such as
// InsufficientFunds in the token and instruction lists, never clash because each lookup is given a
// single table.
const Named* by_name(std::span<const Named> table, std::string_view name) {
  for (const auto& entry : table)
    if (entry.name == name) return &entry;
  return nullptr;
}

// The id in the first "Program {id} failed: …" line: the innermost program that failed.
std::optional<std::string> failed_program(std::span<const std::string> logs) {
  // Each log line of interest looks like "Program <id> failed: <reason>".
  constexpr std::string_view kHead = "Program ";
  for (const std::string_view line : logs) {
    // Lines such as "Transfer: …" are skipped at once.
    if (!line.starts_with(kHead)) continue;
    // The id runs from after the head to the next space; a line with no space after the head
    // cannot be a failure line.
    const auto end = line.find(' ', kHead.size());
    // The id must be followed directly by " failed: ". That skips "Program <id> invoke [n]" lines,
    // and also "Program log: …", whose would-be id "log:" is followed by other text. In nested
    // calls the inner program's failure line comes first, so the first match is the innermost
    // program.
    if (end == std::string_view::npos || !line.substr(end).starts_with(" failed: ")) continue;
    // Returns the id text alone, for comparison with kPrograms ids.
    return std::string(line.substr(kHead.size(), end - kHead.size()));
  }
  // No failure line in the logs, including an empty log list.
  return std::nullopt;
}

// Resolves a Custom code to a cause. The failing program named in the logs wins over the program
// of the instruction at `index`, because in a nested call the code belongs to the inner program.
std::string custom_cause(std::uint32_t code, std::size_t index, std::span<const Pubkey> programs,
                         std::span<const std::string> logs) {
  std::optional<std::string> program = failed_program(logs);
  // An index past the instruction list leaves no program, and so no cause.
  if (!program && index < programs.size()) program = programs[index].to_base58();
  // No program from either source: empty.
  if (!program) return {};
  for (const auto& p : kPrograms) {
    // Matched as text against the base58 form of the program id.
    if (p.id != *program) continue;
    // A code past the table gives an empty cause. For example, SPL Token code 20 is empty with 20
    // entries (0 to 19).
    if (code >= p.errors.size()) return {};
    return cause(p.errors[code].meaning, p.source, p.errors[code].name);
  }
  // A program with no table here also gives an empty cause.
  return {};
}

}  // namespace

// The error arrives in one of three shapes: a bare string, an object with a single key, or
// anything else, which always gives an empty cause.
std::string refusal_cause(const Json& err, std::span<const Pubkey> programs, std::span<const std::string> logs) {
  // A bare string names a whole-transaction error, for example "AccountNotFound".
  if (err.is_string()) {
    const auto* known = by_name(kTransactionErrors, err.get_ref<const std::string&>());
    return known != nullptr ? cause(known->meaning, "runtime", known->name) : std::string();
  }
  // Null, arrays, and objects with no key or more than one key give no cause.
  if (!err.is_object() || err.size() != 1) return {};
  if (err.contains("InstructionError")) {
    const Json& pair = err["InstructionError"];
    // The value must be exactly [index, inner]; any other shape is empty.
    if (!pair.is_array() || pair.size() != 2) return {};
    // The instruction index is read as an 8-bit integer; if it cannot be read that way, the result
    // is empty.
    auto index = json::read_integer<std::uint8_t>(pair[0]);
    if (!index) return {};
    const Json& inner = pair[1];
    // A string inner names a runtime instruction error, for example "IncorrectProgramId".
    if (inner.is_string()) {
      const auto* known = by_name(kInstructionErrors, inner.get_ref<const std::string&>());
      return known != nullptr ? cause(known->meaning, "runtime", known->name) : std::string();
    }
    // A Custom inner carries a program-specific code, read as a 32-bit integer and resolved by the
    // failing program.
    if (inner.is_object() && inner.contains("Custom"))
      if (auto code = json::read_integer<std::uint32_t>(inner["Custom"]))
        return custom_cause(*code, *index, programs, logs);
    // Any other inner shape, or a Custom value that cannot be read as a 32-bit integer, is empty.
    return {};
  }
  // This error's account index payload is not read; the text is fixed.
  if (err.contains("InsufficientFundsForRent"))
    return cause("an account would hold too little SOL for its rent-exempt minimum", "runtime",
                 "InsufficientFundsForRent");
  return {};
}

// Builds the list refusal_cause indexes by instruction number.
std::vector<Pubkey> instruction_programs(const Message& message) {
  std::vector<Pubkey> out;
  // One entry per instruction.
  out.reserve(message.instructions.size());
  for (const auto& ix : message.instructions)
    out.push_back(ix.program_id_index < message.account_keys.size() ? message.account_keys[ix.program_id_index]
                                                                    : Pubkey());
  return out;
}

}  // namespace halvek::solana
