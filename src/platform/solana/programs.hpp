#pragma once
// Well-known program, sysvar and mint addresses, in base58: the one place they are written.

namespace halvek::solana {

inline constexpr const char* kSystemProgramId = "11111111111111111111111111111111";
inline constexpr const char* kSplTokenProgramId = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr const char* kToken2022ProgramId = "TokenzQdBNbLqP5VEhdkAS6EPFLC1PHnBqCXEpPxuEb";
inline constexpr const char* kAssociatedTokenProgramId = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
inline constexpr const char* kRentSysvarId = "SysvarRent111111111111111111111111111111111";
// The constant-product pool program, by cluster.
inline constexpr const char* kCpmmProgramIdDevnet = "DRaycpLY18LhpbydsBWbVJtxpNv9oXPgjRSfpF2bWpYb";
inline constexpr const char* kCpmmProgramIdMainnet = "CPMMoo8L3F4NbTegBCKVNunggL7H1ZpdTHKxQB5qKP1C";

// The mint of wrapped SOL (the native mint).
inline constexpr const char* kWrappedSolMint = "So11111111111111111111111111111111111111112";

}  // namespace halvek::solana
