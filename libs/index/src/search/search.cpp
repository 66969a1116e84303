// Search execution, BM25 ranking and snippets over the search index.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "crew.hpp"
#include "index/search/search_index.hpp"
#include "index/search/verify.hpp"
#include "lower.hpp"
#include "text/unicode.hpp"

namespace vt::index::search {

namespace {

using query::Clause;

enum class Fence { None, Backtick, Tilde };

// Updates the fence state for a trimmed line; true when it is a fence line.
bool fence_line(std::string_view t, Fence& fence) {
  if (t.size() < 3) return false;
  if (t.starts_with("```")) {
    if (fence == Fence::None) fence = Fence::Backtick;
    else if (fence == Fence::Backtick) fence = Fence::None;
    return true;
  }
  if (t.starts_with("~~~")) {
    if (fence == Fence::None) fence = Fence::Tilde;
    else if (fence == Fence::Tilde) fence = Fence::None;
    return true;
  }
  return false;
}

// A heading line: 1 to 6 `#` followed by the end or a space. Gives the
// level and the heading text.
bool heading_line(std::string_view t, int& level, std::string_view& body) {
  std::size_t k = 0;
  while (k < t.size() && t[k] == '#') ++k;
  if (k == 0 || k > 6) return false;
  if (k < t.size() && t[k] != ' ') return false;
  std::string_view rest = text::trim(t.substr(k));
  while (!rest.empty() && rest.back() == '#') rest.remove_suffix(1);
  body = text::trim(rest);
  level = static_cast<int>(k);
  return true;
}

// The character at `pos` of well-formed-or-not text.
tokenize::detail::Step char_at(std::string_view s, std::size_t pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return {static_cast<char32_t>(b), 1};
  return tokenize::detail::step(s, pos);
}

std::string_view skip_white(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto st = char_at(s, i);
    if (!text::is_white_space(st.cp)) break;
    i += st.len;
  }
  return s.substr(i);
}

// A task item of a trimmed line: whether it is one, whether it is done, and
// its text.
bool task_item(std::string_view t, bool& done, std::string_view& item) {
  while (!t.empty() && t.front() == '>') t = skip_white(t.substr(1));
  if (t.empty()) return false;
  std::size_t k = 0;
  if (t[0] == '-' || t[0] == '*' || t[0] == '+') {
    k = 1;
  } else {
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    if (k == 0 || k >= t.size() || (t[k] != '.' && t[k] != ')')) return false;
    ++k;
  }
  if (k >= t.size()) return false;
  auto ws = char_at(t, k);
  if (!text::is_white_space(ws.cp)) return false;
  t = skip_white(t.substr(k + ws.len));
  if (t.size() < 3 || t[0] != '[' || t[2] != ']') return false;
  if (t[1] == ' ') done = false;
  else if (t[1] == 'x' || t[1] == 'X') done = true;
  else return false;
  t = t.substr(3);
  if (!t.empty() && t[0] != ' ' && t[0] != '\t') return false;
  item = text::trim(t);
  return true;
}

// Whether the typed token occurs, letter case as written, among the tokens
// of `s`.
bool typed_token_in(std::string_view s, std::string_view typed, std::string& scratch) {
  if (typed.empty() || s.find(typed) == std::string_view::npos) return false;
  bool found = false;
  tokenize::for_each_token(s, scratch, [&](std::string_view, std::size_t start, std::size_t end) {
    if (!found && end - start == typed.size() && std::memcmp(s.data() + start, typed.data(), typed.size()) == 0)
      found = true;
  });
  return found;
}

// Runs already found in the document being checked: a note's words are
// looked up by its clauses and again by its score. Only valid within one
// search (reset at its start), during which no document changes.
struct RunCache {
  const doc::Doc* doc = nullptr;
  std::vector<std::pair<doc::TermId, doc::Run>> runs;
};
thread_local RunCache run_cache;

void reset_run_cache() {
  run_cache.doc = nullptr;
  run_cache.runs.clear();
}

doc::Run find_run(const doc::Doc& d, doc::TermId id) {
  if (run_cache.doc != &d) {
    run_cache.doc = &d;
    run_cache.runs.clear();
  }
  for (const auto& [t, r] : run_cache.runs)
    if (t == id) return r;
  doc::Run r = d.find(id);
  if (run_cache.runs.size() < 64) run_cache.runs.emplace_back(id, r);
  return r;
}

}  // namespace

