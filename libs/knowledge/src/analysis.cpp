#include "knowledge/analysis.hpp"

#include <algorithm>
#include <functional>
#include <numeric>

#include "knowledge/tokens.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::analysis {

namespace {

bool learnable(std::string_view term) {
  std::size_t chars = 0;
  bool letter = false;
  for (std::size_t i = 0; i < term.size();) {
    const unsigned char c = static_cast<unsigned char>(term[i]);
    if (c < 0x80) {
      letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ++i;
    } else {
      auto d = text::decode_at(term, i);
      letter = letter || text::is_alphabetic(d.cp);
      i += d.len == 0 ? 1 : d.len;
    }
    ++chars;
  }
  return chars >= kShortestLearnedTerm && letter;
}

// The note's distinct terms by text: an open-addressing table of local ids
// (hash, id), at most half full.
class LocalTerms {
 public:
  explicit LocalTerms(std::vector<std::string>& terms) : terms_(terms) {}

  // The term's local id and whether it is new.
  std::pair<std::uint32_t, bool> id(std::string_view term) {
    if ((terms_.size() + 1) * 2 > slots_.size()) grow();
    const auto h = static_cast<std::uint32_t>(std::hash<std::string_view>{}(term));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      auto& s = slots_[i];
      if (s.id == kEmpty) {
        s = {static_cast<std::uint32_t>(terms_.size()), h};
        terms_.emplace_back(term);
        return {s.id, true};
      }
      if (s.hash == h && terms_[s.id] == term) return {s.id, false};
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t id = kEmpty;
    std::uint32_t hash = 0;
  };
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 256 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (const auto& s : old) {
      if (s.id == kEmpty) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].id != kEmpty) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }
  std::vector<std::string>& terms_;
  std::vector<Slot> slots_;
};

}  // namespace

std::string_view passage_text(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || end > text.size() || !text::is_char_boundary(text, start) || !text::is_char_boundary(text, end)) {
    return {};
  }
  return text.substr(start, end - start);
}

std::expected<NoteTerms, error::Error> analyse(std::string_view text) {
  auto cut = chunk::chunk(text);
  if (!cut) return std::unexpected(cut.error());
  NoteTerms out;
  out.truncated = cut->truncated;
  out.passages.reserve(cut->chunks.size());
  LocalTerms local(out.terms);
  std::vector<std::uint32_t> slot;     // per local term: its position in the passage's counts, or kNone
  std::vector<std::uint32_t> in_list;  // per local term: the last passage whose list holds it, + 1
  std::vector<std::uint8_t> is_learnable;
  constexpr std::uint32_t kNone = UINT32_MAX;

  for (std::size_t pi = 0; pi < cut->chunks.size(); ++pi) {
    auto& c = cut->chunks[pi];
    Passage p;
    const std::string_view body = passage_text(text, c.start, c.end);
    std::vector<std::uint32_t> list;
    const bool learns = pi < kLearnedPassages;
    tokens::TermScanner scan(body);
    std::uint64_t length = 0;
    while (scan.next()) {
      ++length;
      const auto [id, added] = local.id(scan.term());
      if (added) {
        slot.push_back(kNone);
        in_list.push_back(0);
        is_learnable.push_back(learnable(scan.term()) ? 1 : 0);
      }
      if (slot[id] == kNone) {
        slot[id] = static_cast<std::uint32_t>(p.counts.size());
        p.counts.emplace_back(id, 0);
      }
      auto& tf = p.counts[slot[id]].second;
      if (tf != UINT32_MAX) ++tf;
      if (learns && list.size() < kTermsPerList && is_learnable[id] && in_list[id] != pi + 1) {
        in_list[id] = static_cast<std::uint32_t>(pi + 1);
        list.push_back(id);
      }
    }
    for (auto& [id, tf] : p.counts) slot[id] = kNone;
    p.length = length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
    p.chunk = std::move(c);
    out.passages.push_back(std::move(p));
    if (!list.empty()) out.lists.push_back(std::move(list));
  }
  return out;
}

std::expected<NoteTerms, error::Error> analyse(std::string_view text, SharedLexicon lexicon) {
  auto out = analyse(text);
  if (!out || !lexicon) return out;
  out->ids.resize(out->terms.size());
  lexicon->intern_all(out->terms, out->ids);
  out->by_id.resize(out->terms.size());
  std::iota(out->by_id.begin(), out->by_id.end(), 0u);
  std::sort(out->by_id.begin(), out->by_id.end(), [&](std::uint32_t a, std::uint32_t b) { return out->ids[a] < out->ids[b]; });
  out->lexicon = std::move(lexicon);
  return out;
}

std::span<const TermId> term_ids(const NoteTerms& note, Lexicon& lexicon, std::vector<TermId>& scratch) {
  if (note.lexicon.get() == &lexicon && note.ids.size() == note.terms.size()) return note.ids;
  scratch.resize(note.terms.size());
  lexicon.intern_all(note.terms, scratch);
  return scratch;
}

}  // namespace knowledge::analysis
