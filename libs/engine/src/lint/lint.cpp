#include "engine/lint/lint.hpp"

#include "engine/vault/session.hpp"

namespace engine::lint {

namespace {

// A word known to two notes or more passes the spelling rule.
constexpr std::uint32_t kKnownFrom = 2;

}  // namespace

void Lint::record(std::string_view path, ::lint::learn::NoteLearning learned) {
  if (!vault::session::is_markdown(path)) return;
  const std::string key(path);
  votes[key] = learned.vote;
  total.reset();
  forget_words(path);
  std::vector<std::uint32_t> ids;
  ids.reserve(learned.words.size());
  for (auto& w : learned.words) {
    auto [it, fresh] = word_ids.try_emplace(std::move(w), static_cast<std::uint32_t>(words.size()));
    if (fresh) {
      words.push_back(it->first);
      word_counts.push_back(0);
    }
    ++word_counts[it->second];
    ids.push_back(it->second);
  }
  note_words[key] = std::move(ids);
  known_words.reset();
}

void Lint::forget_words(std::string_view path) {
  auto it = note_words.find(std::string(path));
  if (it == note_words.end()) return;
  for (std::uint32_t id : it->second) {
    if (word_counts[id] > 0) --word_counts[id];
  }
  note_words.erase(it);
}

void Lint::forget(std::string_view path) {
  const std::string key(path);
  votes.erase(key);
  forget_words(path);
  known_words.reset();
  if (auto it = dismissed.find(path); it != dismissed.end()) {
    dismissed.erase(it);
    dismissed_changed = true;
  }
  total.reset();
}

void Lint::move_dismissed(std::string_view from, std::string_view to) {
  auto it = dismissed.find(from);
  if (it == dismissed.end()) return;
  auto keys = std::move(it->second);
  dismissed.erase(it);
  dismissed.insert_or_assign(std::string(to), std::move(keys));
  dismissed_changed = true;
}

bool Lint::move_learning(std::string_view from, std::string_view to) {
  auto vote = votes.find(std::string(from));
  auto ids = note_words.find(std::string(from));
  if (vote == votes.end() || ids == note_words.end() || !vault::session::is_markdown(to)) return false;
  if (from == to) return true;
  const std::string key(to);
  if (votes.contains(key) || note_words.contains(key)) {
    votes.erase(key);
    forget_words(to);
    total.reset();
    known_words.reset();
  }
  auto v = votes.extract(vote);
  v.key() = key;
  votes.insert(std::move(v));
  auto w = note_words.extract(ids);
  w.key() = key;
  note_words.insert(std::move(w));
  return true;
}

void Lint::adopt_learning(Lint&& built) {
  votes = std::move(built.votes);
  note_words = std::move(built.note_words);
  words = std::move(built.words);
  word_counts = std::move(built.word_counts);
  word_ids = std::move(built.word_ids);
  total.reset();
  known_words.reset();
}

::lint::style::Vote Lint::vault_total() {
  if (!total) {
    ::lint::style::Vote sum;
    for (const auto& [path, vote] : votes) sum.add(vote);
    total = sum;
  }
  return *total;
}

std::shared_ptr<const ::lint::model::KnownWords> Lint::known() {
  if (!known_words) {
    std::vector<std::string> known;
    for (std::size_t id = 0; id < words.size(); ++id) {
      if (word_counts[id] >= kKnownFrom) known.push_back(words[id]);
    }
    known_words = std::make_shared<const ::lint::model::KnownWords>(std::move(known));
  }
  return known_words;
}

}  // namespace engine::lint
