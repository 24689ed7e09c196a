/*
 * Drives the framework services by the messages a page would send and compares the JSON envelopes
 * that come back. Each fixture test builds its own application on a fake backend: the test scripts
 * the user's answer first, invokes the command, then reads what the backend recorded. The pure
 * helpers for locale tags and shell addresses are called directly, without an application.
 * Expected texts are compared whole in nearly all cases, so a change of wording in a service has
 * to be made here as well.
 */
#include <gtest/gtest.h>

#include "platform/render_mode.h"
#include "service_fixture.h"
#include "support/log.h"

namespace tessary::platform {
namespace {

using nlohmann::json;
using Services = testing::ServiceFixture;

// The button set arrives in three forms: a name such as OkCancel, a name whose Ok label is
// replaced by okButtonLabel, or an object carrying custom labels. Without one a single Ok is
// shown. The answer is the label pressed and not a position, so the second case answers "Yes" and
// the fourth "Remove".
TEST_F(Services, MessageBoxesShowTheirButtonSetAndAnswerThePressedLabel) {
  struct Case {
    json args;
    std::vector<std::string> buttons;
    std::string pressed;
  };
  const Case cases[] = {
      {{{"message", "Delete?"}, {"buttons", "OkCancel"}}, {"Ok", "Cancel"}, "Cancel"},
      {{{"message", "Update?"}, {"buttons", "YesNo"}, {"kind", "info"}}, {"Yes", "No"}, "Yes"},
      {{{"message", "Failed"}, {"kind", "error"}}, {"Ok"}, "Ok"},
      {{{"message", "Sure?"}, {"buttons", "OkCancel"}, {"okButtonLabel", "Remove"}}, {"Remove", "Cancel"}, "Remove"},
      {{{"message", "Which?"}, {"buttons", {{"YesNoCancelCustom", {"A", "B", "C"}}}}}, {"A", "B", "C"}, "B"},
  };
  for (const auto& c : cases) {
    // The script has to be set before the call, since invoke returns only once the box has been
    // answered.
    backend->next_button = c.pressed;
    EXPECT_EQ(invoke("plugin:dialog|message", c.args), testing::ok(c.pressed));
    EXPECT_EQ(backend->message_dialogs.back().buttons, c.buttons) << c.args;
  }
  // No case above passes a title, so this is the default one.
  EXPECT_EQ(backend->message_dialogs.back().title, "Tessary");
  backend->next_button = "Ok";
  invoke("plugin:dialog|message", {{"message", "Careful"}, {"title", "Warning"}, {"kind", "warning"}});
  EXPECT_EQ(backend->message_dialogs.back().title, "Warning");
  EXPECT_EQ(backend->message_dialogs.back().kind, MessageKind::Warning);

  // Each of these fails while the arguments are read; the message names the argument, then the
  // command without its plugin prefix.
  const std::pair<json, std::string> bad[] = {
      {{{"message", "x"}, {"buttons", "Maybe"}},
       R"(invalid args `buttons` for command `message`: unknown button set "Maybe")"},
      {{{"message", "x"}, {"kind", "loud"}},
       "invalid args `kind` for command `message`: unknown variant `loud`, expected one of `info`, `warning`, `error`"},
      {{{"title", "x"}},
       "invalid args `message` for command `message`: command message missing required key message"},
  };
  // Counted before the bad calls, so that the comparison after them shows that none of them opened
  // a box.
  const size_t shown = backend->message_dialogs.size();
  for (const auto& [args, error] : bad) EXPECT_EQ(invoke("plugin:dialog|message", args), testing::err(error));
  EXPECT_EQ(backend->message_dialogs.size(), shown);
}

// No picks are scripted for the save dialog, which stands for a cancelled one and gives null. With
// two picks scripted and `multiple` set, the open dialog answers an array of both paths.
TEST_F(Services, FileDialogsPassTheirOptionsAndAnswerNullWhenCancelled) {
  EXPECT_EQ(invoke("plugin:dialog|save",
                   {{"options",
                     {{"title", "Save screenshot"},
                      {"defaultPath", "shot.png"},
                      {"filters", {{{"name", "image"}, {"extensions", {"png"}}}}}}}}),
            R"({"ok":null})");
  // Refers to the backend's record, so its checks come before another dialog is opened.
  const auto& save = backend->file_dialogs.back();
  EXPECT_EQ(save.mode, FileDialogOptions::Mode::Save);
  EXPECT_EQ(save.title, "Save screenshot");
  EXPECT_EQ(save.default_path, "shot.png");
  ASSERT_EQ(save.filters.size(), 1u);
  EXPECT_EQ(save.filters[0].extensions, std::vector<std::string>{"png"});

  backend->next_picks.push_back({"/a", "/b"});
  EXPECT_EQ(invoke("plugin:dialog|open", {{"options", {{"multiple", true}}}}), R"({"ok":["/a","/b"]})");
  // The string "yes" is not taken for true: options are checked by type, and no pick is needed
  // because the call fails first.
  EXPECT_EQ(invoke("plugin:dialog|open", {{"options", {{"directory", "yes"}}}}),
            R"({"err":"invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"})");
}

// The codeset after the dot and the modifier after the at sign are dropped, and the underscore
// becomes a hyphen: pt_BR.utf8@euro gives pt-BR. C and POSIX name no language and give no tag,
// with or without a codeset.
TEST(Locale, TagsComeFromTheEnvironmentsLocaleName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en_GB.UTF-8", "en-GB"}, {"de_DE", "de-DE"},   {"sr_RS@latin", "sr-RS"}, {"pt_BR.utf8@euro", "pt-BR"},
      {"fr", "fr"},             {"C", std::nullopt}, {"C.UTF-8", std::nullopt}, {"POSIX", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, tag] : cases) EXPECT_EQ(locale_tag(value), tag) << value;
}

TEST(Locale, LcAllWinsOverLcMessagesAndLang) {
  tessary::testing::ScopedEnv lang("LANG", "fr_FR.UTF-8");
  tessary::testing::ScopedEnv messages("LC_MESSAGES", "de_DE.UTF-8");
  {
    // Lives only to the end of this block, so that the second LC_ALL below does not overlap with
    // it.
    tessary::testing::ScopedEnv all("LC_ALL", "it_IT.UTF-8");
    EXPECT_EQ(locale_from_environment(), "it-IT");
  }
  // With this value LC_ALL no longer decides; LC_MESSAGES does, still ahead of LANG.
  tessary::testing::ScopedEnv all("LC_ALL", "");
  EXPECT_EQ(locale_from_environment(), "de-DE");
}

// Naming a program to open with is refused even for an https address or an existing folder. The
// shell service has its own rule and answers with the expression it applied.
TEST_F(Services, AddressesAndPathsOutsideTheOpenersScopesAreRefused) {
  const std::pair<std::pair<const char*, json>, std::string> cases[] = {
      {{"plugin:opener|open_url", {{"url", "file:///etc/passwd"}}}, "Not allowed to open url file:///etc/passwd"},
      {{"plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}},
       "Not allowed to open url https://example.com with firefox"},
      {{"plugin:opener|open_path", {{"path", "/tmp"}, {"with", "xterm"}}}, "Not allowed to open path /tmp with xterm"},
      {{"plugin:opener|open_path", {{"path", "relative"}}}, "Not allowed to open path relative"},
      {{"plugin:shell|open", {{"path", "/home/user"}}},
       R"(Scoped command argument at position 0 was found, but failed regex validation ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)"},
  };
  for (const auto& [call, error] : cases) {
    EXPECT_EQ(invoke(call.first, call.second), testing::err(error)) << call.second;
  }
}

TEST(Shell, TheAddressCheckAdmitsWebMailAndPhoneAddressesOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"https://github.com/x", true}, {"http://example.com", true}, {"mailto:someone@example.com", true},
      {"tel:0123456", true},          {"file:///tmp", false},       {"/tmp/folder", false},
      {"https://", false},            {"javascript:alert(1)", false}, {"xhttps://a.b", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(shell_may_open(address), allowed) << address;
}

TEST_F(Services, SmallQueriesAnswerAtOnce) {
  EXPECT_EQ(invoke("plugin:app|name"), R"({"ok":"Tessary"})");
  EXPECT_EQ(invoke("plugin:app|identifier"), R"({"ok":"dev.tessary.test"})");
  // The directory is chosen by number: 16 is the application's cache folder, 17 the logs folder
  // inside its data folder and 21 the home folder. The expected paths lie in the temporary home,
  // because the fixture sets HOME and the XDG variables before the application starts.
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 16}}), testing::ok(cache_dir().string()));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 17}}),
            testing::ok((data_dir() / "logs").string()));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 21}}), testing::ok(home.path().string()));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 0}}), R"({"err":"unknown base directory 0"})");
  EXPECT_EQ(invoke("plugin:clipboard-manager|write_text", {{"text", "code"}}), R"({"ok":null})");
  EXPECT_EQ(backend->clipboard, "code");
}

