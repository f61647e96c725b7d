#pragma once
// Unicode checks for names people read: characters that draw nothing or turn the text around
// them, and the confusable skeleton that makes look-alike names compare equal (ICU).
#include <optional>
#include <string>
#include <string_view>

namespace halvek::util {

// The first code point of `text` (UTF-8) that is a control or format character, a default
// ignorable one (zero-width space and joiners, soft hyphen, variation selectors, tags) or a
// direction control (marks, embeddings, overrides, isolates); none when there is no such
// character. Invalid UTF-8 counts as U+FFFD's position: it is reported as that code point.
std::optional<char32_t> first_hidden_char(std::string_view text);

// "U+202E": the code point as the Unicode standard writes it.
std::string code_point_name(char32_t c);

// `text` with each character first_hidden_char reports written as "<U+202E>", for messages.
std::string show_hidden(std::string_view text);

// The confusable skeleton of `text` (UTS #39): two texts that look alike have equal skeletons,
// as "USDC" and "USDС" (Cyrillic Es) do. Empty when ICU cannot build one.
std::string confusable_skeleton(std::string_view text);

}  // namespace halvek::util
