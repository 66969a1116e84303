// Building a note's search document from its parsed text. Pure: safe to run
// on any thread; the search index stores the result with `put`.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "index/search/doc.hpp"

namespace markdown {
struct Document;
}

namespace vt::index::search {

// `parsed` must be the parse of exactly the first `size` bytes of `text`
// (the indexed prefix, `indexed_prefix`), and `tags` its `all_tags()`;
// `path` is the validated path. The document shares `text`. With a
// vocabulary (a `Loader`'s) its terms are interned there; with `kept` words
// it holds only their occurrences.
doc::Doc build_doc(std::string path, std::shared_ptr<const std::string> text, std::size_t size,
                   const markdown::Document& parsed, std::vector<std::string> tags, Vocabulary* vocabulary = nullptr,
                   const doc::Kept* kept = nullptr);

}  // namespace vt::index::search
