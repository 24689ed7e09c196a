/*
 * Checks how JSON text is read, how it is written back and which error refuses bad text. The table
 * tests send each input through from_text and then dump by way of one helper, so a row can expect
 * either the rewritten value or the refusal with its line and column. The other tests cover the
 * nesting limit, the indented layout and strings holding bytes that are not UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_record.h"

namespace tessary::json {
namespace {

// Gives the compact dump on success and the error message on failure, so a single expected string
// can stand for both outcomes.
std::string parsed(std::string_view text) {
  const auto read = from_text<Value>(text);
  return read ? dump(*read) : read.error().message;
}

struct TextCase {
  std::string_view input;
  std::string_view expected;
};

TEST(JsonText, RefusesMalformedTextAtTheReadersPosition) {
  const TextCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[}", "expected value at line 1 column 2"},
      {"{\n  \"a\": [1,\n  }", "expected value at line 3 column 3"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {R"("a\qb")", "invalid escape at line 1 column 4"},
      {R"("\u12x4")", "invalid escape at line 1 column 7"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1]\n\n  ]", "trailing characters at line 3 column 3"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(parsed(c.input), c.expected);
  }
}

TEST(JsonText, LimitsNesting) {
  EXPECT_EQ(parsed(std::string(127, '[') + std::string(127, ']')).size(), 254u);
  // The bracket that would open level 128 is itself refused, hence column 128; 127 levels still
  // pass.
  EXPECT_EQ(parsed(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");

  nlohmann::json deep = nlohmann::json::array();
  // Wrapping an empty array 200 times gives 201 levels.
  for (int i = 0; i < 200; ++i) deep = nlohmann::json::array({deep});
  // The limit also holds for a value built in memory, but with no text behind it the message has
  // no line or column.
  EXPECT_EQ(from_value<Value>(deep).error().message, "recursion limit exceeded");
}

TEST(JsonText, ReadsStringsAndNumbers) {
  const TextCase cases[] = {
      {R"("\ud83d\ude00 \u00e9\n\/\"")", "\"\xF0\x9F\x98\x80 \xC3\xA9\\n/\\\"\""},
      {"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\""},
      {R"("\u0000\u001f\b\f\r\t")", R"("\u0000\u001f\b\f\r\t")"},
      {"[0,-0,1.5,-1,18446744073709551615,18446744073709551616,1e2,1E-2,5e-324,1e-400]",
       "[0,-0.0,1.5,-1,18446744073709551615,1.8446744073709552e19,100.0,0.01,5e-324,0.0]"},
      {R"({"b":1,"a":{"d":[],"c":{}}})", R"({"b":1,"a":{"d":[],"c":{}}})"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(parsed(c.input), c.expected);
  }
}

TEST(JsonText, WritesPrettyTextWithTwoSpaces) {
  const auto value =
      from_text<Value>(R"({"instance":{"magic":"APF_VER_1","data_slots":[{"id":1}],"memory_writes":[]}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(dump(*value, true),
            "{\n"
            "  \"instance\": {\n"
            "    \"magic\": \"APF_VER_1\",\n"
            "    \"data_slots\": [\n"
            "      {\n"
            "        \"id\": 1\n"
            "      }\n"
            "    ],\n"
            "    \"memory_writes\": []\n"
            "  }\n"
            "}");
}

TEST(JsonText, ReplacesBytesThatAreNotUtf8WhenWriting) {
  // Each bad byte becomes U+FFFD, written EF BF BD, including the C3 that ends the string without
  // its second byte. The literal is split because b is a hex digit and would be read as part of
  // the \xff escape.
  EXPECT_EQ(dump(Value(std::string("a\xff" "b\xC3"))), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"");
  EXPECT_EQ(dump(Value(std::string("\x7f\x1b"))), "\"\x7f\\u001b\"");
}

}  // namespace
}  // namespace tessary::json
