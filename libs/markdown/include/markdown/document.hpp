// A parsed note: an owned copy of its text, the optional frontmatter block
// and the recognised items, each with a kind and a half-open byte range.
//
// Items are sorted by (start, end), ties in the order the parser produced
// them; every range lies inside the text on character boundaries of valid
// UTF-8. Items own their texts. A document never changes after parsing: an
// edit makes new text, which is parsed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown/error.hpp"
#include "markdown/frontmatter.hpp"
#include "markdown/scanning/callouts.hpp"

namespace markdown {

// The payloads of the item kinds, in the order of ItemKind::Type.
namespace item_kinds {
struct Heading {
  std::uint8_t level = 1;  // 1 to 6
  std::string text;        // the heading's anchor text
  std::string id;          // equal to text
  bool operator==(const Heading&) const = default;
};
struct WikiLink {
  std::string target;
  std::optional<std::string> subpath;
  std::optional<std::string> alias;
  bool operator==(const WikiLink&) const = default;
};
struct Embed {
  std::string target;
  std::optional<std::string> subpath;
  std::optional<std::string> size;
  bool operator==(const Embed&) const = default;
};
// An inline link, or a reference link (its range then ends at `]`) whose
// destination is its definition's.
struct Link {
  std::string text;  // the visible text
  std::string dest;  // percent-decoded destination
  bool internal = false;
  bool operator==(const Link&) const = default;
};
struct Tag {
  std::string name;  // without the hash sign
  bool operator==(const Tag&) const = default;
};
struct BlockId {
  std::string id;  // without the caret
  bool operator==(const BlockId&) const = default;
};
struct Highlight {
  bool operator==(const Highlight&) const = default;
};
struct Comment {
  bool operator==(const Comment&) const = default;
};
struct Math {
  bool display = false;
  bool operator==(const Math&) const = default;
};
struct TaskItem {
  bool checked = false;
  bool operator==(const TaskItem&) const = default;
};
struct Callout {
  scanning::callouts::CalloutKind kind;
  std::string title;
  scanning::callouts::Fold fold = scanning::callouts::Fold::None;
  bool operator==(const Callout&) const = default;
};
struct Footnote {
  std::string label;
  bool operator==(const Footnote&) const = default;
};
struct FootnoteDef {
  std::string label;
  bool operator==(const FootnoteDef&) const = default;
};
struct InlineFootnote {
  bool operator==(const InlineFootnote&) const = default;
};

}  // namespace item_kinds

struct ItemKind {
  using Heading = item_kinds::Heading;
  using WikiLink = item_kinds::WikiLink;
  using Embed = item_kinds::Embed;
  using Link = item_kinds::Link;
  using Tag = item_kinds::Tag;
  using BlockId = item_kinds::BlockId;
  using Highlight = item_kinds::Highlight;
  using Comment = item_kinds::Comment;
  using Math = item_kinds::Math;
  using TaskItem = item_kinds::TaskItem;
  using Callout = item_kinds::Callout;
  using Footnote = item_kinds::Footnote;
  using FootnoteDef = item_kinds::FootnoteDef;
  using InlineFootnote = item_kinds::InlineFootnote;

  enum class Type : std::uint8_t {
    Heading, WikiLink, Embed, Link, Tag, BlockId, Highlight, Comment, Math, TaskItem, Callout, Footnote,
    FootnoteDef, InlineFootnote
  };

  std::variant<Heading, WikiLink, Embed, Link, Tag, BlockId, Highlight, Comment, Math, TaskItem, Callout, Footnote,
               FootnoteDef, InlineFootnote>
      value;

  Type type() const { return static_cast<Type>(value.index()); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  // The diagnostic text: `Highlight`, or `WikiLink { target: "a", subpath:
  // None, alias: Some("b") }` with texts in the quoted form.
  std::string debug() const;

  bool operator==(const ItemKind&) const = default;
};

struct Item {
  ItemKind kind;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Item&) const = default;
};

// A link reference definition (`[label]: dest "title"`). It is not a link
// of its own: reference links carry its destination. Kept so that the
// destination can be rewritten where it is written.
struct LinkDefinition {
  std::size_t start = 0;  // the destination as written, without `<` and `>`
  std::size_t end = 0;
  std::string dest;       // percent-decoded, like a link's
  bool internal = false;
  bool operator==(const LinkDefinition&) const = default;
};

struct Document {
  std::string text;
  std::vector<Item> items;
  std::vector<LinkDefinition> definitions;  // in text order, outside the frontmatter
  std::optional<frontmatter::yaml::Frontmatter> frontmatter;

  // The text with bytes [start, end) replaced; BadRange when end < start or
  // end > size, NotCharBoundary (start checked first) off a character.
  std::expected<std::string, error::Error> replace_range(std::size_t start, std::size_t end,
                                                         std::string_view replacement) const;

  // The note's tags in first-seen order without exact duplicates: the
  // frontmatter `tags` entry, then `tag`, then every Tag item.
  std::vector<std::string> all_tags() const;
};

// Parses a note: a CommonMark pass, then the comment, footnote, line and
// math scanners over the raw text. Never fails; linear in the text apart
// from the bounded math attempts.
Document parse(std::string_view text);
// The same, keeping the given text as the document's own (no copy).
Document parse_owned(std::string text);

}  // namespace markdown
