/*
 * Checks wildcard matching at two levels: component_matches compares one pattern component with
 * one name, and compile followed by expand walks a real folder tree. The first part is a table of
 * pattern and name pairs. The second builds a small tree on a temporary card, with a link back to
 * its own folder, and compares the relative paths found, including their order.
 */
#include "features/instance_packager/glob_matcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/temp_card.h"

namespace tessary::instance_packager {
namespace {

namespace fs = std::filesystem;
using tessary::testing::TempCard;

struct NameCase {
  const char* pattern;
  const char* name;
  bool matches;
};

class ComponentMatch : public ::testing::TestWithParam<NameCase> {};

// A pattern that fails to compile ends the case with its error text, so a broken pattern is not
// mistaken for a name that does not match.
TEST_P(ComponentMatch, FollowsTheWildcardRules) {
  const auto& c = GetParam();
  auto matched = GlobPattern::component_matches(c.pattern, c.name);
  ASSERT_TRUE(matched.has_value()) << matched.error().text();
  EXPECT_EQ(*matched, c.matches) << c.pattern << " against " << c.name;
}

// The whole name has to be used up, so a*b does not match abc. Letter case counts, a leading dot
// is nothing special, and a ] directly after [ or [! belongs to the set. Brackets in a real file
// name act as a set: "Game [USA].cue" matches "Game U.cue" but not itself.
INSTANTIATE_TEST_SUITE_P(Cases, ComponentMatch,
                         ::testing::Values(NameCase{"*.bin", "a.bin", true}, NameCase{"*.bin", ".hidden.bin", true},
                                           NameCase{"*.bin", "a.cue", false}, NameCase{"*.BIN", "a.bin", false},
                                           NameCase{"?.gb", "a.gb", true}, NameCase{"?.gb", "ab.gb", false},
                                           NameCase{"?.gb", "\xC3\xA9.gb", true},  // one code point, two bytes
                                           NameCase{"[ab].gb", "b.gb", true}, NameCase{"[ab].gb", "c.gb", false},
                                           NameCase{"[!ab].gb", "c.gb", true}, NameCase{"[!ab].gb", "a.gb", false},
                                           NameCase{"[a-c]x", "bx", true}, NameCase{"[a-c]x", "dx", false},
                                           NameCase{"[]]", "]", true}, NameCase{"[!]]", "]", false},
                                           NameCase{"[!]]", "a", true}, NameCase{"a*b*c", "aXbYbZc", true},
                                           NameCase{"a*b", "abc", false}, NameCase{"*", "", true},
                                           NameCase{"Game [USA].cue", "Game U.cue", true},
                                           NameCase{"Game [USA].cue", "Game [USA].cue", false}));

TEST(GlobSyntax, RefusesBrokenPatterns) {
  // In "[]" and "[!]" the bracket counts as a member, so the set stays open. Two stars must form a
  // whole component, which rules out a**, **b and x**.
  for (const char* pattern : {"[", "[!", "[]", "[!]", "a[b", "***", "a**", "**b", "disc/x**/y"}) {
    auto compiled = GlobPattern::compile(pattern);
    ASSERT_FALSE(compiled.has_value()) << pattern;
    EXPECT_TRUE(compiled.error().text().starts_with("Pattern ")) << compiled.error().text();
  }
  EXPECT_TRUE(GlobPattern::compile("**/disc/*.bin").has_value());
}

class GlobExpansion : public ::testing::Test {
 protected:
  GlobExpansion() {
    // The name with the byte FF is not valid UTF-8. None of the expected lists below contains it,
    // although *.bin would otherwise fit.
    for (const char* file : {"g/B.bin", "g/a.bin", "g/.hidden.bin", "g/c.cue", "g/disc/y.bin", "g/disc/x.bin",
                             "g/sub/deeper/z.bin", "g/bad\xFF.bin"}) {
      card.write(file);
    }
    // Points at g itself, so following it without limit would not end. It comes after the writes
    // because g must exist first.
    fs::create_directory_symlink(".", folder / "loop");
  }

  std::vector<std::string> expand(const char* pattern) {
    auto compiled = GlobPattern::compile(pattern);
    EXPECT_TRUE(compiled.has_value()) << pattern;
    std::vector<std::string> names;
    if (!compiled) return names;
    // The path is shortened lexically because resolving links would turn loop/a.bin into a.bin and
    // hide which way it was found.
    for (const auto& path : compiled->expand(folder)) names.push_back(path.lexically_relative(folder).string());
    return names;
  }

  TempCard card;
  // Must stay below card, since members are initialized in declaration order and this one uses
  // card.root().
  fs::path folder = card.root() / "g";
};

TEST_F(GlobExpansion, NamesComeInCodePointOrderLevelByLevel) {
  // Order is by code point: '.' is 2E, 'B' is 42 and 'a' is 61, so capitals come before small
  // letters.
  EXPECT_EQ(expand("*.bin"), (std::vector<std::string>{".hidden.bin", "B.bin", "a.bin"}));
  EXPECT_EQ(expand("disc/*.bin"), (std::vector<std::string>{"disc/x.bin", "disc/y.bin"}));
  // A single star does enter the link, one level deep. sub adds nothing because its .bin file lies
  // a level further down.
  EXPECT_EQ(expand("*/*.bin"),
            (std::vector<std::string>{"disc/x.bin", "disc/y.bin", "loop/.hidden.bin", "loop/B.bin", "loop/a.bin"}));
}

TEST_F(GlobExpansion, LiteralComponentsNameEntriesDirectly) {
  EXPECT_EQ(expand("c.cue"), std::vector<std::string>{"c.cue"});
  EXPECT_EQ(expand("disc"), std::vector<std::string>{"disc"});
  EXPECT_EQ(expand("disc/"), std::vector<std::string>{"disc"});
  // A trailing slash asks for a folder. disc/ is found and reported without the slash, while c.cue
  // is a file and yields nothing.
  EXPECT_EQ(expand("c.cue/"), std::vector<std::string>{});
  EXPECT_TRUE(expand("missing/*.bin").empty());
}

TEST_F(GlobExpansion, DoubleStarCrossesFoldersButNotLinks) {
  // Two stars also stand for no folder at all, hence the files directly in g. The loop link is not
  // entered, so nothing is listed twice.
  EXPECT_EQ(expand("**/*.bin"), (std::vector<std::string>{".hidden.bin", "B.bin", "a.bin", "disc/x.bin", "disc/y.bin",
                                                          "sub/deeper/z.bin"}));
  // At the end of a pattern, two stars give the folders below sub, without sub itself and without
  // files such as z.bin.
  EXPECT_EQ(expand("sub/**"), std::vector<std::string>{"sub/deeper"});
}

TEST_F(GlobExpansion, SkipsFoldersThatCannotBeListed) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  fs::permissions(folder / "disc", fs::perms::none);
  EXPECT_TRUE(expand("disc/*.bin").empty());
  // The unreadable neighbour must not spoil a pattern that does not need it.
  EXPECT_EQ(expand("*.cue"), std::vector<std::string>{"c.cue"});
  // Gives access back so that the folder can be listed and emptied again afterwards.
  fs::permissions(folder / "disc", fs::perms::owner_all);
}

}  // namespace
}  // namespace tessary::instance_packager
