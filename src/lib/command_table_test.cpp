#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "lib/command.hpp"
#include "platform/json/json.hpp"

namespace halvek {
namespace {

// The interface's typed invoke is checked against this file at compile time; here the file is
// checked against the table the core really runs, so neither side can gain or lose a name.
TEST(CommandTable, NamesEqualTheInterfacesCommandList) {
  const auto path = std::filesystem::path(HALVEK_SOURCE_DIR) / "ui/src/bridge/commands.json";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto list = json::parse(text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_TRUE(list->is_object());

  std::set<std::string> interface_names;
  for (auto it = list->begin(); it != list->end(); ++it) interface_names.insert(it.key());
  std::set<std::string> table_names;
  for (const auto& spec : command_table()) table_names.insert(std::string(spec.name));

  EXPECT_EQ(interface_names.size(), list->size()) << "a name listed twice";
  EXPECT_EQ(interface_names, table_names);
}

}  // namespace
}  // namespace halvek