// A clause with its words looked up in the index's dictionary once per
// search; a word the index has never seen has no id and matches nothing.
struct SearchIndex::Compiled {
  const Clause* clause;
  std::vector<std::optional<doc::TermId>> ids;
};

namespace {

template <class... Handlers>
struct overloaded : Handlers... {
  using Handlers::operator()...;
};

// One matcher per kind of clause. `ids` are the clause's words as looked up
// in the dictionary (none when the index never saw the word).

bool term_matches(const doc::Doc& d, const query::Term& term, const std::vector<std::optional<doc::TermId>>& ids, bool match_case) {
  std::string scratch;
  if (!ids[0] || !find_run(d, *ids[0])) return false;
  if (!match_case) return true;
  return typed_token_in(d.title(), term.typed, scratch) || typed_token_in(d.text(), term.typed, scratch);
}

bool phrase_matches(const doc::Doc& d, const query::Phrase& phrase, const std::vector<std::optional<doc::TermId>>& ids, bool match_case) {
  // Every later word's occurrences as sorted (field, line, pos) keys; the
  // phrase stands at an occurrence of the first word when each later word
  // has the key one, two, ... positions on.
  thread_local std::vector<std::vector<std::uint64_t>> later;
  thread_local std::vector<doc::Run> entries;
  if (later.size() < phrase.words.size()) later.resize(phrase.words.size());
  entries.clear();
  for (const auto& id : ids) {
    doc::Run e = id ? find_run(d, *id) : doc::Run{};
    if (!e) return false;
    entries.push_back(e);
  }
  // Fields ranked in the order a document stores them (title, body,
  // headings, tags), so that a term's occurrences usually come out as
  // sorted keys and need no sort.
  auto key = [](const doc::Occ& o, std::uint64_t pos) {
    constexpr std::uint64_t RANK[4] = {0, 2, 3, 1};
    return (RANK[o.field & 3] << 62) | (static_cast<std::uint64_t>(o.line & 0x3FFFFFFFu) << 32) | pos;
  };
  for (std::size_t i = 1; i < entries.size(); ++i) {
    later[i].clear();
    doc::OccCursor cur = d.occurrences(entries[i]);
    doc::Occ o;
    while (cur.next(o)) later[i].push_back(key(o, o.pos));
    if (!std::is_sorted(later[i].begin(), later[i].end())) std::sort(later[i].begin(), later[i].end());
  }
  bool found = false;
  doc::OccCursor cur = d.occurrences(entries[0]);
  doc::Occ o;
  while (!found && cur.next(o)) {
    bool all = true;
    for (std::size_t i = 1; i < entries.size() && all; ++i) {
      std::uint64_t want = std::min<std::uint64_t>(static_cast<std::uint64_t>(o.pos) + i, doc::MAX_U32);
      all = std::binary_search(later[i].begin(), later[i].end(), key(o, want));
    }
    found = all;
  }
  if (!found) return false;
  if (!match_case) return true;
  for (std::size_t k = 0; k < d.line_count(); ++k) {
    std::string_view line = d.line(k);
    if (line.find(phrase.typed[0]) != std::string_view::npos && verify::cased_phrase_in(line, phrase.typed)) return true;
  }
  return verify::cased_phrase_in(d.title(), phrase.typed);
}

bool path_matches(const doc::Doc& d, const query::Path& path) {
  std::string lower = detail::lower(d.path);
  return lower == path.value || (lower.size() > path.value.size() && lower.starts_with(path.value) &&
                               lower[path.value.size()] == '/');
}

bool file_matches(const doc::Doc& d, const query::File& file) {
  return detail::lower(d.title()).find(file.value) != std::string::npos;
}

bool tag_matches(const doc::Doc& d, const query::Tag& tag_clause) {
  for (const std::string& tag : d.tags) {
    std::string lower = detail::lower(tag);
    if (lower == tag_clause.value ||
        (lower.size() > tag_clause.value.size() && lower.starts_with(tag_clause.value) && lower[tag_clause.value.size()] == '/'))
      return true;
  }
  return false;
}

bool line_matches(const doc::Doc& d, const std::vector<std::optional<doc::TermId>>& ids) {
  std::vector<std::uint32_t> common;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i]) return false;
    std::vector<std::uint32_t> lines = d.lines_of(*ids[i]);
    if (i == 0) {
      common = std::move(lines);
    } else {
      std::vector<std::uint32_t> both;
      std::set_intersection(common.begin(), common.end(), lines.begin(), lines.end(), std::back_inserter(both));
      common = std::move(both);
    }
    if (common.empty()) return false;
  }
  return !common.empty();
}

