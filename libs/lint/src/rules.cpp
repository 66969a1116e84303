/*
 * Runs the lint rules over a scanned note and collects issues in a `Sink`. `run` calls one pass
 * per group of related rules, so rules that look at the same lines share a walk, and skips a group
 * whose rules are all off. Passes report byte ranges through `Sink::add`, which drops issues once
 * the sink is full and otherwise fills in severity, line number and a hash for the issue's key.
 * Passes check for a full sink as they go, so that no more of the note is read than needed.
 */
#include "lint/rules.hpp"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "chars.hpp"
#include "lint/words.hpp"
#include "prose.hpp"
#include "rule_steps.hpp"
#include "text/unicode.hpp"

namespace lint::rules {

using model::Fix;
using model::Severity;
using scan::Line;
using scan::LineKind;

namespace {

constexpr std::size_t kHashedTextLimit = 20000;
constexpr std::size_t kHeadingKeyLimit = 256;

// `Sink::add` looks up default severities here by id, so an id used by a pass must match a row
// exactly; one without a row falls back to Info. The count is also part of the return type of
// `catalogue`.
constexpr std::array<RuleInfo, 12> kCatalogue = {{
    {"heading-increment", "Heading levels increase by one", Severity::Warning, true},
    {"list-marker", "Consistent list markers", Severity::Info, true},
    {"double-space", "No double spaces", Severity::Info, true},
    {"trailing-space", "No trailing spaces", Severity::Info, true},
    {"blank-around-headings", "Blank lines around headings", Severity::Info, true},
    {"blank-around-fences", "Blank lines around code fences", Severity::Info, true},
    {"blank-around-lists", "Blank lines around lists", Severity::Info, true},
    {"frontmatter-unclosed", "Frontmatter is closed", Severity::Error, true},
    {"frontmatter-duplicate-key", "No duplicate frontmatter keys", Severity::Error, false},
    {"duplicate-heading", "Unique headings", Severity::Warning, false},
    {"unresolved-link", "Links point to existing notes", Severity::Warning, false},
    {"spelling", "Spelling", Severity::Info, false},
}};

std::string_view hashed_text(std::string_view text, std::size_t start, std::size_t end) {
  // A range that is out of bounds or splits a character hashes as empty text instead of failing,
  // leaving the line's text to tell issues apart.
  if (start > end || end > text.size() || !text::is_char_boundary(text, start) || !text::is_char_boundary(text, end)) {
    return {};
  }
  return chars::cut(text.substr(start, end - start), kHashedTextLimit);
}

// 64-bit FNV-1a over both texts. The zero byte after each marks where it ends, so ("ab", "c") and
// ("a", "bc") feed different bytes. Issue keys are built on this value, so changing the steps
// changes the keys.
std::uint64_t fnv1a(std::string_view a, std::string_view b) {
  constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  constexpr std::uint64_t kPrime = 0x100000001b3ull;
  std::uint64_t h = kOffsetBasis;
  auto eat = [&h](unsigned char c) {
    h ^= c;
    h *= kPrime;
  };
  for (char c : a) eat(static_cast<unsigned char>(c));
  eat(0);
  for (char c : b) eat(static_cast<unsigned char>(c));
  eat(0);
  return h;
}

// The gap between `end` and `next` is the line break itself: 2 bytes mean CRLF. A last line
// without a break has a gap of 0 and gets "\n".
std::string_view line_ending(const Line& l) { return l.next - l.end == 2 ? "\r\n" : "\n"; }

// Goes through `safe_fix`, so every fix built here is one that `fix::apply_all_safe` will
// consider.
Fix edit_fix(std::string label, std::size_t start, std::size_t end, std::string text) {
  return lines::safe_fix(std::move(label), model::Edit{std::move(text), {start, end}});
}

// Heading levels and duplicate headings, in one pass over the headings.
void headings(Sink& sink) {
  const auto& rules = sink.context().rules;
  const bool increment = rules.is_on("heading-increment");
  const bool duplicates = rules.is_on("duplicate-heading");
  const scan::Doc& doc = sink.doc();
  // Empty until the first heading, which may therefore have any level.
  std::optional<std::size_t> previous;
  // Headings by level and lower-cased text, with the line of the first.
  words::WordTable seen;
  std::vector<std::size_t> first_line;
  std::string key;
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    const Line& l = doc.lines[i];
    if (l.kind != LineKind::Heading) continue;
    const std::size_t level = l.detail;
    const std::size_t pos = l.start + l.indent;
    if (increment) {
      if (previous && level > *previous + 1) {
        const std::string run(*previous + 1, '#');
        sink.add("heading-increment", pos, pos + level, fmt::format("Heading jumps from h{} to h{}", *previous, level),
                 edit_fix(fmt::format("Make it {}", run), pos, pos + level, run), {});
        // Carries on as if the fix had been applied. After h1, an h4 is to become h2, and a second
        // h4 is then measured against 2 and is to become h3, so applying all the fixes together
        // leaves no jump.
        previous = *previous + 1;
      } else {
        previous = level;
      }
    }
    if (duplicates) {
      std::string_view t = text::trim_start(doc.content(l));
      while (!t.empty() && t.front() == '#') t.remove_prefix(1);
      t = text::trim(t);
      while (!t.empty() && t.back() == '#') t.remove_suffix(1);
      t = text::trim(t);
      // Headings that agree up to this cut count as duplicates, and the message shows the cut
      // text.
      t = chars::cut(chars::cut(t, kHashedTextLimit), kHeadingKeyLimit);
      if (t.empty()) continue;
      // The level leads the key, so "# Plan" and "## Plan" are not duplicates, while "## Plan" and
      // "## plan ##" are.
      key.assign(1, static_cast<char>(level));
      chars::append_lower(key, t);
      const auto [id, fresh] = seen.intern(key);
      if (fresh) {
        // Pushed only for a new key, in step with the table's ids, so that `first_line[id]` is the
        // line where that key was first seen.
        first_line.push_back(i + 1);
      } else {
        sink.add("duplicate-heading", pos, l.end,
                 fmt::format("Duplicate heading \"{}\" (first on line {})", t, first_line[id]), std::nullopt, {});
      }
    }
    if (sink.full()) return;
  }
}

void list_markers(Sink& sink) {
  const scan::Doc& doc = sink.doc();
  char expected = 0;
  // A style marker that is none of the three is ignored. The first bullet of the note then sets
  // the marker for all its lists, not just its own.
  if (auto m = sink.context().style.list_marker; m && (*m == '-' || *m == '*' || *m == '+')) expected = *m;
  for (const Line& l : doc.lines) {
    if (l.kind != LineKind::BulletItem) continue;
    const char marker = static_cast<char>(l.detail);
    if (expected == 0) expected = marker;
    if (marker == expected) continue;
    const std::size_t pos = l.start + l.indent;
    sink.add("list-marker", pos, pos + 1, fmt::format("List marker {} differs from {}", marker, expected),
             edit_fix(fmt::format("Use {}", expected), pos, pos + 1, std::string(1, expected)), {});
    if (sink.full()) return;
  }
}

// `spans` and `scratch` are kept from line to line.
void double_spaces(Sink& sink, const Line& l, std::string_view trimmed, prose::Spans& spans,
                   prose::CodeSpanScratch& scratch) {
  // Table rows are left alone, as their cells are often padded with spaces.
  if (trimmed.empty() || trimmed[0] == '|') return;
  const std::string_view cut = chars::cut(trimmed, kHashedTextLimit);
  // Content starts at the indent, so each double space found from there or
  // from the end of a run of spaces starts a run. Code spans matter only
  // to a line that has one.
  bool spans_found = false;
  std::size_t span = 0;
  for (std::size_t i = cut.find("  ", std::min(l.indent, cut.size())); i != std::string_view::npos;
       i = cut.find("  ", i)) {
    std::size_t e = i;
    while (e < cut.size() && cut[e] == ' ') ++e;
    // Found at the first double space and kept for the rest of the line. Spans and runs of spaces
    // both come in order, so `span` only moves forward.
    if (!spans_found) {
      spans.clear();
      prose::append_code_spans(cut, spans, scratch);
      spans_found = true;
    }
    while (span < spans.size() && spans[span].second <= i) ++span;
    // The skipped spans end at or before `i`, so this one overlaps the run exactly when it starts
    // before the run's end.
    const bool in_code = span < spans.size() && spans[span].first < e;
    // `trimmed` has no spaces at its end, so a run reaches the end only where the cut fell. Its
    // real end is then unknown and it is not reported.
    if (!in_code && e < cut.size()) {
      sink.add("double-space", l.start + i, l.start + e, "Double space",
               edit_fix("Use a single space", l.start + i, l.start + e, " "), {});
      if (sink.full()) return;
    }
    i = e;
  }
}

void spaces(Sink& sink) {
  const auto& rules = sink.context().rules;
  const bool trailing = rules.is_on("trailing-space");
  const bool doubled = rules.is_on("double-space");
  const scan::Doc& doc = sink.doc();
  prose::Spans spans;
  prose::CodeSpanScratch scratch;
  for (const Line& l : doc.lines) {
    // Spaces can carry meaning in code and frontmatter, so neither rule touches those lines.
    if (l.kind == LineKind::FrontmatterLine || l.kind == LineKind::FrontmatterDelimiter || l.kind == LineKind::Code) {
      continue;
    }
    const std::string_view content = doc.content(l);
    const std::string_view trimmed = text::trim_end(content);
    if (trailing && trimmed.size() < content.size()) {
      const std::string_view tail = content.substr(trimmed.size());
      // Exactly two spaces after text are a Markdown hard line break and stay. Three spaces, a
      // tab, or two spaces on an otherwise empty line are reported.
      if (!(tail == "  " && !trimmed.empty())) {
        const std::size_t from = l.start + trimmed.size();
        sink.add("trailing-space", from, l.end, "Trailing whitespace", edit_fix("Remove trailing space", from, l.end, ""),
                 {});
        if (sink.full()) return;
      }
    }
    if (doubled) {
      // Gets the trimmed text, so trailing spaces are not reported a second time as a double
      // space.
      double_spaces(sink, l, trimmed, spans, scratch);
      if (sink.full()) return;
    }
  }
}

// Kinds of line after which no blank line is needed; the end of the frontmatter counts as a break.
bool separates(LineKind k) {
  return k == LineKind::Blank || k == LineKind::FrontmatterLine || k == LineKind::FrontmatterDelimiter;
}

bool is_item(LineKind k) { return k == LineKind::OrderedItem || k == LineKind::BulletItem; }

void blank_lines(Sink& sink) {
  const auto& rules = sink.context().rules;
  const bool around_headings = rules.is_on("blank-around-headings");
  const bool around_fences = rules.is_on("blank-around-fences");
  const bool around_lists = rules.is_on("blank-around-lists");
  const scan::Doc& doc = sink.doc();
  const auto& lines = doc.lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& l = lines[i];
    const bool needs_before = i > 0 && !separates(lines[i - 1].kind);
    const std::size_t pos = l.start + l.indent;
    auto before = [&](std::string_view rule, std::string_view word) {
      if (!needs_before) return;
      // The fix is an insertion, an empty range at the line's start, using the line's own kind of
      // break so that CRLF notes stay CRLF.
      sink.add(rule, pos, l.end, fmt::format("Add a blank line before the {}", word),
               edit_fix("Add blank line", l.start, l.start, std::string(line_ending(l))), {});
    };
    auto after = [&](std::string_view rule, std::string_view word) {
      if (i + 1 >= lines.size()) return;
      const Line& n = lines[i + 1];
      // A heading, an opening fence or the start of a list asks for the blank line through its own
      // `before`. Reporting it here too would give one gap two issues and two insertions at the
      // same offset.
      if (n.kind == LineKind::Blank || n.kind == LineKind::Heading || n.kind == LineKind::FenceOpen ||
          (is_item(n.kind) && n.list_start)) {
        return;
      }
      sink.add(rule, pos, l.end, fmt::format("Add a blank line after the {}", word),
               edit_fix("Add blank line", l.next, l.next, std::string(line_ending(l))), {});
    };
    switch (l.kind) {
      case LineKind::Heading:
        if (around_headings) {
          before("blank-around-headings", "heading");
          after("blank-around-headings", "heading");
        }
        break;
      case LineKind::FenceOpen:
        // An opening fence is checked only before and a closing one only after, so no blank line
        // is put inside the code.
        if (around_fences) before("blank-around-fences", "code fence");
        break;
      case LineKind::FenceClose:
        if (around_fences) after("blank-around-fences", "code fence");
        break;
      case LineKind::OrderedItem:
      case LineKind::BulletItem:
        // Only the item that starts a list is checked; otherwise every later item would be split
        // from the one above.
        if (around_lists && l.list_start) before("blank-around-lists", "list");
        break;
      case LineKind::Text:
        // The gap after a list is found from the text that follows it, so the insertion goes
        // before this line, not after the last item.
        if (around_lists && i > 0 && (is_item(lines[i - 1].kind) || lines[i - 1].kind == LineKind::ListText)) {
          sink.add("blank-around-lists", pos, l.end, "Add a blank line after the list",
                   edit_fix("Add blank line", l.start, l.start, std::string(line_ending(l))), {});
        }
        break;
      default:
        break;
    }
    if (sink.full()) return;
  }
}

