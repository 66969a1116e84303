/*
 * Builds what the index keeps for a note: a record of its links and structure, and a search
 * document of its words. Each public entry validates the path before parsing, so a bad path costs
 * no parse. `build_note` and `build_note_owned` meet in `build_parsed`, which makes either or both
 * parts over one shared text. The record covers the whole text, the search document only the
 * prefix given by `indexed_prefix`.
 */
#include "index/search/build.hpp"

#include <algorithm>

#include "index/build.hpp"
#include "index/reading/parse.hpp"
#include "index/reading/path.hpp"
#include "index/search/search_index.hpp"
#include "markdown/document.hpp"

namespace vt::index::search {

doc::Doc build_doc(std::string p, std::shared_ptr<const std::string> text, std::size_t size,
                   const markdown::Document& parsed, std::vector<std::string> tags, Vocabulary* vocabulary,
                   const doc::Kept* kept) {
  // One builder per thread, so its buffers are reused from document to document without locking.
  thread_local doc::DocBuilder b;
  // Copied before `p` is moved into the builder.
  std::string title(reading::path::stem(p));
  b.begin(std::move(p), std::move(text), size, tags, vocabulary, kept);
  b.add_text(doc::Title, 0, title);

  // Body lines start after the frontmatter block, whose range ends at a line
  // start or at the end of the text.
  std::size_t body_from = parsed.frontmatter ? std::min(parsed.frontmatter->range.end, b.text().size()) : 0;
  b.add_body_from(body_from, b.line_of_offset(body_from));

  // Names met as items, held as views into `parsed` and sorted below for the binary search.
  std::vector<std::string_view> seen_tags;
  for (const markdown::Item& item : parsed.items) {
    if (auto* h = item.kind.get_if<markdown::ItemKind::Heading>()) {
      b.add_text(doc::Heading, b.line_of_offset(item.start), h->text);
    } else if (auto* t = item.kind.get_if<markdown::ItemKind::Tag>()) {
      seen_tags.push_back(t->name);
      b.add_text(doc::Tag, b.line_of_offset(item.start), t->name);
    }
  }
  std::sort(seen_tags.begin(), seen_tags.end());
  for (const std::string& tag : tags)
    if (!std::binary_search(seen_tags.begin(), seen_tags.end(), std::string_view(tag))) b.add_text(doc::Tag, 1, tag);
  return b.finish();
}

std::expected<void, error::Error> SearchIndex::update(std::string_view p, std::string_view text) {
  auto valid = reading::path::validate(p, false);
  if (!valid) return std::unexpected(std::move(valid.error()));
  std::string_view cut = indexed_prefix(text);
  markdown::Document parsed = markdown::parse(cut);
  // Read before the text is moved out on the next line.
  std::size_t size = parsed.text.size();
  auto shared = std::make_shared<const std::string>(std::move(parsed.text));
  put(build_doc(std::move(*valid), std::move(shared), size, parsed, parsed.all_tags()));
  return {};
}

}  // namespace vt::index::search

namespace vt::index {

namespace {

NoteBuild build_parsed(std::string valid, markdown::Document&& parsed, std::size_t cut, BuildParts parts,
                       search::Vocabulary* vocabulary);

}  // namespace

std::expected<NoteBuild, error::Error> build_note(std::string_view p, std::string_view text, BuildParts parts,
                                                  search::Vocabulary* vocabulary) {
  auto valid = reading::path::validate(p, false);
  if (!valid) return std::unexpected(std::move(valid.error()));
  // Measured in bytes of the whole text, which is parsed in full here; `build_parsed` compares it
  // with the text's size to see whether anything was cut.
  const std::size_t cut = search::indexed_prefix(text).size();
  return build_parsed(std::move(*valid), markdown::parse(text), cut, parts, vocabulary);
}

std::expected<NoteBuild, error::Error> build_note_owned(std::string_view p, std::string text, BuildParts parts,
                                                        search::Vocabulary* vocabulary) {
  auto valid = reading::path::validate(p, false);
  if (!valid) return std::unexpected(std::move(valid.error()));
  // Must come before the next statement moves `text` away.
  const std::size_t cut = search::indexed_prefix(text).size();
  return build_parsed(std::move(*valid), markdown::parse_owned(std::move(text)), cut, parts, vocabulary);
}

namespace {

NoteBuild build_parsed(std::string valid, markdown::Document&& parsed, std::size_t cut, BuildParts parts,
                       search::Vocabulary* vocabulary) {
  // One copy of the text serves both: the record's link contexts and the
  // search document's lines (its first 2 MiB).
  auto shared = std::make_shared<const std::string>(std::move(parsed.text));
  NoteBuild out;
  // The note's tags, worked out once for the record and the document when
  // the document indexes the whole text.
  std::vector<std::string> tags;
  // Left empty when only a cut document is wanted, as its tags then come from the prefix.
  if (parts.record || (parts.doc && cut == shared->size())) tags = parsed.all_tags();
  // `valid` is copied here because the document may still need to take it.
  if (parts.record) out.note = index::Index::prepare(reading::parse::build_record(valid, parsed, shared, tags));
  if (parts.doc) {
    if (cut == shared->size()) {
      out.doc = search::build_doc(std::move(valid), shared, cut, parsed, std::move(tags), vocabulary, parts.kept);
    } else {
      // The prefix is parsed anew so that headings and tags beyond the cut stay out of the search
      // document. It begins at byte 0, so its offsets hold in `shared` too, and `cut` limits how
      // much of that text is indexed.
      const markdown::Document prefix = markdown::parse(std::string_view(*shared).substr(0, cut));
      out.doc = search::build_doc(std::move(valid), shared, cut, prefix, prefix.all_tags(), vocabulary, parts.kept);
    }
  }
  out.text = std::move(shared);
  return out;
}

}  // namespace

}  // namespace vt::index
