/*
 * Turns a typed search string into alternatives joined by OR, each a list of clauses that must all
 * hold, plus exclusions that apply across the whole query. The parser repairs and measures the
 * text, has the scanner cut it into pieces, then reads them in order as case switches, ORs, field
 * clauses or plain words. Words go through the tokenizer, so word clauses hold tokens rather than
 * raw text. A successful parse has at least one alternative, and none is empty. The search reads
 * the words back as one flat list.
 */
#include "index/search/query.hpp"

#include "index/search/scan.hpp"
#include "index/search/tokenize.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace vt::index::search::query {

namespace {

using error::Error;

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so the two bytes of "é" count
// once. This needs well-formed text, which parse_with ensures before calling.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Parallel lists: normal[i] is the token as the tokenizer gives it, typed[i] the source bytes it
// came from, kept for case-sensitive matching.
struct Words {
  std::vector<std::string> normal;
  std::vector<std::string> typed;
};

Words words_of(std::string_view s) {
  Words w;
  std::string scratch;
  tokenize::for_each_token(s, scratch, [&](std::string_view t, std::size_t start, std::size_t end) {
    w.normal.emplace_back(t);
    w.typed.emplace_back(s.substr(start, end - start));
  });
  return w;
}

// What a clause adds towards MAX_TERMS. A task clause may have no words and still counts as one.
std::size_t term_count(const Clause& c) {
  struct V {
    std::size_t operator()(const Term&) const { return 1; }
    std::size_t operator()(const Path&) const { return 1; }
    std::size_t operator()(const File&) const { return 1; }
    std::size_t operator()(const Tag&) const { return 1; }
    std::size_t operator()(const Phrase& p) const { return p.words.size(); }
    std::size_t operator()(const Line& p) const { return p.words.size(); }
    std::size_t operator()(const Section& p) const { return p.words.size(); }
    std::size_t operator()(const Block& p) const { return p.words.size(); }
    std::size_t operator()(const Task& p) const { return p.words.empty() ? 1 : p.words.size(); }
  };
  return std::visit(V{}, c);
}

// A field operator's clause, or an error for a refused argument.
std::expected<Clause, Error> field_clause(std::string_view name, std::string_view arg_raw) {
  // Expects a lowercase name that passed is_field_name. One outer pair of parentheses is removed,
  // so "tag:(#Work)" arrives here as "(#Work)" and ends as the tag "work".
  std::string_view arg = arg_raw;
  if (arg.size() >= 2 && arg.front() == '(' && arg.back() == ')') arg = arg.substr(1, arg.size() - 2);
  std::string value = text::to_lower(text::trim(arg));
  auto refuse = [&] { return std::unexpected(Error::invalid_query(std::string(name) + ": needs an argument")); };
  if (name == "tag") {
    // A value made only of # is erased whole and then refused, as is one with a # further in.
    std::size_t k = value.find_first_not_of('#');
    value.erase(0, k == std::string::npos ? value.size() : k);
    if (value.empty() || value.find('#') != std::string::npos) return refuse();
    return Tag{std::move(value)};
  }
  // path_matches looks for the '/' right after the value, so "notes/" must become "notes" to match
  // "notes/a.md". A bare "/" ends up empty and is refused.
  if (name == "path") {
    while (!value.empty() && value.back() == '/') value.pop_back();
    if (value.empty()) return refuse();
    return Path{std::move(value)};
  }
  if (name == "file") {
    if (value.empty()) return refuse();
    return File{std::move(value)};
  }
  Words w = words_of(value);
  if (name == "line" || name == "section" || name == "block") {
    if (w.normal.empty()) return refuse();
    if (name == "line") return Line{std::move(w.normal)};
    if (name == "section") return Section{std::move(w.normal)};
    return Block{std::move(w.normal)};
  }
  // Any name not handled above lands here, so one added to is_field_name without its own branch
  // would be read as task-done. An empty word list is accepted, unlike for line, section and
  // block.
  TaskState state = name == "task" ? TaskState::Any : name == "task-todo" ? TaskState::Open : TaskState::Done;
  return Task{state, std::move(w.normal)};
}

bool is_field_name(std::string_view n) {
  return n == "tag" || n == "path" || n == "file" || n == "line" || n == "section" || n == "block" || n == "task" ||
         n == "task-todo" || n == "task-done";
}

}  // namespace

