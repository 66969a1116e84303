#include "knowledge/analysis.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "knowledge/tokens.hpp"
#include "varint.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace knowledge::analysis {

namespace {

constexpr TermId kStopWord = UINT32_MAX;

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

// A word's first eight bytes as one number (zero-padded) and a hash of all of it.
struct Key {
  std::uint64_t head = 0;
  std::uint32_t hash = 0;
};

Key word_key(std::string_view w) {
  const auto* p = reinterpret_cast<const unsigned char*>(w.data());
  const std::size_t n = w.size();
  Key k;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
  if (n >= 8) {
    std::memcpy(&k.head, p, 8);
    std::size_t i = 8;
    h = (h ^ k.head) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
      h ^= h >> 31;
    }
    if (i < n) {
      // The last eight bytes, overlapping what came before.
      std::uint64_t v;
      std::memcpy(&v, p + n - 8, 8);
      h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
      h ^= h >> 31;
    }
  } else {
    // Two loads that may overlap; the bytes they share are the same.
    if (n >= 4) {
      std::uint32_t lo;
      std::uint32_t hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      k.head = std::uint64_t{lo} | (std::uint64_t{hi} << (8 * (n - 4)));
    } else if (n >= 2) {
      std::uint16_t lo;
      std::memcpy(&lo, p, 2);
      k.head = std::uint64_t{lo} | (std::uint64_t{p[n - 1]} << (8 * (n - 1)));
    } else if (n == 1) {
      k.head = p[0];
    }
    h = (h ^ k.head) * 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 31;
  }
  h *= 0x94d049bb133111ebULL;
  k.hash = static_cast<std::uint32_t>(h >> 32);
  return k;
}

// What each word as written gives in one lexicon: its term's id (or that
// it is a stop word) and whether the term is learned. An open-addressing
// table at most three quarters full of 16-byte slots: a word of up to eight
// bytes is held in its slot, a longer one's length and bytes are kept
// alongside and its slot holds where.
class WordCache {
 public:
  struct Entry {
    TermId id = kStopWord;
    bool learnable = false;
  };

  void use(const Lexicon& lexicon) {
    if (serial_ == lexicon.serial()) return;
    *this = WordCache();
    serial_ = lexicon.serial();
  }

  // Asks the processor to bring in the word's first slot.
  void prefetch(const Key& key) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[key.hash & (slots_.size() - 1)]);
  }

  // For a word longer than eight bytes, asks for its kept bytes too once
  // its first slot is in (a slot of a long word holds where they are).
  void prefetch_long(const Key& key) const {
    if (slots_.empty()) return;
    const Slot& s = slots_[key.hash & (slots_.size() - 1)];
    if (s.value != kEmpty && (s.value & kLong) != 0 && s.hash == key.hash) __builtin_prefetch(bytes_.data() + s.head);
  }

  Entry get(std::string_view word, const Key& key, bool ascii, Lexicon& lexicon, std::string& buffer) {
    const bool is_long = word.size() > 8;
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = key.hash & mask;
    for (;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty) break;
      if (s.hash != key.hash || ((s.value & kLong) != 0) != is_long) continue;
      if (is_long) {
        const char* kept = bytes_.data() + s.head;
        std::uint32_t size;
        std::memcpy(&size, kept, sizeof size);
        if (size != word.size() || std::memcmp(kept + sizeof size, word.data(), word.size()) != 0) continue;
      } else if (s.head != key.head) {
        continue;
      }
      return unpack(s.value);
    }
    Entry e;
    if (tokens::term_of(word, ascii, buffer)) {
      e.id = lexicon.intern(buffer);
      e.learnable = learnable(buffer);
    }
    // Ids too large to pack are looked up again every time.
    if (e.id != kStopWord && e.id > kIdBits) return e;
    if (used_ >= kMostWords) {
      // A vault of very many distinct words keeps only the latest.
      const std::uint64_t serial = serial_;
      *this = WordCache();
      serial_ = serial;
      grow();
      i = key.hash & (slots_.size() - 1);
    }
    std::uint32_t value = e.id == kStopWord ? kStop : e.id;
    if (e.learnable) value |= kLearnable;
    std::uint64_t head = key.head;
    if (is_long) {
      value |= kLong;
      head = bytes_.size();
      const auto size = static_cast<std::uint32_t>(word.size());
      const char* size_bytes = reinterpret_cast<const char*>(&size);
      bytes_.insert(bytes_.end(), size_bytes, size_bytes + sizeof size);
      bytes_.insert(bytes_.end(), word.begin(), word.end());
    }
    slots_[i] = {head, key.hash, value};
    ++used_;
    return e;
  }

 private:
  static constexpr std::size_t kMostWords = std::size_t{1} << 17;
  // A slot's value: the id in the low 30 bits, or all of them set for a
  // stop word; then whether the term is learned and whether the word is long.
  static constexpr std::uint32_t kIdBits = (std::uint32_t{1} << 30) - 1;
  static constexpr std::uint32_t kStop = kIdBits;
  static constexpr std::uint32_t kLearnable = std::uint32_t{1} << 30;
  static constexpr std::uint32_t kLong = std::uint32_t{1} << 31;
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint64_t head = 0;
    std::uint32_t hash = 0;
    std::uint32_t value = kEmpty;
  };
  static Entry unpack(std::uint32_t value) {
    const std::uint32_t id = value & kIdBits;
    return {id == kStop ? kStopWord : id, (value & kLearnable) != 0};
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < old.size(); ++k) {
      if (old[k].value == kEmpty) continue;
      std::size_t i = old[k].hash & mask;
      while (slots_[i].value != kEmpty) i = (i + 1) & mask;
      slots_[i] = old[k];
    }
  }
  std::uint64_t serial_ = 0;
  std::vector<Slot> slots_;
  std::vector<char> bytes_;  // each long word's length (four bytes) and bytes
  std::size_t used_ = 0;
};

