/*
 * Prints parsed note items in a `Name { field: value }` form, replaces a byte range of the note's
 * text, and gathers the note's tags. An item is printed by visiting the variant it holds, with
 * quoted strings. Replacement checks the range first and returns a new string, leaving the
 * document as it was. Tags come from the frontmatter entries first and the body items after,
 * through one filter that drops repeats.
 */
#include "markdown/document.hpp"

#include "text/unicode.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace markdown {
namespace {

// An absent value prints as None and an empty one as Some(...), so the two can be told apart in
// the output.
std::string opt(const std::optional<std::string>& v) {
  return v ? "Some(" + text::quoted(*v) + ")" : std::string("None");
}
std::string_view boolean(bool b) { return b ? "true" : "false"; }

// std::visit needs an overload here for each alternative of the variant, so adding an item kind
// means adding one. In the format strings `{{` and `}}` print one brace each.
struct Debug {
  std::string operator()(const ItemKind::Heading& h) const {
    return fmt::format("Heading {{ level: {}, text: {}, id: {} }}", h.level, text::quoted(h.text), text::quoted(h.id));
  }
  std::string operator()(const ItemKind::WikiLink& w) const {
    return fmt::format("WikiLink {{ target: {}, subpath: {}, alias: {} }}", text::quoted(w.target), opt(w.subpath),
                       opt(w.alias));
  }
  std::string operator()(const ItemKind::Embed& e) const {
    return fmt::format("Embed {{ target: {}, subpath: {}, size: {} }}", text::quoted(e.target), opt(e.subpath),
                       opt(e.size));
  }
  std::string operator()(const ItemKind::Link& l) const {
    return fmt::format("Link {{ text: {}, dest: {}, internal: {} }}", text::quoted(l.text), text::quoted(l.dest),
                       boolean(l.internal));
  }
  std::string operator()(const ItemKind::Tag& t) const { return fmt::format("Tag {{ name: {} }}", text::quoted(t.name)); }
  std::string operator()(const ItemKind::BlockId& b) const {
    return fmt::format("BlockId {{ id: {} }}", text::quoted(b.id));
  }
  std::string operator()(const ItemKind::Highlight&) const { return "Highlight"; }
  std::string operator()(const ItemKind::Comment&) const { return "Comment"; }
  std::string operator()(const ItemKind::Math& m) const { return fmt::format("Math {{ display: {} }}", boolean(m.display)); }
  std::string operator()(const ItemKind::TaskItem& t) const {
    return fmt::format("TaskItem {{ checked: {} }}", boolean(t.checked));
  }
  std::string operator()(const ItemKind::Callout& c) const {
    return fmt::format("Callout {{ kind: {}, title: {}, fold: {} }}", c.kind.display(), text::quoted(c.title),
                       scanning::callouts::fold_name(c.fold));
  }
  std::string operator()(const ItemKind::Footnote& f) const {
    return fmt::format("Footnote {{ label: {} }}", text::quoted(f.label));
  }
  std::string operator()(const ItemKind::FootnoteDef& f) const {
    return fmt::format("FootnoteDef {{ label: {} }}", text::quoted(f.label));
  }
  std::string operator()(const ItemKind::InlineFootnote&) const { return "InlineFootnote"; }
};

}  // namespace

std::string ItemKind::debug() const { return std::visit(Debug{}, value); }

std::expected<std::string, error::Error> Document::replace_range(std::size_t start, std::size_t end,
                                                                 std::string_view replacement) const {
  const std::size_t n = text.size();
  // This test comes first because the boundary checks and the size sum below rely on start <= end
  // <= n. An empty range is valid and inserts: 4..4 puts the replacement before byte 4, and n..n
  // appends it.
  if (end < start || end > n) return std::unexpected(error::Error::bad_range(start, end, n));
  // An offset inside a multi-byte character is refused, since cutting there would leave broken
  // UTF-8 on both sides of the replacement.
  if (!text::is_char_boundary(text, start)) return std::unexpected(error::Error::not_char_boundary(start));
  if (!text::is_char_boundary(text, end)) return std::unexpected(error::Error::not_char_boundary(end));
  std::string out;
  out.reserve(n - (end - start) + replacement.size());
  out.append(text, 0, start);
  out.append(replacement);
  out.append(text, end, std::string::npos);
  return out;
}

// Tags keep the order of their first appearance and are compared byte for byte, so `Daily` and
// `daily` both stay.
std::vector<std::string> Document::all_tags() const {
  std::vector<std::string> out;
  // A note has a few tags, checked against those taken; past `FEW` they
  // are all in `seen` as well, which checks the rest.
  constexpr std::size_t FEW = 16;
  std::unordered_set<std::string> seen;
  auto take = [&](std::string_view t) {
    if (out.size() < FEW) {
      for (const std::string& o : out)
        if (o == t) return;
      out.emplace_back(t);
      // Runs once, when the 16th tag goes in. `out` never shrinks, so later calls take the other
      // branch and need `seen` to know these first 16.
      if (out.size() == FEW) seen.insert(out.begin(), out.end());
    } else if (seen.emplace(t).second) {
      out.emplace_back(t);
    }
  };
  using frontmatter::yaml::Value;
  // Values that are neither text nor a list add nothing: `tags: 2024` reads as a number and is
  // passed over.
  auto from_entry = [&](std::string_view key) {
    if (!frontmatter) return;
    const Value* v = frontmatter->get(key);
    if (v == nullptr) return;
    if (const auto* t = v->get_if<Value::Text>()) {
      // `tags: daily, bujo` names two tags: no tag can hold a comma.
      std::string_view rest = t->text;
      for (;;) {
        const auto comma = rest.find(',');
        // With "daily, bujo" the comma is at 5, which gives "daily" and then, trimmed, "bujo".
        // Without a comma substr takes the whole rest.
        const std::string_view piece = text::trim(rest.substr(0, comma));
        if (!piece.empty()) take(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    } else if (const auto* l = v->get_if<Value::List>()) {
      for (const Value& item : l->items) {
        // List items are taken whole, with no split at commas.
        if (const auto* it = item.get_if<Value::Text>()) take(it->text);
      }
    }
  };
  from_entry("tags");
  from_entry("tag");
  for (const Item& item : items) {
    if (const auto* t = item.kind.get_if<ItemKind::Tag>()) take(t->name);
  }
  return out;
}

}  // namespace markdown