std::expected<SearchQuery, Error> SearchQuery::parse_with(std::string_view raw, bool default_case) {
  // Case mapping needs well-formed text; anything else is read lossily.
  std::string repaired;
  std::string_view text = raw;
  if (!text::is_utf8(raw)) {
    repaired = text::decode_lossy(raw);
    text = repaired;
  }
  std::size_t chars = count_chars(text);
  if (chars > MAX_QUERY_CHARS) return std::unexpected(Error::query_too_long(chars, MAX_QUERY_CHARS));
  auto pieces = scan::scan_chunk(text, 0);
  if (!pieces) return std::unexpected(std::move(pieces.error()));

  SearchQuery q;
  q.match_case = default_case;
  std::vector<Clause> current;
  std::size_t terms = 0;
  bool trailing_or = false;
  // Words without a token (an emoji alone) are dropped; an alternative left
  // empty by them goes with them, so the OR beside it is no error.
  bool dropped = false;
  bool dropped_since_or = false;

  for (scan::Piece& piece : *pieces) {
    const std::string& t = piece.text;
    std::size_t colon = t.find(':');
    std::string name = colon == std::string::npos ? std::string() : text::to_lower(std::string_view(t).substr(0, colon));
    if (colon != std::string::npos && (name == "match-case" || name == "ignore-case")) {
      // The last switch wins and applies to the whole query, clauses before it included. It leaves
      // trailing_or alone, so "a OR match-case:" is still a misplaced OR.
      q.match_case = name == "match-case";
      continue;
    }
    // Only an uppercase OR without a minus separates alternatives. For "a OR b", a is stored here
    // and b after the loop.
    if (!piece.negated && t == "OR") {
      if (current.empty() && !dropped_since_or) return std::unexpected(Error::invalid_query("misplaced OR"));
      if (!current.empty()) q.alternatives.push_back(std::move(current));
      // The move leaves the vector's contents unspecified, so it is emptied before reuse.
      current.clear();
      trailing_or = true;
      dropped_since_or = false;
      continue;
    }
    if (t.size() >= 2 && t.front() == '/' && t.back() == '/') return std::unexpected(Error::unsupported("regex search"));

    Clause clause;
    if (colon != std::string::npos && is_field_name(name)) {
      auto c = field_clause(name, std::string_view(t).substr(colon + 1));
      if (!c) return std::unexpected(std::move(c.error()));
      clause = std::move(*c);
    } else {
      Words w = words_of(t);
      if (w.normal.empty()) {
        // For an emoji followed by "OR a", this flag lets the OR pass while current is empty, and
        // a becomes the sole alternative.
        dropped = dropped_since_or = true;
        continue;
      }
      if (w.normal.size() == 1)
        clause = Term{std::move(w.normal[0]), std::move(w.typed[0])};
      else
        clause = Phrase{std::move(w.normal), std::move(w.typed)};
    }
    terms += term_count(clause);
    if (piece.negated)
      q.exclusions.push_back(std::move(clause));
    else
      current.push_back(std::move(clause));
    trailing_or = false;
  }
  if (trailing_or && !dropped_since_or) return std::unexpected(Error::invalid_query("misplaced OR"));
  if (terms > MAX_TERMS) return std::unexpected(Error::too_many_terms(terms, MAX_TERMS));
  if (!current.empty()) q.alternatives.push_back(std::move(current));
  // Reached with no alternative when dropped words were all there was. A lone "-a" or a lone case
  // switch gets the empty query error below instead.
  if (q.alternatives.empty() && dropped && q.exclusions.empty()) {
    return std::unexpected(Error::invalid_query("empty term"));
  }
  if (q.alternatives.empty()) return std::unexpected(Error::empty_query());
  return q;
}

namespace {

// Path, file and tag clauses add nothing: they filter notes but give no words to score or
// highlight.
void add_words(const Clause& c, std::vector<std::string>& out) {
  if (auto* t = std::get_if<Term>(&c)) out.push_back(t->word);
  else if (auto* p = std::get_if<Phrase>(&c)) out.insert(out.end(), p->words.begin(), p->words.end());
  else if (auto* l = std::get_if<Line>(&c)) out.insert(out.end(), l->words.begin(), l->words.end());
  else if (auto* s = std::get_if<Section>(&c)) out.insert(out.end(), s->words.begin(), s->words.end());
  else if (auto* b = std::get_if<Block>(&c)) out.insert(out.end(), b->words.begin(), b->words.end());
  else if (auto* k = std::get_if<Task>(&c)) out.insert(out.end(), k->words.begin(), k->words.end());
}

}  // namespace

// Repeats are kept; the search sorts the list and removes them before ranking.
std::vector<std::string> SearchQuery::positive_terms() const {
  std::vector<std::string> out;
  for (const auto& alt : alternatives)
    for (const Clause& c : alt) add_words(c, out);
  return out;
}

std::vector<std::string> SearchQuery::words() const {
  std::vector<std::string> out = positive_terms();
  for (const Clause& c : exclusions) add_words(c, out);
  return out;
}

}  // namespace vt::index::search::query