// What one thread keeps between notes: the word cache, and by term id the
// note whose local term it last was and which.
struct Scratch {
  struct Word {
    Key key;
    std::uint32_t at = 0;
    std::uint32_t size = 0;
    bool ascii = true;
  };
  WordCache words;
  std::vector<Word> words_here;  // of one passage
  std::vector<std::uint64_t> seen;  // by id, a bit: for sorting a note's ids
  std::vector<std::uint32_t> note_of;   // by id: the stamp of the note that last saw it
  std::vector<std::uint32_t> local_of;  // by id: its local term in that note
  std::vector<std::uint32_t> passage_of;  // by local term: the last passage holding it, + 1
  std::vector<std::uint32_t> slot_of;     // by local term: its place in that passage's counts
  std::uint32_t stamp = 0;
  std::string buffer;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> order;

  void next_note(const Lexicon& lexicon) {
    words.use(lexicon);
    if (++stamp == 0) {
      std::fill(note_of.begin(), note_of.end(), 0);
      stamp = 1;
    }
  }
};

thread_local Scratch scratch_here;

}  // namespace

void release_scratch() { scratch_here = Scratch(); }

std::vector<std::uint8_t> encode_terms(std::span<const std::uint32_t> order, std::span<const TermId> ids,
                                       std::span<const std::uint32_t> held) {
  using detail::put_varint;
  using detail::varint_size;
  std::size_t bytes = 0;
  TermId previous = 0;
  for (const auto local : order) {
    if (held[local] == 0) continue;
    bytes += varint_size(ids[local] - previous) + varint_size(held[local]);
    previous = ids[local];
  }
  std::vector<std::uint8_t> out;
  out.reserve(bytes);
  previous = 0;
  for (const auto local : order) {
    if (held[local] == 0) continue;
    put_varint(out, ids[local] - previous);
    put_varint(out, held[local]);
    previous = ids[local];
  }
  return out;
}

std::string_view passage_text(std::string_view text, std::size_t start, std::size_t end) {
  if (start > end || end > text.size() || !text::is_char_boundary(text, start) || !text::is_char_boundary(text, end)) {
    return {};
  }
  return text.substr(start, end - start);
}

std::expected<NoteTerms, error::Error> analyse(std::string_view text) {
  return analyse(text, std::make_shared<Lexicon>());
}

