#include "knowledge/vocab.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "order.hpp"
#include "runs.hpp"

namespace knowledge::vocab {

namespace {

constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kQuestionTermsLooked = 64;
constexpr double kMaxWeight = 0.6;
constexpr double kMinNpmi = 0.35;
constexpr double kMaxShare = 0.2;          // of all term lists, above which a term is never proposed
constexpr std::uint32_t kShareTestFrom = 50;  // term lists needed before the share test applies
// Pairs looked up this many ahead of their use have their slots asked for.
constexpr std::size_t kPairsAhead = 16;
// Terms whose counts are asked for ahead of their admission.
constexpr std::size_t kTermsAhead = 8;

std::uint64_t pair_key(TermId a, TermId b) {
  if (a > b) std::swap(a, b);
  return (static_cast<std::uint64_t>(a) << 32) | b;
}

void add_saturating(std::uint32_t& v) {
  if (v != UINT32_MAX) ++v;
}
void sub_saturating(std::uint32_t& v) {
  if (v != 0) --v;
}

}  // namespace

void Vocab::ensure(TermId id) {
  if (counts_.size() <= id) {
    counts_.resize(id + 1, 0);
    partners_.resize(id + 1);
  }
}

void Vocab::drop_pair(TermId a, TermId b) {
  const auto key = pair_key(a, b);
  const auto c = pairs_.get(key);
  if (c == 0) return;
  if (c >= 2) {
    pairs_.at(key) = c - 1;
    return;
  }
  pairs_.erase(key);
  auto drop = [](std::vector<TermId>& v, TermId t) {
    auto it = std::find(v.begin(), v.end(), t);
    if (it != v.end()) {
      *it = v.back();
      v.pop_back();
    }
  };
  drop(partners_[a], b);
  drop(partners_[b], a);
}

const std::vector<std::uint64_t>& Vocab::pairs_of(std::span<const TermId> list) {
  auto& keys = pair_keys_;
  keys.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    for (std::size_t j = i + 1; j < list.size(); ++j) keys.push_back(pair_key(list[i], list[j]));
  }
  for (std::size_t p = 0; p < std::min(kPairsAhead, keys.size()); ++p) pairs_.prefetch(keys[p]);
  return keys;
}

void Vocab::apply(const IdLists& lists, bool add, const std::vector<std::uint8_t>* kept) {
  for (std::size_t l = 0; l < lists.size(); ++l) {
    if (kept && l < kept->size() && (*kept)[l]) continue;
    const auto list = lists[l];
    if (add) {
      add_saturating(passage_count_);
    } else {
      sub_saturating(passage_count_);
    }
    for (TermId t : list) {
      ensure(t);
      auto& c = counts_[t];
      if (add) {
        if (c == 0) ++term_count_;
        add_saturating(c);
      } else if (c != 0) {
        if (--c == 0) --term_count_;
      }
    }
    if (!add) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) drop_pair(list[i], list[j]);
      }
      continue;
    }
    // Each pair's slot is asked for some pairs ahead of its count.
    const auto& keys = pairs_of(list);
    for (std::size_t p = 0; p < keys.size(); ++p) {
      if (p + kPairsAhead < keys.size()) pairs_.prefetch(keys[p + kPairsAhead]);
      count_pair(keys[p]);
    }
  }
}

void Vocab::count_pair(std::uint64_t key) {
  auto& c = pairs_.at(key);
  if (c == 0) {
    const auto a = static_cast<TermId>(key >> 32);
    const auto b = static_cast<TermId>(key);
    partners_[a].push_back(b);
    partners_[b].push_back(a);
  }
  add_saturating(c);
}

std::expected<void, error::Error> Vocab::update(std::string_view path, std::string_view text) {
  if (path.empty() || path.size() > kMaxPathBytes) return std::unexpected(error::Error::invalid_path());
  auto note = analysis::analyse(text);
  if (!note) return std::unexpected(note.error());
  return learn(path, *note);
}

std::expected<void, error::Error> Vocab::learn(std::string_view path, const analysis::NoteTerms& note) {
  if (path.empty() || path.size() > kMaxPathBytes) return std::unexpected(error::Error::invalid_path());
  std::vector<TermId> scratch;
  const auto global = analysis::term_ids(note, *lexicon_, scratch);
  IdLists lists;
  lists.terms.reserve(note.list_terms.size());
  for (auto local : note.list_terms) lists.terms.push_back(global[local]);
  lists.ends = note.list_ends;
  return replace_ids(path, std::move(lists));
}

