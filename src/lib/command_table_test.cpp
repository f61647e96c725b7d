#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/command.hpp"
#include "platform/json/json.hpp"
#include "session/session.hpp"
#include "support/surface.hpp"

namespace halvek {
namespace {

using testing::declared_surface;

const Json& declared_commands() { return declared_surface().at("commands"); }

// A command's declared arguments, in the order its body reads them.
std::vector<ArgRead> declared_args(const Json& command) {
  std::vector<ArgRead> out;
  if (!command.contains("args")) return out;
  const Json& args = command.at("args");
  for (auto it = args.begin(); it != args.end(); ++it) out.push_back({it.key(), it.value().get<std::string>()});
  return out;
}

std::vector<std::string> shown(const std::vector<ArgRead>& reads) {
  std::vector<std::string> out;
  for (const auto& r : reads) out.push_back(r.key + ": " + r.kind);
  return out;
}

std::string bare(const std::string& key) { return key.ends_with('?') ? key.substr(0, key.size() - 1) : key; }

// A value the reader of `kind` takes ("record" has no such value here: a record is read last).
Json fitting(const std::string& kind) {
  if (kind == "text") return "x";
  if (kind == "any") return nullptr;
  if (kind == "record") return Json::array();
  return 1;
}

// The interface's typed invoke is checked against this file at compile time; here the file is
// checked against the table the core really runs, so neither side can gain or lose a name.
TEST(CommandSurface, NamesEqualTheTable) {
  std::set<std::string> declared;
  for (auto it = declared_commands().begin(); it != declared_commands().end(); ++it) declared.insert(it.key());
  std::set<std::string> table;
  for (const auto& spec : command_table()) table.insert(std::string(spec.name));
  EXPECT_EQ(declared.size(), declared_commands().size()) << "a name listed twice";
  EXPECT_EQ(declared, table);
}

// Each body is run with every declared argument but the last given a fitting value, and the
// last one missing (optional: of the wrong kind), so it stops at its last read before any work:
// the keys it read, with their readers' kinds, are exactly the declared ones in the same order.
// Bodies without arguments run with no session and a closed loopback endpoint.
TEST(CommandSurface, EveryBodyReadsExactlyItsDeclaredArguments) {
  session::logout();
  session::set_rpc_url("http://127.0.0.1:1");
  for (const auto& spec : command_table()) {
    const std::string name(spec.name);
    if (!declared_commands().contains(name)) continue;  // named by the test above
    const auto declared = declared_args(declared_commands().at(name));
    Json given = Json::object();
    for (std::size_t i = 0; i + 1 < declared.size(); ++i) given[bare(declared[i].key)] = fitting(declared[i].kind);
    if (!declared.empty() && declared.back().key.ends_with('?'))
      given[bare(declared.back().key)] = declared.back().kind == "text" ? Json(5) : Json("x");
    const std::optional<Json> args = given;
    std::vector<ArgRead> read;
    CommandContext ctx{spec.name, Args(spec.name, args, std::nullopt, &read), nullptr};
    const Answer answer = spec.body(ctx);
    EXPECT_EQ(shown(read), shown(declared)) << name;
    if (declared.empty()) continue;
    ASSERT_FALSE(answer.has_value()) << name;
    EXPECT_TRUE(answer.error().starts_with("invalid args `" + bare(declared.back().key) + "`")) << answer.error();
  }
  session::logout();
}

TEST(CommandSurface, EveryCommandsEventIsDeclaredAndEveryEventSent) {
  const Json& events = declared_surface().at("events");
  std::set<std::string> sent;
  for (auto it = declared_commands().begin(); it != declared_commands().end(); ++it)
    for (const auto& e : it.value().value("events", Json::array())) {
      EXPECT_TRUE(events.contains(e.get<std::string>())) << it.key() << " " << e;
      sent.insert(e.get<std::string>());
    }
  for (auto it = events.begin(); it != events.end(); ++it) EXPECT_TRUE(sent.contains(it.key())) << it.key();
}

}  // namespace
}  // namespace halvek