std::expected<NoteTerms, error::Error> analyse(std::string_view text, SharedLexicon lexicon) {
  if (!lexicon) lexicon = std::make_shared<Lexicon>();
  auto cut = chunk::chunk(text);
  if (!cut) return std::unexpected(cut.error());
  Scratch& s = scratch_here;
  s.next_note(*lexicon);
  NoteTerms out;
  out.truncated = cut->truncated;
  out.passages.reserve(cut->chunks.size());

  for (std::size_t pi = 0; pi < cut->chunks.size(); ++pi) {
    auto& c = cut->chunks[pi];
    Passage p;
    p.first = static_cast<std::uint32_t>(out.counts.size());
    const std::string_view body = passage_text(text, c.start, c.end);
    const bool learns = pi < kLearnedPassages;
    const auto mark = static_cast<std::uint32_t>(pi + 1);
    std::size_t listed = 0;
    // The passage's words first, their slots asked for ahead, then each
    // looked up.
    auto& words = s.words_here;
    words.clear();
    tokens::WordScanner scan(body);
    while (scan.next()) {
      const std::string_view w = scan.word();
      const Key key = word_key(w);
      s.words.prefetch(key);
      words.push_back({key, static_cast<std::uint32_t>(w.data() - body.data()), static_cast<std::uint32_t>(w.size()),
                       scan.ascii()});
    }
    // The kept bytes of the long words, asked for once their slots are in.
    for (const auto& w : words) {
      if (w.size > 8) s.words.prefetch_long(w.key);
    }
    std::uint64_t length = 0;
    for (const auto& w : words) {
      const auto e = s.words.get(body.substr(w.at, w.size), w.key, w.ascii, *lexicon, s.buffer);
      if (e.id == kStopWord) continue;
      ++length;
      if (e.id >= s.note_of.size()) {
        const std::size_t size = std::max<std::size_t>(lexicon->size(), std::size_t{e.id} + 1);
        s.note_of.resize(size, 0);
        s.local_of.resize(size, 0);
      }
      std::uint32_t local;
      if (s.note_of[e.id] != s.stamp) {
        local = static_cast<std::uint32_t>(out.ids.size());
        s.note_of[e.id] = s.stamp;
        s.local_of[e.id] = local;
        out.ids.push_back(e.id);
        out.held.push_back(0);
        if (s.passage_of.size() <= local) {
          s.passage_of.resize(std::size_t{local} * 2 + 64, 0);
          s.slot_of.resize(s.passage_of.size(), 0);
        }
        s.passage_of[local] = 0;
      } else {
        local = s.local_of[e.id];
      }
      if (s.passage_of[local] == mark) {
        auto& tf = out.counts[s.slot_of[local]].second;
        if (tf != UINT32_MAX) ++tf;
        continue;
      }
      s.passage_of[local] = mark;
      s.slot_of[local] = static_cast<std::uint32_t>(out.counts.size());
      out.counts.emplace_back(local, 1);
      ++out.held[local];
      if (learns && listed < kTermsPerList && e.learnable) {
        out.list_terms.push_back(local);
        ++listed;
      }
    }
    p.count = static_cast<std::uint32_t>(out.counts.size()) - p.first;
    p.length = length > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(length);
    p.chunk = std::move(c);
    out.passages.push_back(std::move(p));
    if (listed > 0) out.list_ends.push_back(static_cast<std::uint32_t>(out.list_terms.size()));
  }
  // The local terms in ascending id order: from a bit per id when the ids
  // are few enough to scan, else sorted; then written as the index keeps a
  // note's terms.
  auto& order = s.order;
  order.resize(out.ids.size());
  const std::size_t span = (s.note_of.size() + 63) / 64;
  if (span <= 16 * out.ids.size() + 64) {
    if (s.seen.size() < span) s.seen.resize(span, 0);
    for (TermId id : out.ids) s.seen[id / 64] |= std::uint64_t{1} << (id % 64);
    std::size_t n = 0;
    for (std::size_t w = 0; w < span && n < out.ids.size(); ++w) {
      for (std::uint64_t bits = s.seen[w]; bits != 0; bits &= bits - 1) {
        order[n++] = s.local_of[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
      }
      s.seen[w] = 0;
    }
  } else {
    auto& keys = s.keys;
    keys.resize(out.ids.size());
    for (std::size_t i = 0; i < out.ids.size(); ++i) keys[i] = (std::uint64_t{out.ids[i]} << 32) | i;
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
  }
  out.id_terms = encode_terms(order, out.ids, out.held);
  out.lexicon = std::move(lexicon);
  return out;
}

std::span<const TermId> term_ids(const NoteTerms& note, Lexicon& lexicon, std::vector<TermId>& scratch) {
  if (note.lexicon.get() == &lexicon) return note.ids;
  scratch.resize(note.ids.size());
  for (std::size_t i = 0; i < note.ids.size(); ++i) {
    scratch[i] = note.lexicon ? lexicon.intern(note.lexicon->text(note.ids[i])) : 0;
  }
  return scratch;
}

}  // namespace knowledge::analysis
