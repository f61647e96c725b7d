// Build-time packer of the embedded interface: every file under the input directory becomes one
// Brotli stream (quality 11, 22-bit window) in a blob that the generated source pulls into
// read-only data with .incbin (a multi-megabyte array initialiser is slow to compile), plus the
// perfect-hash table and the script digests.
//
// usage: asset_packer --input DIR --output DIR --name NAME
//   writes OUTPUT/NAME.bin and OUTPUT/NAME.cpp, which defines halvek::assets::NAME().
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/assets/asset_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  std::vector<unsigned char> bytes;
  std::vector<unsigned char> compressed;
};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "asset_packer: %s\n", message.c_str());
  std::exit(1);
}

std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<unsigned char> compress(const std::vector<unsigned char>& input) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::vector<unsigned char> out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, input.size(), input.data(), &size,
                             out.data()))
    fail("brotli compression failed");
  out.resize(size);
  return out;
}

bool is_script(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

std::string script_digest(const std::vector<unsigned char>& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char text[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(text, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(n)) + "'";
}

// Two-level perfect hash: keys fall into buckets by seed 0; each bucket gets the first seed
// that sends all its keys to free slots. Returns the slot of every key and the seeds.
std::pair<std::vector<std::size_t>, std::vector<std::uint32_t>> perfect_hash(const std::vector<File>& files) {
  const std::size_t n = files.size();
  std::vector<std::size_t> slot_of(n);
  if (n == 0) return {slot_of, {}};
  const std::size_t bucket_count = std::max<std::size_t>(1, (n + 3) / 4);
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) buckets[halvek::assets::key_hash(files[i].key, 0) % bucket_count].push_back(i);
  std::vector<std::size_t> order(bucket_count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<std::uint32_t> seeds(bucket_count, 0);
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    if (buckets[b].empty()) break;
    bool placed = false;
    for (std::uint32_t seed = 1; seed < 50'000'000 && !placed; ++seed) {
      std::vector<std::size_t> slots;
      for (std::size_t i : buckets[b]) {
        const std::size_t s = halvek::assets::key_hash(files[i].key, seed) % n;
        if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) break;
        slots.push_back(s);
      }
      if (slots.size() != buckets[b].size()) continue;
      for (std::size_t k = 0; k < slots.size(); ++k) {
        taken[slots[k]] = true;
        slot_of[buckets[b][k]] = slots[k];
      }
      seeds[b] = seed;
      placed = true;
    }
    if (!placed) fail("no perfect hash found");
  }
  return {slot_of, seeds};
}

// A C++ string literal of arbitrary bytes; octal escapes never run into the next character.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Always rewritten: the compiler's dependency list does not know the .incbin file, so the
// generated source must change its time stamp whenever the blob may have changed.
void write_file(const fs::path& path, const std::string& content) {
  const fs::path tmp = path.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) fail("cannot write " + tmp.string());
  }
  fs::rename(tmp, path);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<fs::path> input, output;
  std::string name;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--input")
      input = argv[i + 1];
    else if (flag == "--output")
      output = argv[i + 1];
    else if (flag == "--name")
      name = argv[i + 1];
    else
      fail("unknown option " + std::string(flag));
  }
  if (!input || !output || name.empty() || argc % 2 == 0)
    fail("usage: asset_packer --input DIR --output DIR --name NAME");
  if (!fs::is_directory(*input)) fail("not a directory: " + input->string());

  std::vector<File> files;
  for (const auto& item : fs::recursive_directory_iterator(*input)) {
    if (!item.is_regular_file()) continue;
    files.push_back({"/" + fs::relative(item.path(), *input).generic_string(), read_file(item.path()), {}});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  // Quality 11 is slow on the multi-megabyte bundle; compress the files in parallel.
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::max(1u, std::min<unsigned>(std::thread::hardware_concurrency(), 16));
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) files[i].compressed = compress(files[i].bytes);
    });
  for (auto& w : workers) w.join();

  std::vector<std::string> digests;
  for (const auto& f : files)
    if (is_script(f.key)) digests.push_back(script_digest(f.bytes));

  const auto [slot_of, seeds] = perfect_hash(files);
  std::vector<std::size_t> by_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) by_slot[slot_of[i]] = i;

  fs::create_directories(*output);
  const fs::path blob_path = fs::absolute(*output / (name + ".bin"));
  // The path goes verbatim into an assembler string inside a C++ string.
  if (blob_path.generic_string().find_first_of("\"\\\n") != std::string::npos)
    fail("unsupported character in output path " + blob_path.string());
  std::string blob;
  std::vector<std::size_t> offsets(files.size());
  for (std::size_t s = 0; s < by_slot.size(); ++s) {
    const File& f = files[by_slot[s]];
    if (f.bytes.size() > UINT32_MAX || f.compressed.size() > UINT32_MAX) fail("file too large: " + f.key);
    offsets[s] = blob.size();
    blob.append(f.compressed.begin(), f.compressed.end());
  }
  write_file(blob_path, blob);

  const std::string symbol = "halvek_assets_" + name + "_blob";
  std::ostringstream src;
  src << "// Generated by the asset packer from " << fs::absolute(*input).generic_string() << ". Do not edit.\n"
      << "#include <cstdint>\n#include <string_view>\n\n#include \"platform/assets/assets.hpp\"\n\n"
      << "__asm__(\".section .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl " << symbol << "\\n\"\n"
      << "        \".hidden " << symbol << "\\n\"\n"
      << "        \".type " << symbol << ", @object\\n\"\n"
      << "        \"" << symbol << ":\\n\"\n"
      << "        \".incbin \\\"" << blob_path.generic_string() << "\\\"\\n\"\n"
      << "        \".size " << symbol << ", .-" << symbol << "\\n\"\n"
      << "        \".previous\\n\");\n\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace halvek::assets {\nnamespace {\n\n";
  if (!files.empty()) {
    src << "const Entry kEntries[] = {\n";
    for (std::size_t s = 0; s < by_slot.size(); ++s) {
      const File& f = files[by_slot[s]];
      src << "    {" << literal(f.key) << ", " << symbol << " + " << offsets[s] << ", " << f.compressed.size() << "u, "
          << f.bytes.size() << "u},\n";
    }
    src << "};\n\nconst std::uint32_t kDisplacements[] = {";
    for (std::size_t b = 0; b < seeds.size(); ++b) src << (b % 12 == 0 ? "\n    " : " ") << seeds[b] << "u,";
    src << "\n};\n\n";
  }
  if (!digests.empty()) {
    src << "const std::string_view kScriptDigests[] = {\n";
    for (const auto& d : digests) src << "    " << literal(d) << ",\n";
    src << "};\n\n";
  }
  src << "}  // namespace\n\nconst Table& " << name << "() {\n  static const Table table{"
      << (files.empty() ? "{}" : "kEntries") << ", " << (files.empty() ? "{}" : "kDisplacements") << ", "
      << (digests.empty() ? "{}" : "kScriptDigests") << "};\n  return table;\n}\n\n}  // namespace halvek::assets\n";
  write_file(*output / (name + ".cpp"), src.str());
  std::printf("asset_packer: %zu files, %zu bytes compressed -> %s\n", files.size(), blob.size(),
              (*output / (name + ".cpp")).c_str());
  return 0;
}