bool section_matches(const doc::Doc& d, const query::Section& section) {
  verify::Wanted wanted(section.words);
  Fence fence = Fence::None;
  int level = 0;  // 0: no heading yet
  for (std::size_t k = 0; k < d.line_count(); ++k) {
    std::string_view t = text::trim(d.line(k));
    if (fence_line(t, fence)) {
      wanted.scan(t);
      continue;
    }
    if (fence != Fence::None) {
      wanted.scan(t);
      continue;
    }
    if (t.empty()) continue;
    int h = 0;
    std::string_view body;
    if (heading_line(t, h, body)) {
      if (wanted.satisfied()) return true;
      if (level == 0 || h <= level) wanted.clear();
      wanted.scan(body);
      level = h;
      continue;
    }
    wanted.scan(t);
  }
  return wanted.satisfied();
}

bool block_matches(const doc::Doc& d, const query::Block& block) {
  verify::Wanted wanted(block.words);
  Fence fence = Fence::None;
  for (std::size_t k = 0; k < d.line_count(); ++k) {
    std::string_view t = text::trim(d.line(k));
    fence_line(t, fence);
    if (t.empty() && fence == Fence::None) {
      if (wanted.satisfied()) return true;
      wanted.clear();
      continue;
    }
    wanted.scan(t);
  }
  return wanted.satisfied();
}

bool task_matches(const doc::Doc& d, const query::Task& task) {
  verify::Wanted wanted(task.words);
  Fence fence = Fence::None;
  for (std::size_t k = 0; k < d.line_count(); ++k) {
    std::string_view t = text::trim(d.line(k));
    if (fence_line(t, fence) || fence != Fence::None) continue;
    bool done = false;
    std::string_view item;
    if (!task_item(t, done, item)) continue;
    bool counted = task.state == query::TaskState::Any || (task.state == query::TaskState::Open && !done) ||
                   (task.state == query::TaskState::Done && done);
    if (!counted) continue;
    wanted.clear();
    wanted.scan(item);
    if (wanted.satisfied()) return true;
  }
  return false;
}

}  // namespace

bool SearchIndex::matches_compiled(const doc::Doc& d, const Compiled& c, bool match_case) const {
  return std::visit(
      overloaded{
          [&](const query::Term& t) { return term_matches(d, t, c.ids, match_case); },
          [&](const query::Phrase& p) { return phrase_matches(d, p, c.ids, match_case); },
          [&](const query::Path& p) { return path_matches(d, p); },
          [&](const query::File& f) { return file_matches(d, f); },
          [&](const query::Tag& t) { return tag_matches(d, t); },
          [&](const query::Line&) { return line_matches(d, c.ids); },
          [&](const query::Section& s) { return section_matches(d, s); },
          [&](const query::Block& b) { return block_matches(d, b); },
          [&](const query::Task& t) { return task_matches(d, t); },
      },
      *c.clause);
}

namespace {

const std::vector<std::string>* words_of(const Clause& c) {
  if (auto* p = std::get_if<query::Phrase>(&c)) return &p->words;
  if (auto* p = std::get_if<query::Line>(&c)) return &p->words;
  return nullptr;
}

}  // namespace

bool SearchIndex::matches(std::string_view path, const Clause& clause, bool match_case) const {
  const doc::Doc* d = doc(path);
  if (!d) return false;
  reset_run_cache();
  return matches_compiled(*d, compile(clause), match_case);
}

namespace {

// Okapi BM25 over the query terms, in 32-bit floats in the order of the
// formula, so that equal notes score equally whatever the platform. `n` and
// document frequencies are held under 65536 as the ranking always has.
struct Bm25 {
  static constexpr float k1 = 1.2f;
  static constexpr float b = 0.75f;