void frontmatter_unclosed(Sink& sink) {
  const scan::Doc& doc = sink.doc();
  if (doc.frontmatter != scan::Frontmatter::Unclosed) return;
  std::optional<Fix> fix;
  if (!doc.truncated) {
    const bool at_end = doc.frontmatter_lines >= doc.lines.size();
    // The closing line goes before the first line past the frontmatter, or at the end of the text
    // when nothing follows.
    const std::size_t at = at_end ? doc.text.size() : doc.lines[doc.frontmatter_lines].start;
    // Without a final line break the delimiter would join the last line: "a: 1" must become "a:
    // 1", a break, then "---".
    const bool needs_break = at_end && !doc.text.empty() && doc.text.back() != '\n';
    fix = edit_fix("Close the frontmatter", at, at, needs_break ? "\n---\n" : "---\n");
  }
  sink.add("frontmatter-unclosed", 0, doc.lines[0].end, "Frontmatter is not closed with ---", std::move(fix), {});
}

void frontmatter_keys(Sink& sink) {
  const scan::Doc& doc = sink.doc();
  if (doc.frontmatter == scan::Frontmatter::Absent) return;
  // Holds views into the document's text, which outlives this pass, so no key is copied.
  std::unordered_set<std::string_view> seen;
  for (std::size_t i = 0; i < doc.frontmatter_lines; ++i) {
    const Line& l = doc.lines[i];
    // Indented lines belong to nested values, where the same key may rightly appear under
    // different parents.
    if (l.kind != LineKind::FrontmatterLine || l.indent != 0) continue;
    const std::string_view c = doc.content(l);
    if (c.empty() || c[0] == '#' || c[0] == '-') continue;
    const std::size_t colon = c.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    // Surrounding quotes are dropped next, so "tags" in quotes and bare tags count as the same
    // key.
    std::string_view key = text::trim(c.substr(0, colon));
    while (!key.empty() && (key.front() == '"' || key.front() == '\'')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == '"' || key.back() == '\'')) key.remove_suffix(1);
    if (key.empty()) continue;
    // The insertion succeeds only for a new key, so the first use goes unreported and each repeat
    // gets an issue.
    if (seen.insert(key).second) continue;
    sink.add("frontmatter-duplicate-key", l.start, l.start + std::min(key.size(), c.size()),
             fmt::format("Duplicate frontmatter key \"{}\"", key), std::nullopt, {});
    if (sink.full()) return;
  }
}

}  // namespace

