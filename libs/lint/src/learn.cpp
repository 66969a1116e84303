#include "lint/learn.hpp"

#include "lint/scan.hpp"
#include "scanned.hpp"

namespace lint::learn {

NoteLearning learn(std::string_view text) {
  const scan::Doc doc = scan::Doc::make(text);
  return NoteLearning{style::Vote::of(scanned::profile(doc)), scanned::vocabulary(doc), std::nullopt};
}

}  // namespace lint::learn