  const std::vector<std::optional<doc::TermId>>& ids;
  std::vector<float> idf;
  float avgdl = 0.0f;

  // `df[k]` is the number of notes holding term k.
  Bm25(const std::vector<std::optional<doc::TermId>>& term_ids, const std::vector<std::size_t>& df, std::size_t live,
       std::uint64_t total_length)
      : ids(term_ids), idf(term_ids.size(), 0.0f) {
    const float n = live >= 65536 ? 65535.0f : static_cast<float>(live);
    avgdl = static_cast<float>(total_length) / n;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      const float f = df[k] >= 65536 ? 65535.0f : static_cast<float>(df[k]);
      idf[k] = std::log(((n - f) + 0.5f) / (f + 0.5f) + 1.0f);
    }
  }

  // The length's share of every term's part of a note's score.
  float norm(float length) const {
    return avgdl > 0.0f ? ((length * b) / avgdl + (1.0f - b)) * k1 : k1 * (1.0f - b);
  }
  // Query term k's part, added in the order of the terms.
  float part(std::size_t k, float tf, float norm) const { return (tf * (k1 + 1.0f) * idf[k]) / (norm + tf); }

  // The note's score; `title` is set when a query term stands in its title.
  float score(const doc::Doc& d, bool& title) const {
    const float n = norm(d.length());
    float sum = 0.0f;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      if (!ids[k]) continue;
      doc::Run e = find_run(d, *ids[k]);
      if (!e) continue;
      const float tf = static_cast<float>(doc::Doc::weighted_tf(e, title));
      if (tf == 0.0f) continue;
      sum = sum + part(k, tf, n);
    }
    return sum;
  }
};

// Lists this long get their notes' counts noted by `prepare_ranking`; a
// shorter one is checked note by note as fast as its counts would be read.
constexpr std::size_t kCountedList = 4096;
// A noted count: the weighted count, at most `kCountCap` (a note with
// more is read), and the title bit.
constexpr std::uint16_t kCountCap = 0x7FFF;
constexpr std::uint16_t kTitleBit = 0x8000;
constexpr std::uint32_t kUncounted = 0xFFFFFFFFu;

struct Scored {
  float score;
  std::uint32_t id;
  bool title;
};

// A long candidate list is checked and scored in stretches, one per thread,
// at least `kStretch` candidates each: checking a note is mostly waiting for
// its data, which several threads do side by side.
constexpr std::size_t kStretch = 8192;
constexpr std::size_t kMaxSearchThreads = 16;

std::size_t search_threads(std::size_t candidates) {
  if (candidates < 2 * kStretch) return 1;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min({candidates / kStretch, kMaxSearchThreads, cores});
}

// Sections, blocks and tasks read every line of a note, and so does a
// case-sensitive term or phrase.
bool costly(const std::vector<Clause>& alternative, bool match_case) {
  for (const Clause& c : alternative) {
    if (std::holds_alternative<query::Section>(c) || std::holds_alternative<query::Block>(c) ||
        std::holds_alternative<query::Task>(c))
      return true;
    if (match_case && (std::holds_alternative<query::Term>(c) || std::holds_alternative<query::Phrase>(c)))
      return true;
  }
  return false;
}

}  // namespace

struct SearchIndex::Counts {
  std::vector<float> length;  // by document number; negative for a free number
  std::unordered_map<doc::TermId, std::vector<std::uint16_t>> lists;  // by term, in its postings' order
};

SearchIndex::CountPlan SearchIndex::plan_counts() const {
  CountPlan plan{slots_.data(), slots_.size(), changes_, {}, postings_.size()};
  for (doc::TermId t = 0; t < postings_.size(); ++t)
    if (postings_[t].size() >= kCountedList) plan.lists.emplace_back(t, &postings_[t]);
  return plan;
}