const std::array<RuleInfo, 12>& catalogue() { return kCatalogue; }

std::vector<RuleInfo> rules() { return {kCatalogue.begin(), kCatalogue.end()}; }

void Sink::add(std::string_view rule, std::size_t start, std::size_t end, std::string message,
               std::optional<model::Fix> fix, std::vector<model::Fix> extra_fixes) {
  if (full()) return;
  model::Issue issue;
  issue.rule = std::string(rule);
  issue.severity = Severity::Info;
  for (const auto& r : kCatalogue) {
    if (r.id == rule) issue.severity = r.severity;
  }
  // A severity set in the context's rules overrides the catalogue's default.
  if (auto it = context_.rules.severities.find(rule); it != context_.rules.severities.end()) {
    issue.severity = it->second;
  }
  // Rules report mostly in line order, so the last line found is the
  // first guess.
  const auto& lines = doc_.lines;
  std::size_t index = 0;
  if (!lines.empty()) {
    // The guess holds when `start` lies from this line's start up to, but not including, the next
    // line's; otherwise a binary search finds the line and becomes the next guess.
    if (line_hint_ < lines.size() && lines[line_hint_].start <= start &&
        (line_hint_ + 1 == lines.size() || lines[line_hint_ + 1].start > start)) {
      index = line_hint_;
    } else {
      auto it = std::upper_bound(lines.begin(), lines.end(), start,
                                 [](std::size_t s, const scan::Line& l) { return s < l.start; });
      // The line before the first one that starts past `start`. With lines at 0, 10 and 20, offset
      // 12 finds the third, so the index is 1 and the reported line is 2.
      index = it == lines.begin() ? 0 : static_cast<std::size_t>(it - lines.begin()) - 1;
      line_hint_ = index;
    }
  }
  issue.line = index + 1;
  const std::string_view range_text = hashed_text(doc_.text, start, end);
  const std::string_view line_text =
      lines.empty() ? std::string_view() : hashed_text(doc_.text, lines[index].start, lines[index].end);
  // Neither the offset nor the line number goes in, so an issue keeps its hash when lines are
  // added above it. Equal ranges of text on identical lines share one.
  issue.hash = fnv1a(range_text, line_text);
  issue.range = {start, end};
  issue.message = std::move(message);
  issue.fix = std::move(fix);
  issue.extra_fixes = std::move(extra_fixes);
  issues.push_back(std::move(issue));
}

