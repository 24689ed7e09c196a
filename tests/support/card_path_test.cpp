/*
 * Pins how paths given relative to a card folder are cleaned, shown and confined to it. The first
 * tests need no disk: they trim separators, quote or repair text and compare paths by component.
 * The fixture then builds a card folder beside an outside folder, so links can lead from one to
 * the other, and checks which arguments join to a path and which come back as an error. Errors are
 * compared by their whole text, so the wording is held fixed too.
 */
#include "support/card_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/temp_folder.h"

namespace tessary {
namespace {

namespace fs = std::filesystem;

TEST(TrimLeadingSeparators, DropsOnlyLeadingSlashesAndBackslashes) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Separators inside or at the end survive, and a space ends the trimming: " /Saves" keeps its
  // slash, while "/ Saves" loses only the slash.
  const Case cases[] = {
      {"\\/\\Saves/gb/a.sav", "Saves/gb/a.sav"},
      {"Saves/gb\\a/", "Saves/gb\\a/"},
      {"Saves", "Saves"},
      {"", ""},
      {"/\\//", ""},
      {" /Saves", " /Saves"},
      {"/ Saves", " Saves"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_leading_separators(c.input), c.expected) << c.input;
}

TEST(PathForms, QuotedFormEscapesLikeADebugForm) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // The NUL row passes its length, 5, because a plain literal would end at the NUL and lose the x.
  // Valid UTF-8 stays as it is; bytes that form no character, such as the lone lead byte C3 at the
  // end, are written in hex.
  const Case cases[] = {
      {"/card/Saves/a.sav", R"("/card/Saves/a.sav")"},
      {R"(C:\card\a "b".sav)", R"("C:\\card\\a \"b\".sav")"},
      {"tab\there\nline\r", R"("tab\there\nline\r")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"bell\x07", R"("bell\u{7}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF\xC3", R"("bad\xFF\xC3")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_path(fs::path(c.input)), c.expected) << c.input;
  // The plain form adds no quotes and escapes none.
  EXPECT_EQ(plain_path("/card/a \"b\""), "/card/a \"b\"");
}

TEST(PathForms, Utf8ValidityAndLossyText) {
  EXPECT_TRUE(is_valid_utf8("plain \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));          // overlong "/"
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  // Two of the three bytes of a character, then the end of the text.
  EXPECT_FALSE(is_valid_utf8("cut \xE2\x82"));
  // The literals are split because a hex escape would take the following b as another digit. The
  // cut-off pair E2 82 gives one replacement character, not two.
  EXPECT_EQ(lossy_utf8("a\xFF" "b\xE2\x82"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(IsWithin, ComparesComponents) {
  // A folder counts as within itself.
  EXPECT_TRUE(is_within("/card", "/card"));
  EXPECT_TRUE(is_within("/card/", "/card//Saves/./a"));
  // The text "/card" starts "/cardigan" too, so a plain prefix comparison would fail here.
  EXPECT_FALSE(is_within("/card", "/cardigan/a"));
  EXPECT_FALSE(is_within("/card/Saves", "/card"));
  EXPECT_FALSE(is_within("/card", "card/Saves"));
}

class CardPathFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = base_ / "card";
    fs::create_directories(card_ / "Saves" / "gb");
    fs::create_directories(base_ / "outside");
    std::ofstream(base_ / "outside" / "secret.txt") << "secret";
  }

  // Declared before base_, which reads its path: members are initialised in the order of their
  // declaration.
  tessary::testing::TempFolder folder_{"card_path_test"};
  fs::path base_ = folder_.path();
  fs::path card_;
};

TEST_F(CardPathFiles, JoinsArgumentsThatStayOnTheCard) {
  EXPECT_EQ(join_card_path(card_, "Saves/gb/a.sav").value(), card_ / "Saves/gb/a.sav");
  // An empty right side makes a path end with a separator; comparing the native text pins that
  // separator.
  EXPECT_EQ(join_card_path(card_, "").value().native(), card_.native() + "/");
  // The target need not exist.
  EXPECT_EQ(join_card_path(card_, "Missing/deeper").value(), card_ / "Missing/deeper");
  // A full path the page got from the card itself.
  EXPECT_EQ(join_card_path(card_, (card_ / "Saves").string()).value(), card_ / "Saves");
  // The leading separators go first, so this joins "Saves". The untrimmed join takes a leading
  // slash as the start of a full path.
  EXPECT_EQ(join_trimmed_card_path(card_, "//\\Saves").value(), card_ / "Saves");

  // A link that stays inside is fine.
  fs::create_directory_symlink(card_ / "Saves", card_ / "SavesLink");
  // The result keeps the name of the link rather than the folder it leads to.
  EXPECT_EQ(join_card_path(card_, "SavesLink/gb").value(), card_ / "SavesLink/gb");
}

TEST_F(CardPathFiles, RefusesArgumentsThatLeaveTheCard) {
  fs::create_directory_symlink(base_ / "outside", card_ / "Saves" / "out");
  // A relative target is read from the folder that holds the link: two steps up from card/Saves is
  // base_.
  fs::create_symlink("../../outside/secret.txt", card_ / "Saves" / "secret.txt");
  // Nothing exists at the target, yet the link still points outside and must be refused.
  fs::create_symlink(base_ / "outside" / "new.txt", card_ / "dangling");
  fs::create_symlink("loop", card_ / "loop");

  // "Saves/../../outside" goes one folder down and two up, so it ends beside the card.
  const std::string leaving[] = {
      "../outside/secret.txt", "Saves/../../outside", "..", "/etc/passwd", "Saves/out/secret.txt",
      "Saves/out",             "Saves/secret.txt",    "dangling",
  };
  for (const auto& argument : leaving) {
    auto joined = join_card_path(card_, argument);
    ASSERT_FALSE(joined) << argument;
    EXPECT_EQ(joined.error().text(), "Path " + quoted_text(argument) + " leaves the card folder");
  }
  // The message quotes the argument as it is after trimming, without its first slash.
  EXPECT_EQ(join_trimmed_card_path(card_, "/../outside").error().text(), R"(Path "../outside" leaves the card folder)");
  // A link to itself has no end to judge, so the system's own error comes back; 40 is ELOOP on
  // Linux.
  EXPECT_EQ(join_card_path(card_, "loop").error().text(), "Too many levels of symbolic links (os error 40)");
  // Length 3 keeps the NUL in the string; C calls would stop at it and see only "..".
  EXPECT_EQ(join_card_path(card_, std::string("..\0", 3)).error().text(), R"(Path "..\0" is not valid)");
}

TEST_F(CardPathFiles, ResolvesLinksComponentByComponent) {
  fs::create_symlink("../Saves/gb", card_ / "Saves" / "up");
  fs::create_directory_symlink(card_ / "Saves", card_ / "absolute");
  fs::create_symlink("up", card_ / "Saves" / "chain");
  // Expected paths start from the resolved card, as the temp folder may itself lie below a link.
  const fs::path real = resolve_links(card_).value();
  // "chain" leads to "up", whose target "../Saves/gb" is read from card/Saves and ends at
  // Saves/gb. In "absolute/gb/../up" the link is followed before ".." is applied. Missing folders
  // can be stepped into and out of again, and ".." at the root stays there.
  const std::vector<std::pair<fs::path, fs::path>> cases = {
      {card_ / "Saves/up/a.sav", real / "Saves/gb/a.sav"},
      {card_ / "Saves/chain/", real / "Saves/gb"},
      {card_ / "absolute/gb/../up", real / "Saves/gb"},
      {card_ / "Missing/deeper/../../Saves/./gb", real / "Saves/gb"},
      {"/..", "/"},
      {card_ / "../card/Saves", real / "Saves"},
  };
  for (const auto& [given, resolved] : cases) EXPECT_EQ(resolve_links(given).value(), resolved) << given;
}

TEST(CardPath, RefusesWhileNoCardIsOpen) {
  EXPECT_EQ(join_card_path("", "Saves").error().text(), "No card folder is open");
  EXPECT_EQ(join_trimmed_card_path("", "/Saves").error().text(), "No card folder is open");
}

TEST(CardPath, AbsoluteArgumentsMustBeAbsolute) {
  EXPECT_EQ(absolute_path_argument("/media/card/Saves").value(), fs::path("/media/card/Saves"));
  EXPECT_EQ(absolute_path_argument("Saves/a.sav").error().text(), R"(Path "Saves/a.sav" is not absolute)");
  EXPECT_EQ(absolute_path_argument("").error().text(), R"(Path "" is not absolute)");
}

}  // namespace
}  // namespace tessary