std::expected<void, error::Error> Vocab::replace(std::string_view path, const TermLists& lists) {
  IdLists ids;
  for (const auto& l : lists) {
    for (const auto& t : l) ids.terms.push_back(lexicon_->intern(t));
    ids.ends.push_back(static_cast<std::uint32_t>(ids.terms.size()));
  }
  return replace_ids(path, std::move(ids));
}

std::optional<std::uint64_t> Vocab::fewest_new_pairs(std::span<const TermId> list) {
  const std::size_t n = list.size();
  if (mark_.size() < lexicon_->size()) {
    mark_.resize(lexicon_->size(), 0);
    place_.resize(lexicon_->size(), 0);
  }
  if (++marking_ == 0) {
    std::fill(mark_.begin(), mark_.end(), 0);
    marking_ = 1;
  }
  // A term with p partners is paired with at most p of the list's other
  // terms: at least n - 1 - p of its pairs here are new, and each new pair
  // is counted for both its terms.
  std::uint64_t most = 0;
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const TermId t = list[i];
    if (t >= mark_.size() || mark_[t] == marking_) return std::nullopt;  // a term twice
    mark_[t] = marking_;
    place_[t] = static_cast<std::uint32_t>(i);
    const std::size_t p = count(t) == 0 ? 0 : partners_[t].size();  // no list holds it yet: in no pair
    const std::uint64_t missing = p >= n - 1 ? 0 : n - 1 - p;
    most = std::max(most, missing);
    sum += missing;
  }
  return std::max(most, (sum + 1) / 2);
}

bool Vocab::gather_new_pairs(std::span<const TermId> list, std::uint64_t room) {
  // Called right after `fewest_new_pairs` of the same list: its terms are
  // marked. The few terms with the fewest partners lack the most pairs;
  // their partner lists tell which, without the pair table.
  constexpr std::size_t kLooked = 3;
  TermId low[kLooked];
  std::size_t low_partners[kLooked];
  std::size_t found = 0;
  for (TermId t : list) {
    const std::size_t p = count(t) == 0 ? 0 : partners_[t].size();
    std::size_t at = found < kLooked ? found++ : kLooked;
    while (at > 0 && low_partners[at - 1] > p) {
      if (at < kLooked) {
        low[at] = low[at - 1];
        low_partners[at] = low_partners[at - 1];
      }
      --at;
    }
    if (at < kLooked) {
      low[at] = t;
      low_partners[at] = p;
    }
  }
  auto& paired = paired_;  // by place in the list
  for (std::size_t k = 0; k < found; ++k) {
    const TermId f = low[k];
    paired.assign(list.size(), 0);
    if (count(f) != 0) {
      for (TermId t : partners_[f]) {
        if (t < mark_.size() && mark_[t] == marking_) paired[place_[t]] = 1;
      }
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
      const TermId t = list[i];
      if (t == f || paired[i]) continue;
      const auto key = pair_key(f, t);
      auto& seen = fresh_.at(key);
      if (seen == 0) {
        seen = 1;
        fresh_keys_.push_back(key);
        if (fresh_.size() > room) return true;
      }
    }
  }
  return false;
}