// Issues come out grouped by pass, not sorted by position. The order matters when the sink fills
// up: later passes are skipped, the two vault rules first of all since they run last.
void run(Sink& sink) {
  const auto& rules = sink.context().rules;
  auto any = [&](std::initializer_list<std::string_view> ids) {
    if (sink.full()) return false;
    return std::any_of(ids.begin(), ids.end(), [&](std::string_view id) { return rules.is_on(id); });
  };
  if (any({"heading-increment", "duplicate-heading"})) headings(sink);
  if (any({"list-marker"})) list_markers(sink);
  if (any({"trailing-space", "double-space"})) spaces(sink);
  if (any({"blank-around-headings", "blank-around-fences", "blank-around-lists"})) blank_lines(sink);
  if (any({"frontmatter-unclosed"})) frontmatter_unclosed(sink);
  if (any({"frontmatter-duplicate-key"})) frontmatter_keys(sink);
  if (any({"unresolved-link"})) steps::unresolved_links(sink);
  if (any({"spelling"})) steps::spelling(sink);
}

}  // namespace lint::rules

namespace lint::rules::lines {

// Sets the flag that `fix::apply_all_safe` requires, so use it only for edits that may be applied
// in bulk without asking.
model::Fix safe_fix(std::string label, model::Edit edit) {
  model::Fix f;
  f.label = std::move(label);
  f.edits.push_back(std::move(edit));
  f.safe = true;
  return f;
}

}  // namespace lint::rules::lines