std::shared_ptr<const SearchIndex::Counts> SearchIndex::count(const CountPlan& plan, std::size_t threads) {
  auto counts = std::make_shared<Counts>();
  counts->length.assign(plan.slot_count, -1.0f);
  std::vector<std::uint32_t> slot(plan.term_count, kUncounted);
  std::vector<std::vector<std::uint16_t>*> out;
  for (std::size_t j = 0; j < plan.lists.size(); ++j) {
    const auto& [t, list] = plan.lists[j];
    slot[t] = static_cast<std::uint32_t>(j);
    auto& counted = counts->lists[t];
    counted.resize(list->size());
    out.push_back(&counted);
  }
  // Each thread walks a stretch of document numbers once, every note's
  // runs in turn, and fills its notes' places in the lists.
  detail::run_crew(
      std::max<std::size_t>(threads, 1), [](std::size_t) {},
      [&](std::size_t t, std::size_t n) {
        const auto lo = static_cast<std::uint32_t>(plan.slot_count * t / n);
        const auto hi = static_cast<std::uint32_t>(plan.slot_count * (t + 1) / n);
        std::vector<std::size_t> at(plan.lists.size());
        for (std::size_t j = 0; j < plan.lists.size(); ++j) {
          const auto& list = *plan.lists[j].second;
          at[j] = static_cast<std::size_t>(std::lower_bound(list.begin(), list.end(), lo) - list.begin());
        }
        for (std::uint32_t id = lo; id < hi; ++id) {
          if (!plan.slots[id]) continue;
          const doc::Doc& d = *plan.slots[id];
          counts->length[id] = d.length();
          d.for_each_run([&](doc::TermId term, doc::Run r) {
            const std::uint32_t j = slot[term];
            if (j == kUncounted) return;
            bool title = false;
            const std::uint32_t tf = doc::Doc::weighted_tf(r, title);
            (*out[j])[at[j]++] =
                static_cast<std::uint16_t>(std::min<std::uint32_t>(tf, kCountCap) | (title ? kTitleBit : 0));
          });
        }
      });
  return counts;
}

bool SearchIndex::take_counts(const CountPlan& plan, std::shared_ptr<const Counts> counts) {
  if (plan.slots != slots_.data() || plan.slot_count != slots_.size() || plan.changes != changes_ ||
      plan.term_count != postings_.size())
    return false;
  counts_ = std::move(counts);
  return true;
}

void SearchIndex::prepare_ranking(std::size_t threads) {
  const CountPlan plan = plan_counts();
  take_counts(plan, count(plan, threads));
}

template <class Ranking, class OnMatch>
void SearchIndex::for_each_counted(const std::vector<Compiled>& clauses, doc::TermId listed, const Ranking& bm25,
                                   const std::vector<char>& skip, OnMatch on_match) const {
  const std::vector<std::uint32_t>& cands = postings_[listed];
  const std::vector<std::uint16_t>& own = counts_->lists.find(listed)->second;
  // A walk along another sorted list, in step with the candidates.
  struct Walk {
    const std::vector<std::uint32_t>* list = nullptr;
    const std::vector<std::uint16_t>* counts = nullptr;
    std::size_t at = 0;
    bool reaches(std::uint32_t id) {
      while (at < list->size() && (*list)[at] < id) ++at;
      return at < list->size() && (*list)[at] == id;
    }
  };
  std::vector<Walk> held;  // the alternative's other terms, each a note must hold
  for (const Compiled& c : clauses)
    if (*c.ids[0] != listed) held.push_back(Walk{&postings_[*c.ids[0]]});
  std::vector<Walk> scored(bm25.ids.size());  // the query's terms; none for the listed term
  for (std::size_t k = 0; k < bm25.ids.size(); ++k) {
    const auto& id = bm25.ids[k];
    if (!id || *id == listed) continue;
    scored[k].list = *id < postings_.size() ? &postings_[*id] : &no_candidates();
    if (auto it = counts_->lists.find(*id); it != counts_->lists.end()) scored[k].counts = &it->second;
  }
  const std::vector<float>& length = counts_->length;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const std::uint32_t id = cands[i];
    if (skip[id] || length[id] < 0.0f) continue;
    bool all = true;
    for (Walk& w : held)
      if (!w.reaches(id)) {
        all = false;
        break;
      }
    if (!all) continue;
    const float norm = bm25.norm(length[id]);
    float sum = 0.0f;
    bool title = false;
    for (std::size_t k = 0; k < bm25.ids.size(); ++k) {
      if (!bm25.ids[k]) continue;
      std::uint16_t noted = kCountCap;
      if (*bm25.ids[k] == listed) {
        noted = own[i];
      } else {
        Walk& w = scored[k];
        if (!w.reaches(id)) continue;
        if (w.counts) noted = (*w.counts)[w.at];
      }
      std::uint32_t tf = noted & kCountCap;
      if (tf == kCountCap) {
        tf = doc::Doc::weighted_tf(slots_[id]->find(*bm25.ids[k]), title);
      } else if (noted & kTitleBit) {
        title = true;
      }
      if (tf == 0) continue;
      sum = sum + bm25.part(k, static_cast<float>(tf), norm);
    }
    on_match(id, sum, title);
  }
}

