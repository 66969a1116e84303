#include "lint/spelling.hpp"

#include <array>
#include <optional>

#include "chars.hpp"
#include "lint/scan.hpp"
#include "prose.hpp"
#include "scanned.hpp"

namespace lint::rules::spelling {

std::vector<Word> words(std::string_view line) {
  std::vector<Word> out;
  prose::each_word(line, [&](std::size_t offset, std::string_view word) {
    out.push_back({offset, word});
    return true;
  });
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

namespace {

// `word` lower-cased, absent when it is shorter than the vocabulary's
// words. Most words are short and ASCII: those go byte by byte into
// `buffer`, the others through `lowered`.
std::optional<std::string_view> lowered_word(std::string_view word, std::array<char, 64>& buffer,
                                             std::string& lowered) {
  if (word.size() <= buffer.size()) {
    std::size_t i = 0;
    for (; i < word.size(); ++i) {
      const auto b = static_cast<unsigned char>(word[i]);
      if (b >= 0x80) break;
      buffer[i] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
    }
    if (i == word.size()) return std::string_view(buffer.data(), word.size());
  }
  if (chars::char_count(word) < kShortestWord) return std::nullopt;
  lowered.clear();
  chars::append_lower(lowered, word);
  return lowered;
}

}  // namespace

words::WordTable vocabulary(const scan::Doc& doc) {
  words::WordTable set;
  // A note has about one distinct word in every 16 bytes.
  set.reserve(doc.text.size() / 16);
  prose::Walker walker;
  std::array<char, 64> buffer;
  std::string lowered;
  for (const scan::Line& l : doc.lines) {
    if (!scan::is_prose(l.kind)) continue;
    const std::string_view line = chars::cut(doc.content(l), kLineCut);
    walker.each_prose_word(line, [&](std::size_t, std::string_view word) {
      // A character takes one to four bytes.
      if (word.size() < kShortestWord) return true;
      if (const auto low = lowered_word(word, buffer, lowered)) set.intern(*low);
      return true;
    });
  }
  return set;
}

}  // namespace lint::scanned

namespace lint::rules::spelling {

model::Fix suggestion_fix(std::string_view word, model::Range range, std::string_view suggestion) {
  std::string replacement(suggestion);
  if (!word.empty() && !suggestion.empty()) {
    const prose::Char first = prose::char_at(word, 0);
    if (chars::is_upper(first.cp)) {
      const prose::Char s = prose::char_at(suggestion, 0);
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
