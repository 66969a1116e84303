#include "lint/spelling.hpp"

#include <array>
#include <cstdint>
#include <cstring>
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

// Bytes of buffers a thread's walker keeps for the next note.
constexpr std::size_t kKeptWalkerRoom = 64 * 1024;

// `word` lower-cased, absent when it is shorter than the vocabulary's
// words, and its hash. Most words are short and ASCII: those are
// lower-cased eight bytes at a time into `buffer` (a word holds only
// letters, apostrophes and hyphens, and 0x20 set in each is its lower
// case) and hashed from the word's own bytes, so the hash does not wait for
// the copy; the others go through `lowered`.
struct Lowered {
  std::string_view word;
  std::uint64_t hash;
};

template <std::size_t N>
std::optional<Lowered> lowered_word(std::string_view word, std::array<char, N>& buffer, std::string& lowered) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::size_t n = word.size();
  if (n >= 4 && n <= N) {
    std::uint64_t seen = 0;  // every byte or-ed: its high bit tells of bytes past ASCII
    const auto put = [&](std::size_t at, std::uint64_t x) {
      seen |= x;
      x |= 0x20 * ones;
      std::memcpy(buffer.data() + at, &x, sizeof x);
    };
    const auto put4 = [&](std::size_t at) {
      std::uint32_t x;
      std::memcpy(&x, word.data() + at, sizeof x);
      seen |= x;
      x |= 0x20202020u;
      std::memcpy(buffer.data() + at, &x, sizeof x);
    };
    if (n >= 8) {
      std::uint64_t x;
      for (std::size_t at = 0; at + 8 <= n; at += 8) {
        std::memcpy(&x, word.data() + at, sizeof x);
        put(at, x);
      }
      std::memcpy(&x, word.data() + n - 8, sizeof x);
      put(n - 8, x);
    } else {
      put4(0);
      put4(n - 4);
    }
    if ((seen & 0x80 * ones) == 0) return Lowered{std::string_view(buffer.data(), n), words::WordTable::hash(word, 0x20)};
  }
  if (chars::char_count(word) < kShortestWord) return std::nullopt;
  lowered.clear();
  chars::append_lower(lowered, word);
  return Lowered{lowered, words::WordTable::hash(lowered)};
}

}  // namespace

words::WordTable vocabulary(const scan::Doc& doc) {
  words::WordTable set;
  vocabulary(doc, set);
  return set;
}

void vocabulary(const scan::Doc& doc, words::WordTable& set) {
  set.clear();
  // A note has about one distinct word in every 12 to 16 bytes: room for
  // the more, so that the slots are laid out once.
  set.reserve(doc.text.size() / 12);
  // Its buffers are kept from note to note, unless a very long line grew
  // them.
  thread_local prose::Walker walker;
  std::array<char, 64> buffer;
  std::string lowered;
  for (const scan::Line& l : doc.lines) {
    if (!scan::is_prose(l.kind)) continue;
    const std::string_view line = chars::cut(doc.content(l), kLineCut);
    walker.each_prose_word(line, [&](std::size_t, std::string_view word) {
      // A character takes one to four bytes.
      if (word.size() < kShortestWord) return true;
      if (const auto low = lowered_word(word, buffer, lowered)) set.intern(low->word, low->hash);
      return true;
    });
  }
  if (walker.room() > kKeptWalkerRoom) walker = {};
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
