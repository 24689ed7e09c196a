/*
 * Reads an RSS or Atom document with pugixml into FeedEntry values. The root element picks the
 * format and with it rss_item or atom_entry, which run once per entry. pugixml does not resolve
 * namespaces, so namespace_of looks the declarations up and is_element and first_child match on
 * local name and namespace together. A part missing from an entry leaves its field empty and does
 * not fail the feed.
 */
#include "features/news_feed/feed_parser.h"

#include <pugixml.hpp>

#include <sstream>

#include "features/news_feed/feed_dates.h"

namespace tessary::news_feed {

namespace {

constexpr std::string_view kAtomNamespace = "http://www.w3.org/2005/Atom";
constexpr std::string_view kContentNamespace = "http://purl.org/rss/1.0/modules/content/";

// Both views point into the document's own text, so they hold only while the document lives.
struct QName {
  std::string_view prefix;
  std::string_view local;
};

QName split_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos) return {{}, name};
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The namespace a prefix is bound to at this element ("" for none).
std::string_view namespace_of(const pugi::xml_node& node) {
  const std::string prefix(split_name(node).prefix);
  const std::string attribute = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  for (pugi::xml_node at = node; at; at = at.parent()) {
    // The nearest declaration wins, and its presence is what counts: an empty xmlns on an inner
    // element ends the search and puts that element in no namespace.
    if (const auto declared = at.attribute(attribute.c_str())) return declared.value();
  }
  return {};
}

bool is_element(const pugi::xml_node& node, std::string_view local, std::string_view ns) {
  return node.type() == pugi::node_element && split_name(node).local == local && namespace_of(node) == ns;
}

pugi::xml_node first_child(const pugi::xml_node& parent, std::string_view local, std::string_view ns) {
  for (const auto& child : parent.children()) {
    if (is_element(child, local, ns)) return child;
  }
  return {};
}

// Every piece of character data below the element, in document order.
std::string text_of(const pugi::xml_node& node) {
  std::string text;
  for (const auto& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    } else if (child.type() == pugi::node_element) {
      text += text_of(child);
    }
  }
  return text;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The markup inside an element, for XHTML content.
std::string inner_xml(const pugi::xml_node& node) {
  std::ostringstream out;
  // Raw format adds no indentation or line breaks, which would become part of the content.
  for (const auto& child : node.children()) child.print(out, "", pugi::format_raw);
  return out.str();
}

std::optional<std::string> optional_title(const pugi::xml_node& title) {
  // A missing title stays apart from an empty one, so that a default can replace just the missing
  // one.
  if (!title) return std::nullopt;
  return trimmed(text_of(title));
}

FeedEntry rss_item(const pugi::xml_node& item) {
  FeedEntry entry;
  entry.title = optional_title(first_child(item, "title", ""));
  for (const auto& child : item.children()) {
    if (child.type() != pugi::node_element) continue;
    const QName name = split_name(child);
    // The prefix may be any that is bound to the content namespace. The first such element wins
    // and later ones are passed over.
    if (name.local == "encoded" && !entry.content && namespace_of(child) == kContentNamespace) {
      entry.content = text_of(child);
    } else if (name.prefix.empty() && name.local == "category" && namespace_of(child).empty()) {
      entry.categories.push_back(trimmed(text_of(child)));
    }
  }
  // The RFC 822 parser skips surrounding spaces itself, so the text goes in untrimmed. A date it
  // cannot read leaves published empty and keeps the item.
  if (const auto date = first_child(item, "pubDate", "")) entry.published = parse_rfc822_millis(text_of(date));
  return entry;
}

FeedEntry atom_entry(const pugi::xml_node& node, std::string_view ns) {
  FeedEntry entry;
  entry.title = optional_title(first_child(node, "title", ns));
  // Content given by reference ("src") has no body here.
  if (const auto content = first_child(node, "content", ns); content && !content.attribute("src")) {
    // Inline XHTML consists of real child elements, so it is printed back as markup. With another
    // type, or none, the body is taken as character data.
    entry.content = std::string_view(content.attribute("type").value()) == "xhtml" ? inner_xml(content)
                                                                                    : text_of(content);
  }
  // Trimmed, because the RFC 3339 parser accepts no spaces around the date.
  if (const auto date = first_child(node, "published", ns)) entry.published = parse_rfc3339_millis(trimmed(text_of(date)));
  for (const auto& child : node.children()) {
    if (is_element(child, "category", ns)) entry.categories.emplace_back(child.attribute("term").value());
  }
  return entry;
}

bool has_internal_subset(const pugi::xml_document& document) {
  for (const auto& child : document.children()) {
    // A bracket in the DOCTYPE opens the internal subset; a DOCTYPE that just names an external
    // DTD passes. The node is in the tree only because parse_feed loads with parse_doctype.
    if (child.type() == pugi::node_doctype && std::string_view(child.value()).find('[') != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::vector<FeedEntry>> parse_feed(std::string_view bytes) {
  pugi::xml_document document;
  // pugixml never loads a DTD or expands a declared entity; the internal
  // subset is kept as text only so that a document carrying one is refused.
  const auto parsed = document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed || has_internal_subset(document)) return std::nullopt;
  const pugi::xml_node root = document.document_element();
  const QName root_name = split_name(root);

  std::vector<FeedEntry> entries;
  if (root_name.local == "rss" && namespace_of(root).empty()) {
    const auto channel = first_child(root, "channel", "");
    // A channel without items still counts as a feed and gives an empty list.
    if (!channel) return std::nullopt;
    for (const auto& child : channel.children()) {
      if (is_element(child, "item", "")) entries.push_back(rss_item(child));
    }
    return entries;
  }
  if (root_name.local == "feed" && namespace_of(root) == kAtomNamespace) {
    for (const auto& child : root.children()) {
      if (is_element(child, "entry", kAtomNamespace)) entries.push_back(atom_entry(child, kAtomNamespace));
    }
    return entries;
  }
  // Any other root is refused, among them the RDF root of RSS 1.0.
  return std::nullopt;
}

}  // namespace tessary::news_feed
