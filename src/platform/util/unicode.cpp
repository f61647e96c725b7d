/*
 * Classifies the code points of UTF-8 text with ICU. U8_NEXT decodes one code point at a time, and
 * hidden() decides whether it draws nothing or changes text direction. first_hidden_char and
 * show_hidden share that loop: the first stops at the first hit, and the second rewrites every hit
 * as its code point name. confusable_skeleton hands the text to a spoof checker that is opened
 * once per process and kept for its lifetime.
 */
#include "platform/util/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/uspoof.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace halvek::util {
namespace {

// True for general categories Cc and Cf, or for any code point with the
// Default_Ignorable_Code_Point or Bidi_Control property; the property checks also catch ignorables
// of other categories, such as the nonspacing variation selectors.
bool hidden(UChar32 c) {
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

// Deleter that makes the unique_ptr holding the checker release it with uspoof_close.
struct SpoofCloser {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

}  // namespace

std::optional<char32_t> first_hidden_char(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // Advances i past one code point, or past an ill-formed sequence, in which case c comes back
    // negative.
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes are reported as U+FFFD rather than skipped, so bad UTF-8 still yields a
    // result.
    if (c < 0) return char32_t{0xFFFD};
    if (hidden(c)) return static_cast<char32_t>(c);
  }
  return std::nullopt;
}

std::string code_point_name(char32_t c) {
  char out[16];
  // %04X pads to four hex digits and grows past them: 0x1F gives U+001F and 0xE0001 gives U+E0001;
  // 16 bytes fit "U+", eight digits and the terminator.
  std::snprintf(out, sizeof out, "U+%04X", static_cast<unsigned>(c));
  return out;
}

std::string show_hidden(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::string out;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    // Ill-formed bytes print as <U+FFFD>; every other code point is copied as its original bytes,
    // from start to i.
    if (c < 0 || hidden(c))
      out.append(1, '<').append(code_point_name(c < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(c))).append(1, '>');
    else
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

std::string confusable_skeleton(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // The checker is safe to share across threads for skeletons once it is configured.
  static const std::unique_ptr<USpoofChecker, SpoofCloser> checker = [] {
    UErrorCode open_status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, SpoofCloser> made(uspoof_open(&open_status));
    // A failed open leaves the static null for the rest of the process, and every call then
    // returns an empty string.
    if (U_FAILURE(open_status)) made.reset();
    return made;
  }();
  if (!checker) return {};
  const auto length = static_cast<std::int32_t>(text.size());
  // First guess at the output size; a skeleton can be longer than its input, which the retry below
  // handles.
  std::vector<char> out(text.size() * 4 + 16);
  auto written = uspoof_getSkeletonUTF8(checker.get(), 0, text.data(), length, out.data(),
                                        static_cast<std::int32_t>(out.size()), &status);
  // On overflow ICU still reports the full length it needs in written, so a single retry at that
  // size is enough.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    // One byte more than the reported length, for the terminator ICU writes.
    out.resize(static_cast<std::size_t>(written) + 1);
    written = uspoof_getSkeletonUTF8(checker.get(), 0, text.data(), length, out.data(),
                                     static_cast<std::int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  return std::string(out.data(), static_cast<std::size_t>(written));
}

}  // namespace halvek::util
