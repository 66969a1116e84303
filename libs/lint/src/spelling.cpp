#include "lint/spelling.hpp"

#include "chars.hpp"
#include "coverage.hpp"
#include "lint/scan.hpp"
#include "scanned.hpp"

namespace lint::rules::spelling {

namespace {

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Spans from each `open` to just past the next `close` (or the line's end).
void bracketed(Spans& out, std::string_view line, std::string_view open, std::string_view close) {
  std::size_t from = 0;
  for (std::size_t m; (m = line.find(open, from)) != std::string_view::npos;) {
    const std::size_t c = line.find(close, m);
    const std::size_t end = c == std::string_view::npos ? line.size() : c + close.size();
    out.emplace_back(m, end);
    from = std::max(end, m + 1);
  }
}

struct Char {
  char32_t cp;
  std::size_t len;
};

Char char_at(std::string_view s, std::size_t i) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  const auto d = text::decode_at(s, i);
  return {d.cp, d.len == 0 ? 1 : d.len};
}

bool is_joiner(char32_t c) { return c == U'\'' || c == U'-' || c == U'\u2019'; }

}  // namespace

Spans skipped_spans(std::string_view line) {
  Spans out = scan::code_spans(line);
  bracketed(out, line, "[[", "]]");
  bracketed(out, line, "](", ")");
  // Only tokens holding one of these are skipped.
  if (line.find('#') == std::string_view::npos && line.find('@') == std::string_view::npos &&
      line.find("://") == std::string_view::npos && line.find("www.") == std::string_view::npos) {
    return out;
  }
  // Tokens end after each white-space character, which they keep.
  std::size_t start = 0;
  auto token = [&](std::size_t end) {
    const std::string_view t = line.substr(start, end - start);
    if (t.find("://") != std::string_view::npos || t.starts_with("www.") ||
        (!t.empty() && (t[0] == '#' || t[0] == '@'))) {
      out.emplace_back(start, end);
    }
    start = end;
  };
  for (std::size_t i = 0; i < line.size();) {
    const Char c = char_at(line, i);
    i += c.len;
    if (chars::is_space(c.cp)) token(i);
  }
  if (start < line.size()) token(line.size());
  return out;
}

std::vector<Word> words(std::string_view line) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < line.size()) {
    const Char c = char_at(line, i);
    if (!chars::is_alpha(c.cp)) {
      i += c.len;
      continue;
    }
    const std::size_t start = i;
    i += c.len;
    while (i < line.size()) {
      const Char n = char_at(line, i);
      if (chars::is_alpha(n.cp)) {
        i += n.len;
        continue;
      }
      if (is_joiner(n.cp) && i + n.len < line.size()) {
        const Char after = char_at(line, i + n.len);
        if (chars::is_alpha(after.cp)) {
          i += n.len + after.len;
          continue;
        }
      }
      break;
    }
    out.push_back({start, line.substr(start, i - start)});
  }
  return out;
}

std::vector<std::string> vocabulary(std::string_view note) {
  const words::WordTable table = scanned::vocabulary(scan::Doc::make(note));
  std::vector<std::string> out;
  out.reserve(table.size());
  for (std::uint32_t id = 0; id < table.size(); ++id) out.emplace_back(table[id]);
  return out;
}

}  // namespace lint::rules::spelling

namespace lint::scanned {

using namespace lint::rules::spelling;

words::WordTable vocabulary(const scan::Doc& doc) {
  words::WordTable set;
  std::string lowered;
  for (const scan::Line& l : doc.lines) {
    if (!scan::is_prose(l.kind)) continue;
    const std::string_view line = chars::cut(doc.content(l), kLineCut);
    const coverage::Coverage skipped(skipped_spans(line), line.size());
    for (const Word& w : rules::spelling::words(line)) {
      if (skipped.covers(w.offset) || chars::char_count(w.text) < kShortestWord) continue;
      lowered.clear();
      chars::append_lower(lowered, w.text);
      set.intern(lowered);
    }
  }
  return set;
}

}  // namespace lint::scanned

namespace lint::rules::spelling {

model::Fix suggestion_fix(std::string_view word, model::Range range, std::string_view suggestion) {
  std::string replacement(suggestion);
  if (!word.empty() && !suggestion.empty()) {
    const Char first = char_at(word, 0);
    if (chars::is_upper(first.cp)) {
      const Char s = char_at(suggestion, 0);
      replacement.clear();
      text::append_upper(replacement, s.cp);
      replacement.append(suggestion.substr(s.len));
    }
  }
  model::Fix f;
  f.label = "Change to " + std::string(suggestion);
  f.edits.push_back({std::move(replacement), range});
  f.safe = false;
  return f;
}

}  // namespace lint::rules::spelling
