#include "lint/learn.hpp"

#include "lint/scan.hpp"
#include "scanned.hpp"

namespace lint::learn {

NoteLearning learn(std::string_view text) {
  const scan::Doc doc = scan::Doc::make(text);
  return NoteLearning{style::Vote::of(scanned::profile(doc)), scanned::vocabulary(doc), std::nullopt};
}

style::Vote learn_into(std::string_view text, words::WordTable& words) {
  const scan::Doc doc = scan::Doc::make(text);
  scanned::vocabulary(doc, words);
  return style::Vote::of(scanned::profile(doc));
}

}  // namespace lint::learn
