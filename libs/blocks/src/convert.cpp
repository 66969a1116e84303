/*
 * Rewrites one block in two halves that meet only in `Parts`: parts() strips the old kind's
 * markers, and render() writes what is left in the target's syntax. Neither half knows the other's
 * kind, so a new source or target needs a change on one side only. turn_into() runs them in order
 * between parsing and splice(), and the first error ends the conversion before any new text is
 * assembled.
 */
#include "blocks/convert.hpp"

#include "blocks/ops.hpp"
#include "blocks/parse.hpp"
#include "text/unicode.hpp"

namespace blocks::convert {

namespace {

const char* const kNotConvertible = "block type cannot be converted";

// The lines of a block's text, each without its LF or CRLF.
std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t lf = s.find('\n', pos);
    std::string_view line = s.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return out;
}

// `Parts` owns copies of the words, so it does not depend on `text` afterwards. Each overload of
// `Cut` returns whether its kind converts; a kind added to the variant without an overload fails
// to compile.
std::expected<Parts, Error> parts(std::string_view text, const Block& b) {
  const std::string_view body = text.substr(b.range.start, b.range.end - b.range.start);
  Parts p;
  struct Cut {
    std::string_view text, body;
    const Block& b;
    Parts& p;
    bool operator()(const kind::Paragraph&) const {
      for (auto line : split_lines(body)) p.lines.emplace_back(text::trim(line));
      return true;
    }
    bool operator()(const kind::Heading&) const {
      p.lines.emplace_back(text::trim(text.substr(b.text_range.start, b.text_range.end - b.text_range.start)));
      return true;
    }
    // Only one level goes: ">> a" becomes "> a", so an inner quote survives as text.
    bool operator()(const kind::Quote&) const {
      for (auto line : split_lines(body)) p.lines.emplace_back(unquote(line));
      return true;
    }
    bool operator()(const kind::Callout&) const {
      const auto lines = split_lines(body);
      const std::string_view header = unquote(lines.front());
      // The callout's kind is dropped and its title kept as a plain line. For "[!note]- Plan" the
      // rest after the bracket is "- Plan", the fold sign goes, and "Plan" remains. A callout with
      // neither title nor body leaves no lines at all.
      if (const std::size_t close = header.find(']'); close != std::string_view::npos) {
        std::string_view rest = header.substr(close + 1);
        while (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
        if (const std::string_view title = text::trim(rest); !title.empty()) p.lines.emplace_back(title);
      }
      for (std::size_t i = 1; i < lines.size(); ++i) p.lines.emplace_back(unquote(lines[i]));
      return true;
    }
    bool item(bool checked) const {
      const std::size_t lf = body.find('\n');
      std::string_view first = body.substr(0, lf);
      const std::string_view rest = lf == std::string_view::npos ? std::string_view() : body.substr(lf + 1);
      std::size_t indent = 0;
      while (indent < first.size() && (first[indent] == ' ' || first[indent] == '\t')) ++indent;
      p.indent = std::string(first.substr(0, indent));
      // The offset is relative to the block. It is capped at the first line's length because
      // substr() throws when it starts past the end.
      const std::size_t from = std::min(b.text_range.start - b.range.start, first.size());
      p.lines.emplace_back(text::trim(first.substr(from)));
      // Later lines stay raw, so nested items keep their indentation. "- a\n  - b" gives the line
      // "a" and the tail "\n  - b".
      if (!rest.empty()) p.tail = "\n" + std::string(rest);
      p.from_item = true;
      p.checked = checked;
      return true;
    }
    bool operator()(const kind::TaskItem& t) const { return item(t.checked); }
    bool operator()(const kind::ListItem&) const { return item(false); }
    bool operator()(const kind::Table&) const { return false; }
    bool operator()(const kind::CodeFence&) const { return false; }
    bool operator()(const kind::Divider&) const { return false; }
    bool operator()(const kind::Frontmatter&) const { return false; }
    bool operator()(const kind::Embed&) const { return false; }
  };
  if (!std::visit(Cut{text, body, b, p}, b.kind)) return std::unexpected(Error::refused(kNotConvertible));
  return p;
}

std::string joined(const std::vector<std::string>& lines, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(lines[i]);
  }
  return out;
}

std::string quoted_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    // Trimming the end turns an empty line into a bare ">", which keeps the quote connected
    // without a trailing space.
    std::string line = "> " + lines[i];
    out.append(text::trim_end(line));
  }
  return out;
}

std::expected<std::string, Error> render(const Parts& p, const Target& target) {
  struct Write {
    const Parts& p;
    std::expected<std::string, Error> operator()(const target::Paragraph&) const { return joined(p.lines, "\n"); }
    std::expected<std::string, Error> operator()(const target::Heading& h) const {
      if (h.level < 1 || h.level > 6) return std::unexpected(Error::refused("heading level must be 1 to 6"));
      // A heading is a single line, so several lines are joined by spaces: "a" and "b" at level 2
      // give "## a b".
      return std::string(h.level, '#') + " " + joined(p.lines, " ");
    }
    std::expected<std::string, Error> operator()(const target::Quote&) const { return quoted_lines(p.lines); }
    std::expected<std::string, Error> operator()(const target::Task&) const {
      // `checked` is set only by a checked task, so other kinds start unchecked.
      return p.indent + (p.checked ? "- [x] " : "- [ ] ") + joined(p.lines, " ") + p.tail;
    }
    std::expected<std::string, Error> operator()(const target::Bullet&) const {
      return p.indent + "- " + joined(p.lines, " ") + p.tail;
    }
    std::expected<std::string, Error> operator()(const target::Numbered&) const {
      return p.indent + "1. " + joined(p.lines, " ") + p.tail;
    }
    std::expected<std::string, Error> operator()(const target::Callout& c) const {
      std::string out = "> [!" + c.kind + "]";
      if (!p.lines.empty()) out += "\n" + quoted_lines(p.lines);
      return out;
    }
  };
  auto out = std::visit(Write{p}, target);
  // A refused heading level has no string to append the tail to, so it must leave here.
  if (!out) return out;
  const bool item_form = std::holds_alternative<target::Task>(target) || std::holds_alternative<target::Bullet>(target) ||
                         std::holds_alternative<target::Numbered>(target);
  // The item forms have already written the tail, and adding it again would double the nested
  // lines. For the other targets it follows unmarked: "- a\n  - b" as a level 1 heading is "# a\n
  // - b".
  if (!item_form) out->append(p.tail);
  return out;
}

}  // namespace

// Each step is optional, so a quote's continuation line without ">" only loses its leading
// whitespace. Of several spaces after ">" one is removed and the rest stay as content.
std::string_view unquote(std::string_view line) {
  line = text::trim_start(line);
  if (line.starts_with('>')) line.remove_prefix(1);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line;
}

std::expected<Edited, Error> turn_into(std::string_view text, std::size_t index, const Target& target) {
  const auto all = parse::parse_blocks(text);
  if (index >= all.size()) return std::unexpected(Error::no_block(index));
  const Block& b = all[index];
  auto p = parts(text, b);
  if (!p) return std::unexpected(p.error());
  auto written = render(*p, target);
  if (!written) return std::unexpected(written.error());
  // Taken before the string is moved from, when its size is still known. Text before the block is
  // unchanged, so the old start holds in the new text: start 10 with 7 bytes written puts the
  // caret at 17.
  const std::size_t caret = b.range.start + written->size();
  return splice(text, b.range.start, b.range.end, std::move(*written), caret);
}

}  // namespace blocks::convert
