#include "host/registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace orvex::host {
namespace {

// The README's operation table holds the registry's names and summaries, in its order.
TEST(Registry, TheReadmeOperationTableIsTheRegistrys) {
  std::ifstream readme(ORVEX_SOURCE_DIR "/README.md");
  ASSERT_TRUE(readme.good());
  std::vector<std::pair<std::string, std::string>> table;
  bool in_table = false;  // past the line under the table's heading
  for (std::string line; std::getline(readme, line);) {
    if (line == "|---|---|") in_table = true;
    // | `name` | summary |
    if (!in_table || !line.starts_with("| `")) continue;
    ASSERT_TRUE(line.ends_with(" |")) << line;
    const size_t name_end = line.find("` | ");
    ASSERT_NE(name_end, std::string::npos) << line;
    table.emplace_back(line.substr(3, name_end - 3),
                       line.substr(name_end + 4, line.size() - 2 - (name_end + 4)));
  }
  std::vector<std::pair<std::string, std::string>> registry;
  for (const Operation& op : operations()) registry.emplace_back(op.name, op.summary);
  EXPECT_EQ(table, registry);
}

}  // namespace
}  // namespace orvex::host
