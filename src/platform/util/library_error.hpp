#pragma once
#include <string>

namespace halvek {

// Text of a library failure (database engine, HTTP client, JSON reader, signature library,
// runtime join), shown as the library wrote it.
struct LibraryError {
  std::string text;
};

}  // namespace halvek
