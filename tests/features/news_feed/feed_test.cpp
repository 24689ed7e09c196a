/*
 * Feeds literal text to the two date readers and to parse_feed, and compares the results with
 * fixed values. The date readers give milliseconds since 1970 in an optional; parse_feed gives an
 * optional list of entries whose title, content and time are optional too. A document that is not
 * a feed is thus kept apart from a feed without items: the first is std::nullopt, the second an
 * empty list. An unreadable date costs an entry its time, not its place in the list. The tests
 * share no state.
 */
#include <gtest/gtest.h>

#include "features/news_feed/feed_dates.h"
#include "features/news_feed/feed_parser.h"

namespace tessary::news_feed {
namespace {

TEST(FeedDatesTest, ReadsRfc822Dates) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  };
  // The rows with 1033563600000 all mean 13:00 UTC: 15:00 at +0200 is two hours ahead of it, 08:00
  // EST five hours behind. They also show that the weekday, the seconds, letter case and a
  // four-digit year are not required. 29 February passes for 2020 but not for 2019, and neither a
  // two-digit offset nor text after the zone is accepted.
  const std::vector<Case> cases = {
      {"Thu, 01 Jan 1970 00:00:01 GMT", 1000},
      {"Wed, 02 Oct 2002 13:00:00 GMT", 1033563600000},
      {"Wed, 02 Oct 2002 15:00:00 +0200", 1033563600000},
      {"Wed, 02 Oct 2002 08:00:00 EST", 1033563600000},
      {"2 Oct 2002 13:00 Z", 1033563600000},
      {"  wed,  2 oct 02 13:00:00 ut ", 1033563600000},
      {"Sat, 29 Feb 2020 23:59:59 -0000", 1583020799000},
      {"Fri, 29 Feb 2019 00:00:00 GMT", std::nullopt},
      {"Wed, 02 Foo 2002 13:00:00 GMT", std::nullopt},
      {"Wed, 02 Oct 2002 25:00:00 GMT", std::nullopt},
      {"Wed, 02 Oct 2002 13:00:00 +02", std::nullopt},
      {"Wed, 02 Oct 2002 13:00:00 GMT extra", std::nullopt},
      {"2002-10-02T13:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc822_millis(c.text), c.millis) << c.text;
}

TEST(FeedDatesTest, ReadsRfc3339DatesCuttingFractionsAtTheMillisecond) {
  struct Case {
    const char* text;
    std::optional<int64_t> millis;
  };
  // Digits past the third are dropped, so .23456789 adds 234 ms. The fraction counts forward from
  // its second before 1970 as well: 23:59:59.5 is -1000 + 500 = -500. A time without a zone is
  // refused, and so is a decimal point without digits.
  const std::vector<Case> cases = {
      {"1970-01-01T00:00:01.5Z", 1500},
      {"1970-01-01T00:00:01.23456789Z", 1234},
      {"1969-12-31T23:59:59.5Z", -500},
      {"2002-10-02T10:00:00-03:00", 1033563600000},
      {"2002-10-02t13:00:00z", 1033563600000},
      {"2002-10-02 15:30:00+02:30", 1033563600000},
      {"2002-10-02T13:00:00", std::nullopt},
      {"2002-13-02T13:00:00Z", std::nullopt},
      {"2002-10-02T13:00:00.Z", std::nullopt},
      {"Wed, 02 Oct 2002 13:00:00 GMT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_rfc3339_millis(c.text), c.millis) << c.text;
}

TEST(FeedParserTest, ReadsRssItemsWithTheirEncodedContent) {
  // The prefix c is bound to the content namespace here and x to another one, so the body must be
  // found by namespace address and not by the usual prefix.
  const auto entries = parse_feed(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:c="http://purl.org/rss/1.0/modules/content/" xmlns:x="urn:other">
  <channel>
    <title>Channel</title>
    <item>
      <title> First &amp; best </title>
      <description>Summary only</description>
      <c:encoded><![CDATA[<p>Full <b>body</b></p>]]></c:encoded>
      <x:encoded>not content</x:encoded>
      <pubDate>Thu, 01 Jan 1970 00:00:02 GMT</pubDate>
      <category>cores</category><category domain="d">news</category><category> firmware </category>
    </item>
    <item>
      <description>No title, no content, no date</description>
    </item>
    <item><title>Bad date</title><pubDate>yesterday</pubDate></item>
  </channel>
</rss>)");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  const auto& first = (*entries)[0];
  EXPECT_EQ(first.title, "First & best");
  EXPECT_EQ(first.content, "<p>Full <b>body</b></p>");
  EXPECT_EQ(first.published, 2000);
  EXPECT_EQ(first.categories, (std::vector<std::string>{"cores", "news", "firmware"}));
  const auto& second = (*entries)[1];
  EXPECT_EQ(second.title, std::nullopt);
  // A description does not stand in for missing content.
  EXPECT_EQ(second.content, std::nullopt);
  EXPECT_EQ(second.published, std::nullopt);
  EXPECT_EQ((*entries)[2].published, std::nullopt);
}

TEST(FeedParserTest, ReadsAtomEntries) {
  // The first entry's content is escaped markup that has to be unescaped once, while the second
  // holds real child elements that have to be written back out as text.
  const auto entries = parse_feed(R"(<feed xmlns="http://www.w3.org/2005/Atom">
  <title>Feed</title>
  <entry>
    <title type="html">Launch</title>
    <summary>Not used</summary>
    <content type="html">&lt;p&gt;Hello&lt;/p&gt;</content>
    <published>1970-01-01T00:00:01.5Z</published>
    <category term="a" label="A"/><category term="b" scheme="s"/><category term="c"/>
  </entry>
  <entry>
    <title>XHTML</title>
    <content type="xhtml"><div xmlns="http://www.w3.org/1999/xhtml"><p>Hi</p></div></content>
    <updated>2002-10-02T10:00:00Z</updated>
  </entry>
  <entry><content src="https://elsewhere/"/></entry>
</feed>)");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].title, "Launch");
  EXPECT_EQ((*entries)[0].content, "<p>Hello</p>");
  EXPECT_EQ((*entries)[0].published, 1500);
  EXPECT_EQ((*entries)[0].categories, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ((*entries)[1].content, R"(<div xmlns="http://www.w3.org/1999/xhtml"><p>Hi</p></div>)");
  // An updated time is not used in place of a missing published one.
  EXPECT_EQ((*entries)[1].published, std::nullopt);
  EXPECT_EQ((*entries)[2].title, std::nullopt);
  EXPECT_EQ((*entries)[2].content, std::nullopt);
}

TEST(FeedParserTest, RefusesDocumentsThatAreNotFeeds) {
  // The rss text lacks a channel and the feed text lacks the Atom namespace, so the root element's
  // name alone is not enough.
  for (const char* text : {"", "not xml", "<html><body>Not found</body></html>", "<rss><item/></rss>",
                           "<feed><entry/></feed>", "<rss><channel><item>", R"({"items":[]})"}) {
    EXPECT_EQ(parse_feed(text), std::nullopt) << text;
  }
  const auto empty = parse_feed("<rss version=\"2.0\"><channel/></rss>");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(FeedParserTest, RefusesAnEntityBombWithoutExpandingIt) {
  // Each level names the one below ten times, so lol9 would grow to 10^9 copies of "lol", about 3
  // GB of text.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) bomb += "&lol" + std::to_string(i - 1) + ";";
    bomb += "\">\n";
  }
  bomb += "]>\n<rss version=\"2.0\"><channel><item><title>&lol9;</title></item></channel></rss>";
  EXPECT_EQ(parse_feed(bomb), std::nullopt);

  // An entity that is not declared stays as it was written.
  const auto entries = parse_feed("<rss><channel><item><title>a &lol; b</title></item></channel></rss>");
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ((*entries)[0].title, "a &lol; b");
}

}  // namespace
}  // namespace tessary::news_feed