SearchIndex::Compiled SearchIndex::compile(const Clause& clause) const {
  Compiled c{&clause, {}};
  if (auto* t = std::get_if<query::Term>(&clause)) c.ids.push_back(term_id(t->word));
  else if (auto* w = words_of(clause))
    for (const std::string& word : *w) c.ids.push_back(term_id(word));
  return c;
}

const std::vector<std::uint32_t>& SearchIndex::candidates(const std::vector<Compiled>& clauses, bool costly,
                                                          std::vector<std::uint32_t>& all_docs,
                                                          std::vector<std::uint32_t>& capped) const {
  // The rarest term of the alternative: a note must hold every term.
  const std::vector<std::uint32_t>* chosen = nullptr;
  bool has_term = false;
  for (const Compiled& c : clauses) {
    if (!std::holds_alternative<query::Term>(*c.clause)) continue;
    has_term = true;
    const auto& id = c.ids[0];
    if (!id || *id >= postings_.size() || postings_[*id].empty()) return no_candidates();
    if (!chosen || postings_[*id].size() < chosen->size()) chosen = &postings_[*id];
  }
  if (!has_term) {
    // Without a term every note is a candidate. A phrase or line clause
    // can only hold in notes holding all its words, so unless the
    // candidates are cut to the first ones by path (below), the rarest of
    // those words gives the same matches from fewer checks.
    const std::vector<std::uint32_t>* narrowed = nullptr;
    for (const Compiled& c : clauses) {
      if (!words_of(*c.clause)) continue;
      for (const auto& id : c.ids) {
        const std::vector<std::uint32_t>* list = id && *id < postings_.size() ? &postings_[*id] : &no_candidates();
        if (!narrowed || list->size() < narrowed->size()) narrowed = list;
      }
    }
    if (narrowed && !(costly && live_ > COSTLY_CANDIDATE_CAP)) {
      chosen = narrowed;
    } else {
      if (all_docs.empty())
        for (std::uint32_t id = 0; id < slots_.size(); ++id)
          if (slots_[id]) all_docs.push_back(id);
      chosen = &all_docs;
    }
  }
  if (costly && chosen->size() > COSTLY_CANDIDATE_CAP) {
    capped = *chosen;
    auto by_path = [&](std::uint32_t a, std::uint32_t b) { return slots_[a]->path < slots_[b]->path; };
    std::nth_element(capped.begin(), capped.begin() + COSTLY_CANDIDATE_CAP, capped.end(), by_path);
    capped.resize(COSTLY_CANDIDATE_CAP);
    chosen = &capped;
  }
  return *chosen;
}

