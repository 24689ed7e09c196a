#include "features/plugins/wasm_module_info.h"

#include <gtest/gtest.h>

#include <string>

namespace tessary::plugins {
namespace {

using namespace std::string_literals;

const std::string kHeader = "\0asm\1\0\0\0"s;
// A custom section, kept as it is around the memory section.
const std::string kCustom = "\0\4\3abc"s;

std::string memory_section(const std::string& limits) {
  return "\5"s + static_cast<char>(limits.size() + 1) + "\1"s + limits;
}

TEST(LimitMemories, GivesEveryMemoryAMaximumAtTheLimitAndKeepsLowerOnes) {
  struct Case {
    std::string limits;    // as the module declares them
    std::string expected;  // as the host compiles them, with a limit of 300 pages (0xAC 0x02)
  };
  const Case cases[] = {
      {"\0\1"s, "\1\1\xAC\2"s},                  // no maximum
      {"\1\1\x80\x80\4"s, "\1\1\xAC\2"s},        // 65536 pages
      {"\1\2\x64"s, "\1\2\x64"s},                // 100 pages, under the limit
      {"\3\1\xF0\3"s, "\3\1\xAC\2"s},            // shared, 496 pages
      {"\0\xAC\2"s, "\1\xAC\2\xAC\2"s},          // starts at the limit itself
  };
  for (const auto& c : cases) {
    auto limited = limit_memories(kHeader + kCustom + memory_section(c.limits) + kCustom, 300);
    ASSERT_TRUE(limited) << limited.error().text();
    EXPECT_EQ(*limited, kHeader + kCustom + memory_section(c.expected) + kCustom);
  }
  const std::string without = kHeader + kCustom;
  EXPECT_EQ(limit_memories(without, 300).value(), without);
}

TEST(LimitMemories, RefusesMemoriesThatStartAboveTheLimitOrCannotBeRead) {
  const std::pair<std::string, std::string> cases[] = {
      {kHeader + memory_section("\0\xAD\2"s), "the plug-in's memory starts at 301 pages, more than the 300 pages the host allows"},
      {kHeader + memory_section("\x08\1"s), "unsupported memory limits"},
      {kHeader + memory_section("\2\1"s), "unsupported memory limits"},
      {kHeader + "\5\3\1\1\1"s, "malformed section 5"},
      {kHeader + "\5\x10\1"s, "truncated WebAssembly module"},
  };
  for (const auto& [module, error] : cases) {
    auto limited = limit_memories(module, 300);
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().text(), error);
  }
}

}  // namespace
}  // namespace tessary::plugins