std::expected<void, error::Error> Vocab::replace_ids(std::string_view path, IdLists lists) {
  if (notes_.size() >= kMaxNotes && !contains(path)) return std::unexpected(error::Error::index_full(kMaxNotes));

  // Admission: known terms stay; new ones while the budget lasts, in order.
  // Lists left empty go.
  std::size_t budget = term_count_ >= kMaxTerms ? 0 : kMaxTerms - term_count_;
  if (stamp_.size() < lexicon_->size()) stamp_.resize(lexicon_->size(), 0);
  if (++call_ == 0) {
    std::fill(stamp_.begin(), stamp_.end(), 0);
    call_ = 1;
  }
  // A list of two terms or more holding a term no list holds yet brings a
  // pair not yet counted: with no room left for pairs the note is refused
  // at once (as the counting below would refuse it, only sooner).
  const bool full = pairs_.size() >= kMaxPairs;
  {
    std::size_t kept = 0;
    std::size_t lists_kept = 0;
    std::uint32_t from = 0;
    for (std::size_t l = 0; l < lists.ends.size(); ++l) {
      const std::uint32_t to = lists.ends[l];
      const std::size_t start = kept;
      bool unpaired = false;
      for (std::uint32_t k = from; k < to; ++k) {
        if (k + kTermsAhead < lists.terms.size() && lists.terms[k + kTermsAhead] < counts_.size()) {
          __builtin_prefetch(counts_.data() + lists.terms[k + kTermsAhead]);
        }
        const TermId t = lists.terms[k];
        if (count(t) == 0) {
          if (stamp_[t] != call_) {
            if (budget == 0) continue;
            --budget;
            stamp_[t] = call_;
          }
          unpaired = true;
        }
        lists.terms[kept++] = t;
      }
      from = to;
      if (full && unpaired && kept - start >= 2) return std::unexpected(error::Error::index_full(kMaxPairs));
      if (kept > start) lists.ends[lists_kept++] = static_cast<std::uint32_t>(kept);
    }
    lists.terms.resize(kept);
    lists.ends.resize(lists_kept);
  }

  // A list equal to the one the note had at the same place is neither taken
  // out nor put back: the counts come out the same, and an edit that
  // touches one passage costs one list.
  // Where the note is, or goes: the one walk of the notes' tree, but for a
  // note after every stored one (as notes come in path order), which goes
  // at the end.
  const auto found =
      notes_.empty() || notes_.rbegin()->first < path ? notes_.end() : notes_.lower_bound(path);
  const bool stored = found != notes_.end() && found->first == path;
  auto& kept = kept_;
  kept.assign(lists.size(), 0);
  if (stored) {
    const IdLists& before = found->second;
    for (std::size_t k = 0; k < std::min(before.size(), lists.size()); ++k) {
      kept[k] = std::ranges::equal(before[k], lists[k]) ? 1 : 0;
    }
  }

  // The new pairs of the whole note, each counted once (a kept list has
  // every pair already). A note with too many is mostly refused by the
  // partner counts of one list's terms, or by the pairs that its terms with
  // the fewest partners lack, before each pair is looked up.
  const std::uint64_t room = pairs_.size() >= kMaxPairs ? 0 : kMaxPairs - pairs_.size();
  std::uint64_t most = 0;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::uint64_t n = kept[l] ? 0 : lists[l].size();
    most += n * (n - (n > 0 ? 1 : 0)) / 2;
  }
  // With room for every pair of the note, none needs counting.
  auto& fresh = fresh_;
  fresh.clear(fresh_keys_);
  if (fresh_keys_.capacity() > 4096) {
    fresh_keys_ = std::vector<std::uint64_t>();
  } else {
    fresh_keys_.clear();
  }
  if (most > room) {
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if (kept[l] || lists[l].size() < 2) continue;
      const auto fewest = fewest_new_pairs(lists[l]);
      if (fewest && (*fewest > room || gather_new_pairs(lists[l], room))) {
        return std::unexpected(error::Error::index_full(kMaxPairs));
      }
    }
  }
  for (std::size_t l = 0; l < lists.size() && most > room; ++l) {
    if (kept[l]) continue;
    const auto& keys = pairs_of(lists[l]);
    for (std::size_t p = 0; p < keys.size(); ++p) {
      if (p + kPairsAhead < keys.size()) pairs_.prefetch(keys[p + kPairsAhead]);
      const auto key = keys[p];
      if (pairs_.get(key) != 0) continue;
      if (room == 0) return std::unexpected(error::Error::index_full(kMaxPairs));
      auto& seen = fresh.at(key);
      if (seen == 0) {
        seen = 1;
        fresh_keys_.push_back(key);
        if (fresh.size() > room) return std::unexpected(error::Error::index_full(kMaxPairs));
      }
    }
  }

  if (stored) {
    apply(found->second, false, &kept);
    apply(lists, true, &kept);
    found->second = std::move(lists);
  } else {
    apply(lists, true);
    notes_.emplace_hint(found, std::string(path), std::move(lists));
  }
  return {};
}

void Vocab::shrink_to_fit(std::size_t threads) {
  detail::in_runs(partners_.size(), threads, [this](std::size_t from, std::size_t to) {
    for (std::size_t t = from; t < to; ++t) partners_[t].shrink_to_fit();
  });
  partners_.shrink_to_fit();
  counts_.shrink_to_fit();
}

