// The words of a note, as both the spelling vocabulary and the spelling rule
// see them: prose lines only, without inline code, link targets, web
// addresses, tags and mentions. Pure; nothing here fails.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lint/model.hpp"

namespace lint::rules::spelling {

inline constexpr std::size_t kLineCut = 20000;
inline constexpr std::size_t kShortestWord = 4;

struct Word {
  std::size_t offset = 0;  // into the line
  std::string_view text;   // as written
};

// The words of a line in order: alphabetic runs, with apostrophes, hyphens
// and right single quotation marks inside.
std::vector<Word> words(std::string_view line);

// The distinct lower-cased words of at least four characters of a note, in
// no particular order.
std::vector<std::string> vocabulary(std::string_view note);

// The fix that changes `word` (its text and range in the note) into
// `suggestion`, with the word's capital first letter kept. Never safe.
model::Fix suggestion_fix(std::string_view word, model::Range range, std::string_view suggestion);

}  // namespace lint::rules::spelling
