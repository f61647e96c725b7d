// The update manifest and the minisign key and signature texts.
#include <cstdint>
#include <string_view>

#include "platform/plugins/minisign.hpp"
#include "platform/plugins/update_manifest.hpp"

// One text is offered as manifest, version, key and signature, and the manifest is asked for its
// linux x86_64 entry.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvek::plugins;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_update_manifest(text, "linux", "x86_64");
  (void)parse_version(text);
  auto key = parse_minisign_public_key(text);
  auto signature = parse_minisign_signature(text);
  (void)decode_minisign_public_key(text);
  (void)decode_minisign_signature(text);
  // Verification runs only when the text reads as both a key and a signature, with the raw input
  // bytes as the signed message.
  if (key && signature) (void)minisign_verify(*key, *signature, {data, size});
  return 0;
}
