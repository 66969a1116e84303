// What the note index keeps per note and what its link questions return.
// Plain values that own their texts; links are kept as written and resolved
// only when asked (see `Index::resolve`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt::index::model {

enum class LinkKind : std::uint8_t { Wiki, Embed, Markdown };

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

struct Heading {
  std::string text;
  std::string anchor;  // the form a `#heading` subpath is matched against
  ByteRange range;
  std::uint8_t level = 1;
  bool operator==(const Heading&) const = default;
};

// Where a link's context line lies in the note's text: the trimmed line the
// link starts on, cut to 240 characters (then followed by an ellipsis).
struct ContextSpan {
  std::uint32_t start = 0;
  std::uint32_t size = 0;
  bool cut = false;
  bool operator==(const ContextSpan&) const = default;
};

struct NoteLink {
  std::string target;                  // as written; may be empty
  std::optional<std::string> subpath;  // after `#`, without it
  ContextSpan context;                 // read it with `NoteInfo::context`
  LinkKind kind = LinkKind::Wiki;
  ByteRange range;
  bool operator==(const NoteLink&) const = default;
};

// Contexts are kept as spans of the note's text, which the record shares
// (with the search document when both are built by `build_note`), so a
// vault's link contexts cost no copies.
struct NoteInfo {
  std::string path;
  std::string title;  // file name without `.md`
  std::vector<std::string> aliases;
  std::vector<std::string> tags;  // without leading `#`, case kept
  std::vector<Heading> headings;
  std::vector<std::string> block_ids;
  std::vector<NoteLink> links;
  std::shared_ptr<const std::string> text;  // the indexed note text

  // The link's context line.
  std::string context(const NoteLink& link) const;

  // Records compare by content; the shared text only through the contexts.
  bool operator==(const NoteInfo& o) const;
};

struct Resolution {
  std::optional<std::string> path;  // the note or attachment the link names
  bool subpath_ok = false;
  bool operator==(const Resolution&) const = default;
};

struct ResolvedLink {
  std::string target;
  std::string context;
  LinkKind kind = LinkKind::Wiki;
  Resolution resolution;
  bool operator==(const ResolvedLink&) const = default;
};

struct LinkRef {
  std::string source;
  std::string context;
  ByteRange range;
  bool operator==(const LinkRef&) const = default;
};

struct UnresolvedLink {
  std::string source;
  std::string target;
  std::string context;
  bool operator==(const UnresolvedLink&) const = default;
};

}  // namespace vt::index::model
