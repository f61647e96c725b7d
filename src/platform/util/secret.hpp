#pragma once
// Key material that wipes itself. No stream operator and no implicit conversion to text:
// a secret reaches a JSON writer only where a command returns it on purpose.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halvek::util {

// Overwrites memory in a way the optimiser may not remove.
void secure_wipe(void* data, std::size_t size) noexcept;
// Zeroes a text's characters in place (its size is kept).
inline void secure_wipe(std::string& text) noexcept { secure_wipe(text.data(), text.size()); }
// Makes this process non-dumpable and its core size 0: no core file, and no other process of
// this user may read its memory. Answers false when either could not be set.
bool forbid_core_dumps() noexcept;
// Whether the heap wipes every block it frees: wiping_heap.cpp's free and realloc are in every
// program linked with the core, except sanitizer builds, whose allocator must see every free.
bool wipe_freed_heap_blocks() noexcept;

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(); }

  std::uint8_t* data() noexcept { return bytes_.data(); }
  const std::uint8_t* data() const noexcept { return bytes_.data(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  bool empty() const noexcept { return bytes_.empty(); }
  std::span<std::uint8_t> span() noexcept { return bytes_; }
  std::span<const std::uint8_t> span() const noexcept { return bytes_; }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }

 private:
  void wipe() noexcept {
    if (!bytes_.empty()) secure_wipe(bytes_.data(), bytes_.size());
  }
  std::vector<std::uint8_t> bytes_;
};

// Text secrets (seed phrases, base58 keypairs, database keys).
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  // A short text moves by copy out of the source's in-object buffer, which the source then wipes.
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      other.wipe();
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  // Deliberately named: every read of the clear text is visible at the call site.
  const std::string& reveal() const noexcept { return text_; }
  bool empty() const noexcept { return text_.empty(); }
  std::size_t size() const noexcept { return text_.size(); }

 private:
  // The whole buffer, past the size too; leaves the text empty. Growing to the capacity
  // never allocates.
  void wipe() noexcept {
    text_.resize(text_.capacity());
    secure_wipe(text_.data(), text_.size());
    text_.clear();
  }
  std::string text_;
};

}  // namespace halvek::util
