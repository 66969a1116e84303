#include "engine/lint/lint.hpp"

#include <algorithm>

#include "engine/vault/session.hpp"

namespace engine::lint {

namespace {

// A word known to two notes or more passes the spelling rule.
constexpr std::uint32_t kKnownFrom = 2;

}  // namespace

void ParallelInterner::intern(::lint::learn::NoteLearning& learned) {
  const ::lint::words::WordTable& note = learned.words;
  std::vector<std::uint32_t> ids;
  {
    // After the first notes almost every word is known: looking them up
    // is shared, only new words wait for each other.
    const std::shared_lock lock(mutex_);
    words_.find_all(note, ids);
  }
  if (std::find(ids.begin(), ids.end(), ::lint::words::WordTable::kMissing) != ids.end()) {
    const std::unique_lock lock(mutex_);
    for (std::uint32_t i = 0; i < note.size(); ++i) {
      if (ids[i] == ::lint::words::WordTable::kMissing) ids[i] = words_.intern(note[i], note.hash_of(i)).first;
    }
  }
  learned.ids = std::move(ids);
  learned.words = {};
}

void Lint::record(std::string_view path, ::lint::learn::NoteLearning&& learned) {
  if (!vault::session::is_markdown(path)) return;
  auto it = notes.find(path);
  if (it == notes.end()) {
    it = notes.emplace(std::string(path), Learned{}).first;
  } else {
    forget_words(path);
  }
  Learned& note = it->second;
  note.vote = learned.vote;
  if (learned.ids) {
    note.words = std::move(*learned.ids);
  } else {
    words.find_all(learned.words, note.words);
    for (std::uint32_t i = 0; i < learned.words.size(); ++i) {
      if (note.words[i] == ::lint::words::WordTable::kMissing) {
        note.words[i] = words.intern(learned.words[i], learned.words.hash_of(i)).first;
      }
    }
  }
  for (std::uint32_t id : note.words) {
    if (id >= word_counts.size()) word_counts.resize(std::max<std::size_t>(id + 1, 2 * word_counts.size()), 0);
    ++word_counts[id];
  }
  total.reset();
  known_words.reset();
}

void Lint::forget_words(std::string_view path) {
  auto it = notes.find(path);
  if (it == notes.end()) return;
  for (std::uint32_t id : it->second.words) {
    if (word_counts[id] > 0) --word_counts[id];
  }
  it->second.words.clear();
}

void Lint::forget(std::string_view path) {
  forget_words(path);
  if (auto it = notes.find(path); it != notes.end()) notes.erase(it);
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
  auto it = notes.find(from);
  if (it == notes.end() || !vault::session::is_markdown(to)) return false;
  if (from == to) return true;
  if (auto old = notes.find(to); old != notes.end()) {
    forget_words(to);
    notes.erase(old);
    total.reset();
    known_words.reset();
  }
  auto node = notes.extract(notes.find(from));
  node.key() = std::string(to);
  notes.insert(std::move(node));
  return true;
}

void Lint::adopt_learning(Lint&& built) {
  notes = std::move(built.notes);
  words = std::move(built.words);
  word_counts = std::move(built.word_counts);
  total.reset();
  known_words.reset();
}

::lint::style::Vote Lint::vault_total() {
  if (!total) {
    ::lint::style::Vote sum;
    for (const auto& [path, note] : notes) sum.add(note.vote);
    total = sum;
  }
  return *total;
}

std::shared_ptr<const ::lint::model::KnownWords> Lint::known() {
  if (!known_words) {
    std::vector<std::string> known;
    for (std::uint32_t id = 0; id < words.size() && id < word_counts.size(); ++id) {
      if (word_counts[id] >= kKnownFrom) known.emplace_back(words[id]);
    }
    known_words = std::make_shared<const ::lint::model::KnownWords>(std::move(known));
  }
  return known_words;
}

}  // namespace engine::lint
