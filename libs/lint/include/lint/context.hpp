// What one check reads besides the note's text. The session builds it for
// every check; `lint::check` only reads it. The titles and the known words
// are immutable and shared, built once for many checks.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lint/model.hpp"
#include "lint/style.hpp"
#include "lint/titles.hpp"

namespace lint::model {

struct Context {
  std::shared_ptr<const titles::Titles> titles;  // every note; null or empty switches `unresolved-link` off
  std::string path;  // the checked note; only its folder is used
  std::vector<std::string> dismissed;
  style::LearnedStyle style;
  std::shared_ptr<const KnownWords> known_words;  // null or empty: no word is known
  RuleSet rules;
};

}  // namespace lint::model
