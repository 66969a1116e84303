// Everything both indexes need of one note, built in one pass: the path is
// validated, the text parsed once (twice only for a note over 2 MiB, whose
// search document is made from its first 2 MiB), and the note record and the
// search document derived.
//
// `build_note` is pure and allocation-local, so a vault can be built on
// worker threads; the results are then merged on one thread, in the order
// wanted, with `Index::insert` and `SearchIndex::put`. The result is the same
// as `Index::update_note` plus `SearchIndex::update` with the same text. A
// caller that fills only one index asks for only its half: the other is left
// empty and costs nothing.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "index/error.hpp"
#include "index/index.hpp"
#include "index/search/doc.hpp"

namespace vt::index {

struct NoteBuild {
  index::PreparedNote note;
  search::doc::Doc doc;
  std::shared_ptr<const std::string> text;  // the parsed text, which both share
};

// Which halves to build; with `kept` words the search document holds the
// occurrences of only those (see `search::doc::Kept`).
struct BuildParts {
  bool record = true;
  bool doc = true;
  const search::doc::Kept* kept = nullptr;
};

// With a vocabulary (a `search::Loader`'s) the search document's terms are
// interned there.
std::expected<NoteBuild, error::Error> build_note(std::string_view path, std::string_view text,
                                                  BuildParts parts = {}, search::Vocabulary* vocabulary = nullptr);
// The same, keeping the given text as the parsed one (no copy).
std::expected<NoteBuild, error::Error> build_note_owned(std::string_view path, std::string text,
                                                        BuildParts parts = {}, search::Vocabulary* vocabulary = nullptr);

}  // namespace vt::index
