// The command argument reader over any JSON text a page could send.
#include <cstdint>
#include <string_view>

#include "domains/mint/types.hpp"
#include "lib/command.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = halvek::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // Only text that parses as JSON reaches the argument readers.
  if (!value) return 0;
  const std::optional<halvek::Json> held = *value;
  const halvek::Args args("fuzz_cmd", held);
  // Every reader runs on each key, whether the key is missing, present or of another type; results
  // are dropped, so only a crash or sanitizer report fails the run.
  for (const std::string_view key : {"a", "b", "amount", "decimals", "input"}) {
    (void)args.text(key);
    (void)args.opt_text(key);
    (void)args.number(key);
    (void)args.any(key);
    (void)args.integer<std::uint8_t>(key);
    (void)args.integer<std::int64_t>(key);
    (void)args.opt_integer<std::uint64_t>(key);
    (void)args.record(key, halvek::mint::read_create_mint_input);
    (void)args.opt_record(key, halvek::mint::read_mint_to_existing_input);
  }
  return 0;
}