TEST_F(Services, ThePageLearnsWhetherItsScenesAreDrawnInSoftware) {
  // The answer depends on the machine running the test, so the expectation is probed instead of
  // fixed. Asking twice checks that the answer stays the same.
  const bool software = probe_gl_devices() == GlDevices::SoftwareOnly;
  EXPECT_EQ(invoke("plugin:graphics|renders_in_software"), testing::ok(software));
  EXPECT_EQ(invoke("plugin:graphics|renders_in_software"), testing::ok(software));
}

TEST_F(Services, ThePageLearnsTheOutsideHostsButNotTheUpdateManifest) {
  // The fixture leaves the host settings alone, so a default HostSettings holds the expected
  // values.
  const nlohmann::json hosts = nlohmann::json::parse(invoke("plugin:hosts|get"))["ok"];
  EXPECT_EQ(hosts["inventory"], HostSettings{}.inventory);
  EXPECT_EQ(hosts["code_hosting_api"], HostSettings{}.code_hosting_api);
  EXPECT_FALSE(hosts.contains("update_manifest"));
}

TEST_F(Services, PageRecordsGoToTheLogUnderTheirPlace) {
  const auto file = home.path() / "log.txt";
  // Records go to a file in the temporary home, where their exact form can be read back.
  log::configure({.file = file, .standard_output = false});
  EXPECT_EQ(invoke("plugin:log|log", {{"level", 3}, {"message", "Locale is en-GB"}, {"location", "main@index.js:3:7"}}),
            R"({"ok":null})");
  // A record under the cap is still answered with ok; it is only missing from the file. A level
  // outside the known range, such as 9, is an error instead.
  EXPECT_EQ(invoke("plugin:log|log", {{"level", 1}, {"message", "below the cap"}}), R"({"ok":null})");
  EXPECT_EQ(invoke("plugin:log|log", {{"level", 9}, {"message", "x"}}), R"({"err":"invalid log level 9"})");
  // Logging is set back to its defaults before the file is read, so that later tests do not write
  // into this test's folder.
  log::configure({});
  const std::string text = tessary::testing::read_file(file);
  EXPECT_NE(text.find("][webview:main@index.js:3:7][INFO] Locale is en-GB\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("below the cap"), std::string::npos);
}

}  // namespace
}  // namespace tessary::platform