template <class OnMatch>
void SearchIndex::for_each_match(const std::vector<Compiled>& clauses, const std::vector<std::uint32_t>& cands,
                                 bool match_case, const std::vector<char>& skip, OnMatch on_match) const {
  // The words whose runs the clauses read (terms, phrases, lines), at
  // most a few.
  std::vector<doc::TermId> wanted;
  for (const Compiled& c : clauses) {
    if (!std::holds_alternative<query::Term>(*c.clause) && !words_of(*c.clause)) continue;
    for (const auto& t : c.ids)
      if (t && wanted.size() < 4) wanted.push_back(*t);
  }
  for (std::size_t i = 0; i < cands.size(); ++i) {
    // Documents are separate allocations: fetch ahead to hide the misses.
    if (i + 8 < cands.size() && slots_[cands[i + 8]]) {
      const doc::Doc& far = *slots_[cands[i + 8]];  // addresses only, nothing read yet
      __builtin_prefetch(&far.terms_);
      __builtin_prefetch(&far.marks_);
    }
    if (i + 4 < cands.size() && slots_[cands[i + 4]]) {
      const doc::Doc& ahead = *slots_[cands[i + 4]];
      __builtin_prefetch(ahead.term_ids().data());
      __builtin_prefetch(ahead.term_ids().data() + ahead.term_ids().size() / 2);
      __builtin_prefetch(ahead.occ_bytes_.data());
      __builtin_prefetch(ahead.marks_.data());
    }
    // Two notes on, their term lists have arrived: find the runs the
    // clauses will read and fetch their first bytes.
    if (i + 2 < cands.size() && slots_[cands[i + 2]]) {
      const doc::Doc& near = *slots_[cands[i + 2]];
      for (const doc::TermId t : wanted)
        if (doc::Run r = near.find(t)) __builtin_prefetch(r.begin);
    }
    std::uint32_t id = cands[i];
    if (skip[id] || !slots_[id]) continue;
    const doc::Doc& d = *slots_[id];
    bool all = true;
    for (const Compiled& c : clauses)
      if (!matches_compiled(d, c, match_case)) {
        all = false;
        break;
      }
    if (all) on_match(id, d);
  }
}

std::optional<doc::TermId> SearchIndex::counted_list(const std::vector<Compiled>& clauses,
                                                     const std::vector<std::uint32_t>& cands, bool match_case) const {
  if (!counts_ || match_case || cands.size() < kCountedList) return std::nullopt;
  std::optional<doc::TermId> listed;
  for (const Compiled& c : clauses) {
    if (!std::holds_alternative<query::Term>(*c.clause) || !c.ids[0]) return std::nullopt;
    if (&postings_[*c.ids[0]] == &cands) listed = *c.ids[0];
  }
  if (listed && !counts_->lists.contains(*listed)) return std::nullopt;
  return listed;
}

std::vector<rank::Hit> SearchIndex::search(const query::SearchQuery& q, std::size_t limit) const {
  reset_run_cache();
  // Query terms: positive words, sorted, without repeats, with their ids.
  std::vector<std::string> terms = q.positive_terms();
  std::sort(terms.begin(), terms.end());
  terms.erase(std::unique(terms.begin(), terms.end()), terms.end());
  std::vector<std::optional<doc::TermId>> term_ids;
  std::vector<std::size_t> df;
  term_ids.reserve(terms.size());
  for (const std::string& t : terms) {
    term_ids.push_back(term_id(t));
    const auto& id = term_ids.back();
    df.push_back(id && *id < postings_.size() ? postings_[*id].size() : 0);
  }
  // A note's score depends only on the note, so it is computed when the
  // note is accepted, while its data is at hand.
  const Bm25 bm25(term_ids, df, live_, total_length_);

  std::vector<char> in_result(slots_.size(), 0);
  std::vector<Scored> scored;
  std::vector<std::uint32_t> all_docs;
  for (const auto& alt : q.alternatives) {
    std::vector<Compiled> clauses;
    clauses.reserve(alt.size());
    for (const Clause& c : alt) clauses.push_back(compile(c));
    std::vector<std::uint32_t> capped;
    const auto& cands = candidates(clauses, costly(alt, q.match_case), all_docs, capped);
    if (const auto listed = counted_list(clauses, cands, q.match_case)) {
      for_each_counted(clauses, *listed, bm25, in_result, [&](std::uint32_t id, float score, bool title) {
        in_result[id] = 1;
        scored.push_back(Scored{score, id, title});
      });
      continue;
    }
    const std::size_t threads = search_threads(cands.size());
    if (threads == 1) {
      for_each_match(clauses, cands, q.match_case, in_result, [&](std::uint32_t id, const doc::Doc& d) {
        in_result[id] = 1;
        bool title = false;
        const float score = bm25.score(d, title);
        scored.push_back(Scored{score, id, title});
      });
      continue;
    }
    // The stretches' hits are joined in candidate order, as one thread finds
    // them. An alternative's candidates are distinct, so only the earlier
    // alternatives' hits are skipped.
    std::vector<std::vector<Scored>> found;
    detail::run_crew(
        threads, [&](std::size_t n) { found.resize(n); },
        [&](std::size_t t, std::size_t n) {
          const std::vector<std::uint32_t> stretch(cands.begin() + static_cast<std::ptrdiff_t>(cands.size() * t / n),
                                                   cands.begin() + static_cast<std::ptrdiff_t>(cands.size() * (t + 1) / n));
          if (t != 0) reset_run_cache();
          // Filled apart and moved in once: the threads' lists sit side by
          // side, and growing them in place would share their cache lines.
          std::vector<Scored> mine;
          for_each_match(clauses, stretch, q.match_case, in_result, [&](std::uint32_t id, const doc::Doc& d) {
            bool title = false;
            const float score = bm25.score(d, title);
            mine.push_back(Scored{score, id, title});
          });
          found[t] = std::move(mine);
        });
    for (const auto& part : found) {
      for (const Scored& h : part) {
        in_result[h.id] = 1;
        scored.push_back(h);
      }
    }
  }

  for (const Clause& ex : q.exclusions) {
    Compiled c = compile(ex);
    std::erase_if(scored, [&](const Scored& h) { return matches_compiled(*slots_[h.id], c, q.match_case); });
  }

  // Top k: higher scores first, then paths in byte order; paths are
  // distinct, so the order is total and the best `limit` can be picked
  // without sorting the rest.
  auto better = [&](const Scored& a, const Scored& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    return slots_[a.id]->path < slots_[b.id]->path;
  };
  std::size_t keep = std::min(limit, scored.size());
  std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep), scored.end(), better);
  std::vector<rank::Hit> hits;
  hits.reserve(keep);
  for (std::size_t i = 0; i < keep; ++i) {
    const doc::Doc& d = *slots_[scored[i].id];
    hits.push_back(rank::Hit{d.path, {}, scored[i].score, scored[i].title});
    if (live_ > 0) hits.back().snippets = snippets(d, terms, term_ids);
  }
  return hits;
}