bool Vocab::remove(std::string_view path) {
  auto it = notes_.find(path);
  if (it == notes_.end()) return false;
  IdLists lists = std::move(it->second);
  notes_.erase(it);
  apply(lists, false);
  return true;
}

bool Vocab::rename(std::string_view from, std::string_view to) {
  auto it = notes_.find(from);
  if (it == notes_.end()) return false;
  if (from == to) return true;
  auto node = notes_.extract(it);
  remove(to);
  node.key() = std::string(to);
  notes_.insert(std::move(node));
  return true;
}

std::uint32_t Vocab::df(std::string_view term) const {
  auto id = lexicon_->find(term);
  return id ? count(*id) : 0;
}

std::uint32_t Vocab::pair(std::string_view a, std::string_view b) const {
  auto x = lexicon_->find(a);
  auto y = lexicon_->find(b);
  if (!x || !y || *x == *y) return 0;
  return pairs_.get(pair_key(*x, *y));
}

std::vector<std::string> Vocab::paths() const {
  std::vector<std::string> out;
  out.reserve(notes_.size());
  for (const auto& [p, l] : notes_) out.push_back(p);
  return out;
}

std::optional<TermLists> Vocab::lists(std::string_view path) const {
  auto it = notes_.find(path);
  if (it == notes_.end()) return std::nullopt;
  TermLists out;
  const IdLists& lists = it->second;
  for (std::size_t l = 0; l < lists.size(); ++l) {
    auto& one = out.emplace_back();
    for (TermId t : lists[l]) one.emplace_back(lexicon_->text(t));
  }
  return out;
}

std::vector<Expansion> Vocab::expand(std::span<const std::string> question, std::size_t max) const {
  std::vector<Expansion> out;
  const std::uint32_t n_lists = passage_count_;
  if (max == 0 || n_lists == 0) return out;
  const std::size_t limit = std::min(max, kMaxExpansions);
  const double n = n_lists;

  std::vector<TermId> asked;
  for (const auto& q : question) {
    if (auto id = lexicon_->find(q)) asked.push_back(*id);
  }
  auto is_question = [&](TermId t) { return std::find(asked.begin(), asked.end(), t) != asked.end(); };

  struct Candidate {
    double weight;
    std::string_view source;
  };
  std::unordered_map<TermId, Candidate> best;
  const std::size_t looked = std::min(question.size(), kQuestionTermsLooked);
  for (std::size_t qi = 0; qi < looked; ++qi) {
    auto qid = lexicon_->find(question[qi]);
    if (!qid) continue;
    const std::uint32_t df_q = count(*qid);
    if (df_q < 2 || *qid >= partners_.size() || partners_[*qid].empty()) continue;
    for (TermId t : partners_[*qid]) {
      if (is_question(t)) continue;
      const std::uint32_t c = pairs_.get(pair_key(*qid, t));
      if (c < 2) continue;
      const std::uint32_t df_t = count(t);
      if (df_t < 2) continue;
      if (n_lists >= kShareTestFrom && static_cast<double>(df_t) / n > kMaxShare) continue;
      const double pmi = std::log(n * c / (static_cast<double>(df_t) * df_q));
      const double npmi = pmi / std::max(-std::log(c / n), std::numeric_limits<double>::epsilon());
      if (npmi < kMinNpmi) continue;
      const double weight = kMaxWeight * std::min(npmi, 1.0);
      auto [it, added] = best.try_emplace(t, Candidate{weight, question[qi]});
      if (added) continue;
      if (weight > it->second.weight) {
        it->second = {weight, question[qi]};
      } else if (weight == it->second.weight && std::string_view(question[qi]) < it->second.source) {
        it->second.source = question[qi];
      }
    }
  }
  out.reserve(best.size());
  for (const auto& [t, c] : best) {
    out.push_back({std::string(lexicon_->text(t)), std::string(c.source), static_cast<float>(c.weight)});
  }
  std::sort(out.begin(), out.end(), [](const Expansion& a, const Expansion& b) {
    const auto ka = order::total_key(a.weight);
    const auto kb = order::total_key(b.weight);
    if (ka != kb) return ka > kb;
    return a.term < b.term;
  });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace knowledge::vocab
