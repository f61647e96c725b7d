// The wiping realloc keeps realloc's contract for blocks of every allocation function: the kept
// bytes come along, size 0 frees, and the result is aligned for any object.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

struct Allocation {
  const char* name;
  std::function<void*(std::size_t)> allocate;
};

const Allocation kAllocations[] = {
    {"malloc", [](std::size_t n) { return std::malloc(n); }},
    {"calloc", [](std::size_t n) { return std::calloc(n, 1); }},
    {"aligned_alloc 64", [](std::size_t n) { return std::aligned_alloc(64, (n + 63) / 64 * 64); }},
    {"posix_memalign 4096",
     [](std::size_t n) {
       void* p = nullptr;
       return posix_memalign(&p, 4096, n) == 0 ? p : nullptr;
     }},
    {"memalign 256", [](std::size_t n) { return memalign(256, n); }},
    {"valloc", [](std::size_t n) { return valloc(n); }},
};

// Old size, new size: the same, a little smaller, under half, larger, much larger, and blocks the
// allocator maps on their own.
const std::pair<std::size_t, std::size_t> kSizes[] = {
    {100, 100}, {100, 90}, {100, 10}, {100, 1000}, {24, 100000}, {2 << 20, 3 << 20}, {3 << 20, 1 << 10},
};

unsigned char pattern(std::size_t i) { return static_cast<unsigned char>(i * 31 + 7); }

TEST(WipingHeap, ReallocKeepsTheContractForEveryKindOfBlock) {
  for (const auto& a : kAllocations)
    for (const auto& [from, to] : kSizes) {
      const std::string name = std::string(a.name) + " " + std::to_string(from) + " -> " + std::to_string(to);
      auto* block = static_cast<unsigned char*>(a.allocate(from));
      ASSERT_NE(block, nullptr) << name;
      for (std::size_t i = 0; i < from; ++i) block[i] = pattern(i);
      auto* moved = static_cast<unsigned char*>(std::realloc(block, to));
      ASSERT_NE(moved, nullptr) << name;
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved) % alignof(std::max_align_t), 0u) << name;
      EXPECT_GE(malloc_usable_size(moved), to) << name;
      std::size_t differing = 0;
      for (std::size_t i = 0; i < std::min(from, to); ++i) differing += moved[i] != pattern(i);
      EXPECT_EQ(differing, 0u) << name;
      std::memset(moved, 0x5a, to);  // the whole new size is the caller's
      std::free(moved);
    }
}

TEST(WipingHeap, ReallocOfNothingAllocatesAndToNothingFrees) {
  void* block = std::realloc(nullptr, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_GE(malloc_usable_size(block), 64u);
  EXPECT_EQ(std::realloc(block, 0), nullptr);
  std::free(nullptr);
  void* many = reallocarray(nullptr, 1000, 8);
  ASSERT_NE(many, nullptr);
  many = reallocarray(many, 10, 8);
  ASSERT_NE(many, nullptr);
  std::free(many);
}

}  // namespace
