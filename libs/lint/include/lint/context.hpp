// What one check reads besides the note's text. The session builds it for
// every check; `lint::check` only reads it. A context lends what it points
// at: the titles must outlive the check, the known words are shared.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lint/model.hpp"
#include "lint/style.hpp"

namespace lint::model {

struct Context {
  std::span<const Title> titles;  // every note of the vault; empty switches `unresolved-link` off
  std::string path;               // the checked note; only its folder is used
  std::vector<std::string> dismissed;
  style::LearnedStyle style;
  std::shared_ptr<const KnownWords> known_words;  // null or empty: no word is known
  RuleSet rules;
};

}  // namespace lint::model
