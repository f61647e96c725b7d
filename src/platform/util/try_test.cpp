/*
 * Checks each HALVEK_TRY form: on success the enclosing function goes on, and on failure it
 * returns the error, mapped where asked, before any later step. number and step give a known value
 * or a known error. outcome turns any result into text, so all four forms compare the same way.
 */
#include "platform/util/try.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvek::util {
namespace {

using Steps = std::vector<std::string>;

// 7 makes with_try's result 8, which shows the unwrapped value was used.
std::expected<int, std::string> number(bool ok) {
  if (!ok) return std::unexpected(std::string("no number"));
  return 7;
}
std::expected<void, std::string> step(bool ok) {
  if (!ok) return std::unexpected(std::string("step failed"));
  return {};
}

struct Wrapped {
  std::string cause;
};
Wrapped wrap(std::string cause) { return Wrapped{"wrapped: " + cause}; }

// Each form, then a step after it that shows whether the function went on.
std::expected<int, std::string> with_try(bool ok, Steps& done) {
  HALVEK_TRY(n, number(ok));
  done.push_back("after");
  return n + 1;
}
std::expected<void, std::string> with_void(bool ok, Steps& done) {
  HALVEK_TRY_VOID(step(ok));
  // A valued result is accepted too; its value is dropped.
  HALVEK_TRY_VOID(number(true));  // a value that is not kept
  done.push_back("after");
  return {};
}
std::expected<int, Wrapped> with_map(bool ok, Steps& done) {
  HALVEK_TRY_MAP(n, number(ok), wrap);
  done.push_back("after");
  return n;
}
std::expected<void, Wrapped> with_void_map(bool ok, Steps& done) {
  // A lambda as the map shows that any callable, not just a function name, works.
  HALVEK_TRY_VOID_MAP(step(ok), [](std::string e) { return Wrapped{"lambda: " + e}; });
  done.push_back("after");
  return {};
}

// Prints "ok", "ok <value>" or the error text, reading Wrapped's cause.
template <class T, class E>
std::string outcome(const std::expected<T, E>& r) {
  if (r) {
    if constexpr (std::is_void_v<T>)
      return "ok";
    else
      return "ok " + std::to_string(*r);
  }
  if constexpr (std::is_same_v<E, Wrapped>)
    return r.error().cause;
  else
    return r.error();
}

TEST(Try, EachFormReturnsTheFailureOrGoesOn) {
  const struct {
    const char* form;
    std::string (*run)(bool, Steps&);
    std::string ok;
    std::string failed;
  } cases[] = {
      {"value", [](bool ok, Steps& d) { return outcome(with_try(ok, d)); }, "ok 8", "no number"},
      {"void", [](bool ok, Steps& d) { return outcome(with_void(ok, d)); }, "ok", "step failed"},
      {"map", [](bool ok, Steps& d) { return outcome(with_map(ok, d)); }, "ok 7", "wrapped: no number"},
      {"void map", [](bool ok, Steps& d) { return outcome(with_void_map(ok, d)); }, "ok", "lambda: step failed"},
  };
  for (const auto& c : cases) {
    Steps done;
    EXPECT_EQ(c.run(true, done), c.ok) << c.form;
    EXPECT_EQ(done, Steps{"after"}) << c.form;
    done.clear();
    // An empty done after failure shows the macro returned before the push.
    EXPECT_EQ(c.run(false, done), c.failed) << c.form;
    EXPECT_TRUE(done.empty()) << c.form;
  }
}

// The macro is the whole unbraced body of an if. The do-while(false) wrapper keeps it one
// statement, so the else still binds to this if.
TEST(Try, TheVoidFormStaysOneStatement) {
  Steps done;
  auto run = [&](bool guard) -> std::expected<void, std::string> {
    if (guard)
      HALVEK_TRY_VOID(step(false));
    else
      done.push_back("else");
    return {};
  };
  EXPECT_EQ(outcome(run(true)), "step failed");
  EXPECT_EQ(outcome(run(false)), "ok");
  // Only the else branch pushed, so the guarded macro ran without falling through.
  EXPECT_EQ(done, Steps{"else"});
}

}  // namespace
}  // namespace halvek::util
