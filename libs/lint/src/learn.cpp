#include "lint/learn.hpp"

#include "lint/scan.hpp"
#include "scanned.hpp"

namespace lint::learn {

NoteLearning learn(std::string_view text) {
  const scan::Doc doc = scan::Doc::make(text);
  return NoteLearning{style::Vote::of(scanned::profile(doc)), scanned::vocabulary(doc), std::nullopt};
}

style::Vote learn_into(std::string_view text, words::WordTable& words) {
  // Its lines are kept from note to note, as the table is.
  thread_local scan::Doc doc;
  doc.remake(text);
  scanned::vocabulary(doc, words);
  const style::Vote vote = style::Vote::of(scanned::profile(doc));
  // The lines of a very large note are not kept for the next.
  if (doc.lines.capacity() > 8192) doc.lines = {};
  return vote;
}

}  // namespace lint::learn