std::vector<rank::Snippet> SearchIndex::snippets(const doc::Doc& d, const std::vector<std::string>& terms,
                                                 const std::vector<std::optional<doc::TermId>>& ids) const {
  // (line, term) pairs of every occurrence of every query term.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  for (std::uint32_t k = 0; k < ids.size(); ++k) {
    if (!ids[k]) continue;
    doc::Run e = d.find(*ids[k]);
    if (!e) continue;
    doc::OccCursor cur = d.occurrences(e);
    doc::Occ o;
    while (cur.next(o))
      if (o.line != 0) pairs.emplace_back(o.line, k);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;  // (line, distinct terms)
  for (const auto& [line, term] : pairs) {
    if (!lines.empty() && lines.back().first == line) ++lines.back().second;
    else lines.emplace_back(line, 1);
  }
  std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (lines.size() > rank::SNIPPET_CANDIDATE_LINES) lines.resize(rank::SNIPPET_CANDIDATE_LINES);

  std::vector<rank::Snippet> out;
  std::string scratch;
  for (const auto& [line, count] : lines) {
    std::size_t i = line - 1;
    if (i >= d.line_count()) continue;
    std::string_view t = text::trim(d.line(i));
    std::size_t chars = 0, cut = 0;
    while (cut < t.size() && chars < rank::SNIPPET_CHARS) {
      cut += char_at(t, cut).len;
      ++chars;
    }
    rank::Snippet s{std::string(t.substr(0, std::min(cut, t.size()))), {}, line};
    tokenize::for_each_token(s.text, scratch, [&](std::string_view tok, std::size_t start, std::size_t end) {
      if (std::binary_search(terms.begin(), terms.end(), tok)) s.spans.emplace_back(start, end);
    });
    out.push_back(std::move(s));
  }
  if (std::any_of(out.begin(), out.end(), [](const rank::Snippet& s) { return !s.spans.empty(); }))
    std::erase_if(out, [](const rank::Snippet& s) { return s.spans.empty(); });
  if (out.size() > rank::MAX_SNIPPETS) out.resize(rank::MAX_SNIPPETS);
  return out;
}

}  // namespace vt::index::search
