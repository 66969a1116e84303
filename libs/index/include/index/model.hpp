// What the note index keeps per note and what its link questions return.
// Plain values that own their texts; links are kept as written and resolved
// only when asked (see `Index::resolve`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  ByteRange range;
  std::uint8_t level = 1;
  // The form a `#heading` subpath is matched against, worked out from the
  // text when asked.
  std::string anchor() const;
  bool operator==(const Heading&) const = default;
};

// A link as written. Its target and subpath (read them with
// `NoteInfo::target` and `NoteInfo::subpath`) are spans of the note's text
// where the link writes them as they are, `target#subpath`, which most links
// do; else they are kept one after the other in the record's `link_texts`.
// So a link costs no allocation of its own.
struct NoteLink {
  ByteRange range;
  std::uint32_t target_at = 0;
  std::uint32_t target_size = 0;  // may be 0
  std::uint32_t subpath_size = 0;
  LinkKind kind = LinkKind::Wiki;
  bool has_subpath = false;  // after `#`, kept without it
  bool in_text = false;      // the spans are of the note's text
};

// A link's context is read from the note's text when asked: the record
// shares the text (with the search document when both are built by
// `build_note`), so a vault's link contexts cost no copies.
struct NoteInfo {
  std::string path;
  std::string title;  // file name without `.md`
  std::vector<std::string> aliases;
  std::vector<std::string> tags;  // without leading `#`, case kept
  std::vector<Heading> headings;
  std::vector<std::string> block_ids;
  std::vector<NoteLink> links;
  std::string link_texts;  // the targets and subpaths the text does not hold as they are
  std::shared_ptr<const std::string> text;  // the indexed note text

  // Appends a link with its target and subpath.
  void add_link(std::string_view target, std::optional<std::string_view> subpath, LinkKind kind, ByteRange range);
  // The link's target as written; may be empty.
  std::string_view target(const NoteLink& link) const { return spans_of(link).substr(link.target_at, link.target_size); }
  // The link's subpath, after `#` and without it, if it has one.
  std::optional<std::string_view> subpath(const NoteLink& link) const {
    if (!link.has_subpath) return std::nullopt;
    const std::size_t after = link.target_at + link.target_size + (link.in_text ? 1 : 0);  // past the `#`
    return spans_of(link).substr(after, link.subpath_size);
  }
  std::string_view spans_of(const NoteLink& link) const {
    return link.in_text && text ? std::string_view(*text) : std::string_view(link_texts);
  }
  // The link's context line: the trimmed line of the text the link starts
  // on, cut to 240 characters (then followed by an ellipsis); empty without
  // a text.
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
