#include "knowledge/analysis.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "knowledge/tokens.hpp"
#include "varint.hpp"
#include "text/ascii_masks.hpp"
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

// A word's first twelve bytes as two numbers (zero-padded: a word holds no
// zero byte, so these two are the word when it is no longer) and a hash of
// all of it. A word of at most twelve ASCII letters and digits is taken in
// small letters (each byte with 0x20 set), so that the ways it is written
// share one key: they give one term.
inline constexpr std::size_t kInlineBytes = 12;

struct Key {
  std::uint64_t head = 0;
  std::uint32_t tail = 0;
  std::uint32_t hash = 0;
};

inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint32_t load4(const unsigned char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The low `bytes` bytes (0 to 8) of a number read from memory. Words'
// lengths follow no pattern: this takes no branch on them.
inline std::uint64_t low_bytes(std::uint64_t v, std::size_t bytes) {
  const std::uint64_t all = std::uint64_t{0} - static_cast<std::uint64_t>(bytes >= 8);
  return v & (((std::uint64_t{1} << ((8 * bytes) & 63)) - 1) | all);
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

inline std::uint32_t finish(std::uint64_t h) { return static_cast<std::uint32_t>((h * 0x94d049bb133111ebULL) >> 32); }

// The hash of a word of at most twelve bytes, from its two numbers: one
// full product of the two (each offset), its halves folded together, so
// that every bit of either reaches the low bits the table's slot is taken
// from.
inline std::uint32_t short_hash(std::uint64_t head, std::uint32_t tail) {
  const unsigned __int128 m = static_cast<unsigned __int128>(head ^ 0xa0761d6478bd642fULL) *
                              (std::uint64_t{tail} ^ 0xe7037ed1a0b428dbULL);
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64));
}

// By a word's length (0 to 12): which bytes of its first eight and of its
// next four are its own.
inline constexpr auto kHeadBytes = [] {
  std::array<std::uint64_t, 13> out{};
  for (std::size_t n = 0; n < out.size(); ++n) out[n] = n >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
  return out;
}();
inline constexpr auto kTailBytes = [] {
  std::array<std::uint32_t, 13> out{};
  for (std::size_t n = 9; n < out.size(); ++n) out[n] = static_cast<std::uint32_t>((std::uint64_t{1} << (8 * (n - 8))) - 1);
  return out;
}();

inline constexpr std::uint64_t kSmall = 0x2020202020202020ULL;

Key word_key_rest(std::string_view w, bool ascii);

// `readable` is how many bytes from the word's start may be read: at least
// twelve lets a short word be read whole and cut without a branch on its
// length. `ascii`: the word is all ASCII.
inline Key word_key(std::string_view w, std::size_t readable, bool ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(w.data());
  const std::size_t n = w.size();
  if (n > kInlineBytes || readable < kInlineBytes || !ascii) [[unlikely]] {
    return word_key_rest(w, ascii);
  }
  Key k;
  k.head = (load8(p) | kSmall) & kHeadBytes[n];
  k.tail = (load4(p + 8) | static_cast<std::uint32_t>(kSmall)) & kTailBytes[n];
  k.hash = short_hash(k.head, k.tail);
  return k;
}

// A word longer than twelve bytes, one beyond ASCII, or one too near the
// end of its text to be read past.
Key word_key_rest(std::string_view w, bool ascii) {
  const auto* p = reinterpret_cast<const unsigned char*>(w.data());
  const std::size_t n = w.size();
  Key k;
  if (n <= kInlineBytes) {
    // Near the end of the text: the word's own bytes only.
    if (n >= 8) {
      k.head = load8(p);
      k.tail = n == 8 ? 0 : load4(p + n - 4) >> (8 * (kInlineBytes - n));
    } else if (n >= 4) {
      k.head = std::uint64_t{load4(p)} | (std::uint64_t{load4(p + n - 4)} << (8 * (n - 4)));
    } else if (n >= 2) {
      std::uint16_t lo;
      std::memcpy(&lo, p, 2);
      k.head = std::uint64_t{lo} | (std::uint64_t{p[n - 1]} << (8 * (n - 1)));
    } else if (n == 1) {
      k.head = p[0];
    }
    if (ascii) {
      k.head |= low_bytes(kSmall, n);
      k.tail |= static_cast<std::uint32_t>(low_bytes(kSmall, std::max<std::size_t>(n, 8) - 8));
    }
  } else {
    k.head = load8(p);
    k.tail = load4(p + 8);
    std::uint64_t h = mix(mix(0x7f4a7c159e3779b9ULL ^ n, k.head), k.tail);
    std::size_t i = kInlineBytes;
    for (; i + 8 <= n; i += 8) h = mix(h, load8(p + i));
    // The last eight bytes, overlapping what came before.
    if (i < n) h = mix(h, load8(p + n - 8));
    k.hash = finish(h);
    return k;
  }
  k.hash = short_hash(k.head, k.tail);
  return k;
}

// What each word as written gives in one lexicon: its term's id (or that
// it is a stop word) and whether the term is learned. An open-addressing
// table at most three quarters full of 16-byte slots: a word of up to
// twelve bytes is held in its slot, a longer one's length and bytes are
// kept alongside and its slot holds its first eight bytes and where the
// rest are.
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
    if (mask_ != 0) __builtin_prefetch(slots_.data() + (key.hash & mask_));
  }

  // The same for many words while the table stays as it is, from its place
  // and size taken once (the words' records are written meanwhile, which
  // the compiler cannot tell from the table's).
  struct Places {
    const char* first;
    std::size_t mask;
    void prefetch(const Key& key) const { __builtin_prefetch(first + (key.hash & mask) * sizeof(Slot)); }
  };
  Places places() const { return {reinterpret_cast<const char*>(slots_.data()), mask_}; }

  // For a word longer than twelve bytes, asks for its kept bytes too once
  // its first slot is in.
  void prefetch_long(const Key& key) const {
    if (mask_ == 0) return;
    const Slot& s = slots_.data()[key.hash & mask_];
    if (s.value != kEmpty && (s.value & kLong) != 0 && s.head == key.head) __builtin_prefetch(bytes_.data() + s.extra);
  }

  Entry get(std::string_view word, const Key& key, bool ascii, Lexicon& lexicon, std::string& buffer) {
    const bool is_long = word.size() > kInlineBytes;
    if (used_ >= room_) grow();
    const Slot* slots = slots_.data();
    std::size_t i = key.hash & mask_;
    for (;; i = (i + 1) & mask_) {
      const Slot& s = slots[i];
      if (s.value == kEmpty) break;
      if (s.head != key.head || ((s.value & kLong) != 0) != is_long) continue;
      if (!is_long) {
        if (s.extra != key.tail) continue;
      } else {
        const char* kept = bytes_.data() + s.extra;
        std::uint32_t size;
        std::memcpy(&size, kept, sizeof size);
        if (size != word.size() || std::memcmp(kept + sizeof size, word.data(), word.size()) != 0) continue;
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
      i = key.hash & mask_;
    }
    std::uint32_t value = e.id == kStopWord ? kStop : e.id;
    if (e.learnable) value |= kLearnable;
    Slot slot{key.head, key.tail, 0};
    if (is_long) {
      value |= kLong;
      slot.extra = static_cast<std::uint32_t>(bytes_.size());
      const auto size = static_cast<std::uint32_t>(word.size());
      const char* size_bytes = reinterpret_cast<const char*>(&size);
      bytes_.insert(bytes_.end(), size_bytes, size_bytes + sizeof size);
      bytes_.insert(bytes_.end(), word.begin(), word.end());
    }
    slot.value = value;
    slots_[i] = slot;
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
    std::uint32_t extra = 0;  // the word's next four bytes, or a long word's place in bytes_
    std::uint32_t value = kEmpty;
  };
  static_assert(sizeof(Slot) == 16);
  std::uint32_t hash_of(const Slot& s) const {
    if ((s.value & kLong) == 0) return short_hash(s.head, s.extra);
    std::uint32_t size;
    std::memcpy(&size, bytes_.data() + s.extra, sizeof size);
    return word_key_rest(std::string_view(bytes_.data() + s.extra + sizeof size, size), false).hash;
  }
  static Entry unpack(std::uint32_t value) {
    const std::uint32_t id = value & kIdBits;
    // A stop word's value gives all bits set, without a branch.
    return {id | (std::uint32_t{0} - static_cast<std::uint32_t>(id == kStop)), (value & kLearnable) != 0};
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    const std::size_t mask = slots_.size() - 1;
    mask_ = mask;
    room_ = slots_.size() / 4 * 3;
    for (std::size_t k = 0; k < old.size(); ++k) {
      if (old[k].value == kEmpty) continue;
      std::size_t i = hash_of(old[k]) & mask;
      while (slots_[i].value != kEmpty) i = (i + 1) & mask;
      slots_[i] = old[k];
    }
  }
  std::uint64_t serial_ = 0;
  std::vector<Slot> slots_;
  std::vector<char> bytes_;  // each long word's length (four bytes) and bytes
  std::size_t used_ = 0;
  std::size_t mask_ = 0;  // of the slots' count, 0 before the first
  std::size_t room_ = 0;  // words held before the table grows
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
  std::vector<WordCache::Entry> found;  // its words' entries, stop words left out
  std::vector<std::uint64_t> seen;  // by id, a bit: for sorting a note's ids
  // By id: the stamp of the note that last saw it and its local term there.
  struct Seen {
    std::uint32_t note = 0;
    std::uint32_t local = 0;
  };
  std::vector<Seen> last;
  std::vector<std::uint32_t> passage_of;  // by local term: the last passage holding it, + 1
  std::vector<std::uint32_t> slot_of;     // by local term: its place in that passage's counts
  std::uint32_t stamp = 0;
  std::string buffer;
  // The note's terms, counts and lists as they are found. These (but for
  // `list_ends`) are room, grown ahead and never shrunk: their used lengths
  // are kept apart, so that each word is counted without a branch on what
  // it turns out to be.
  std::vector<TermId> ids;
  std::vector<std::uint32_t> held;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  std::vector<std::uint32_t> list_terms;
  std::vector<std::uint32_t> list_ends;
  std::vector<std::uint64_t> keys;
  std::vector<std::uint32_t> order;

  // Room for `n` entries in `v`, what it holds kept.
  template <class T>
  static T* room(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(std::max(n, v.size() * 2));
    return v.data();
  }

  void next_note(const Lexicon& lexicon) {
    words.use(lexicon);
    if (++stamp == 0) {
      std::fill(last.begin(), last.end(), Seen{});
      stamp = 1;
    }
  }
};

thread_local Scratch scratch_here;

// The words of a passage holding no byte beyond ASCII, as a word scanner
// gives them (runs of ASCII letters and digits of 2 to 64 bytes), into
// `s.words_here` with their slots asked for; false, with what was written
// left for the caller to drop, at the first byte beyond ASCII. `readable`
// bytes may be read from the passage's start. The runs come from a bit
// per byte, 64 bytes at a time, and each is written whatever its length
// and kept by moving the end: which runs are kept follows no pattern.
// `words_here` is room: the words are its first `count`.
bool ascii_words(std::string_view body, std::size_t readable, Scratch& s, std::size_t& words, bool& any_long) {
  const std::size_t n = body.size();
  // A word takes at least two bytes and a separator after it.
  Scratch::Word* out = Scratch::room(s.words_here, n / 3 + 2);
  std::size_t count = 0;
  bool longest = false;
  const char* p = body.data();
  std::uint64_t carry = 0;  // 1 when the byte before the window is a letter or digit
  std::size_t start = 0;    // of the run going on, when one is
  bool open = false;
  const WordCache::Places places = s.words.places();
  auto emit = [&](std::size_t from, std::size_t to) {
    const std::size_t length = to - from;
    const Key key = word_key(std::string_view(p + from, length), readable - from, true);
    places.prefetch(key);
    // Field by field: a whole record built first is copied through memory.
    Scratch::Word& w = out[count];
    w.key = key;
    w.at = static_cast<std::uint32_t>(from);
    w.size = static_cast<std::uint32_t>(length);
    w.ascii = true;
    const bool keep = length >= tokens::kShortestToken && length <= tokens::kLongestToken;
    longest = longest || (keep && length > kInlineBytes);
    count += keep;
  };
  for (std::size_t base = 0; base < n; base += 64) {
    std::uint64_t alnum;
    if (base + 64 <= n) {
      const text::AsciiMasks m = text::ascii_masks64(p + base);
      if (m.high != 0) return false;
      alnum = m.alnum;
    } else {
      // The last bytes, padded with separators.
      char tail[64] = {};
      std::memcpy(tail, p + base, n - base);
      const text::AsciiMasks m = text::ascii_masks64(tail);
      if (m.high != 0) return false;
      alnum = m.alnum;
    }
    const std::uint64_t before = (alnum << 1) | carry;
    std::uint64_t starts = alnum & ~before;
    std::uint64_t ends = ~alnum & before;
    for (;;) {
      if (open) {
        if (ends == 0) break;
        emit(start, base + static_cast<std::size_t>(std::countr_zero(ends)));
        ends &= ends - 1;
        open = false;
      }
      if (starts == 0) break;
      start = base + static_cast<std::size_t>(std::countr_zero(starts));
      starts &= starts - 1;
      open = true;
    }
    carry = alnum >> 63;
  }
  if (open) emit(start, n);
  words = count;
  any_long = longest;
  return true;
}

// `yes` or `no` by `c`, computed: which it is follows no pattern the
// processor could learn.
inline std::uint32_t pick(bool c, std::uint32_t yes, std::uint32_t no) {
  return no ^ ((yes ^ no) & (std::uint32_t{0} - static_cast<std::uint32_t>(c)));
}

}  // namespace

void release_scratch() { scratch_here = Scratch(); }

std::vector<std::uint8_t> encode_terms(std::span<const std::uint32_t> order, std::span<const TermId> ids,
                                       std::span<const std::uint32_t> held) {
  // Written once into room for the longest pairs, then copied at its size.
  thread_local std::vector<std::uint8_t> room;
  room.resize(order.size() * 2 * detail::kLongestVarint);
  std::uint8_t* at = room.data();
  TermId previous = 0;
  for (const auto local : order) {
    if (held[local] == 0) continue;
    at = detail::write_varint(at, ids[local] - previous);
    at = detail::write_varint(at, held[local]);
    previous = ids[local];
  }
  std::vector<std::uint8_t> out(room.data(), at);
  // The room a very large note needed is not kept for the next.
  if (room.capacity() > (std::size_t{1} << 20)) std::vector<std::uint8_t>().swap(room);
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
  // Built in what the thread keeps, then copied out at their sizes.
  std::size_t n_ids = 0;
  std::size_t n_counts = 0;
  std::size_t n_listed = 0;
  auto& list_ends_here = s.list_ends;
  list_ends_here.clear();
  out.passages.reserve(cut->chunks.size());

  for (std::size_t pi = 0; pi < cut->chunks.size(); ++pi) {
    auto& c = cut->chunks[pi];
    Passage p;
    p.first = static_cast<std::uint32_t>(n_counts);
    const std::string_view body = passage_text(text, c.start, c.end);
    const auto mark = static_cast<std::uint32_t>(pi + 1);
    const std::size_t most_listed = pi < kLearnedPassages ? kTermsPerList : 0;
    std::size_t listed = 0;
    // The passage's words first, their slots asked for ahead; then each
    // looked up, and what the note holds of its term asked for; then each
    // counted.
    bool any_long = false;
    std::size_t n_words = 0;
    const std::size_t readable = body.empty() ? 0 : static_cast<std::size_t>(text.data() + text.size() - body.data());
    if (!ascii_words(body, readable, s, n_words, any_long)) {
      auto& all = s.words_here;
      all.clear();
      any_long = false;
      tokens::WordScanner scan(body);
      while (scan.next()) {
        const std::string_view w = scan.word();
        const Key key = word_key(w, static_cast<std::size_t>(text.data() + text.size() - w.data()), scan.ascii());
        s.words.prefetch(key);
        any_long = any_long || w.size() > kInlineBytes;
        all.push_back({key, static_cast<std::uint32_t>(w.data() - body.data()), static_cast<std::uint32_t>(w.size()),
                       scan.ascii()});
      }
      n_words = all.size();
    }
    const std::span<const Scratch::Word> words(s.words_here.data(), n_words);
    // The kept bytes of the long words, asked for once their slots are in.
    if (any_long) {
      for (const auto& w : words) {
        if (w.size > kInlineBytes) s.words.prefetch_long(w.key);
      }
    }
    WordCache::Entry* found = Scratch::room(s.found, words.size());
    std::size_t kept = 0;
    for (const auto& w : words) {
      const auto e = s.words.get(std::string_view(body.data() + w.at, w.size), w.key, w.ascii, *lexicon, s.buffer);
      found[kept] = e;
      kept += e.id != kStopWord;
      // A stop word's id is the largest: one past it is 0.
      if (static_cast<TermId>(e.id + 1) > s.last.size()) {
        s.last.resize(std::max<std::size_t>(lexicon->size(), std::size_t{e.id} + 1));
      }
      __builtin_prefetch(s.last.data() + pick(e.id == kStopWord, 0, e.id));
    }
    // Each term counted: a new one of the note takes the next local term,
    // one new to the passage the next count. Every word writes where a new
    // term and a new count would go and moves the ends only when it is one.
    // A passage holds too few words for a count to overflow.
    TermId* ids = Scratch::room(s.ids, n_ids + kept);
    std::uint32_t* held = Scratch::room(s.held, n_ids + kept);
    std::uint32_t* mark_of = Scratch::room(s.passage_of, n_ids + kept);
    std::uint32_t* slot_of = Scratch::room(s.slot_of, n_ids + kept);
    auto* counts = Scratch::room(s.counts, n_counts + kept);
    std::uint32_t* listed_terms = Scratch::room(s.list_terms, n_listed + kept);
    for (std::size_t k = 0; k < kept; ++k) {
      const auto e = found[k];
      auto& seen = s.last[e.id];
      const bool fresh = seen.note != s.stamp;
      const auto local = pick(fresh, static_cast<std::uint32_t>(n_ids), seen.local);
      seen = {s.stamp, local};
      ids[n_ids] = e.id;
      held[n_ids] = 0;
      mark_of[n_ids] = 0;
      n_ids += fresh;
      const bool again = mark_of[local] == mark;
      const auto slot = pick(again, slot_of[local], static_cast<std::uint32_t>(n_counts));
      counts[n_counts] = {local, 0};
      ++counts[slot].second;
      mark_of[local] = mark;
      slot_of[local] = slot;
      held[local] += !again;
      n_counts += !again;
      const bool lists = !again & e.learnable & (listed < most_listed);
      listed_terms[n_listed] = local;
      n_listed += lists;
      listed += lists;
    }
    p.count = static_cast<std::uint32_t>(n_counts) - p.first;
    p.length = kept > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(kept);
    p.chunk = std::move(c);
    out.passages.push_back(std::move(p));
    if (listed > 0) list_ends_here.push_back(static_cast<std::uint32_t>(n_listed));
  }
  const std::span<const TermId> ids_here(s.ids.data(), n_ids);
  const std::span<const std::uint32_t> held_here(s.held.data(), n_ids);
  // The local terms in ascending id order: from a bit per id when the ids
  // are few enough to scan, else sorted; then written as the index keeps a
  // note's terms.
  auto& order = s.order;
  order.resize(ids_here.size());
  const std::size_t span = (s.last.size() + 63) / 64;
  if (span <= 16 * ids_here.size() + 64) {
    if (s.seen.size() < span) s.seen.resize(span, 0);
    for (TermId id : ids_here) s.seen[id / 64] |= std::uint64_t{1} << (id % 64);
    std::size_t n = 0;
    for (std::size_t w = 0; w < span && n < ids_here.size(); ++w) {
      for (std::uint64_t bits = s.seen[w]; bits != 0; bits &= bits - 1) {
        order[n++] = s.last[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))].local;
      }
      s.seen[w] = 0;
    }
  } else {
    auto& keys = s.keys;
    keys.resize(ids_here.size());
    for (std::size_t i = 0; i < ids_here.size(); ++i) keys[i] = (std::uint64_t{ids_here[i]} << 32) | i;
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = static_cast<std::uint32_t>(keys[i]);
  }
  out.id_terms = encode_terms(order, ids_here, held_here);
  out.ids.assign(ids_here.begin(), ids_here.end());
  out.held.assign(held_here.begin(), held_here.end());
  out.counts.assign(s.counts.begin(), s.counts.begin() + static_cast<std::ptrdiff_t>(n_counts));
  out.list_terms.assign(s.list_terms.begin(), s.list_terms.begin() + static_cast<std::ptrdiff_t>(n_listed));
  out.list_ends.assign(list_ends_here.begin(), list_ends_here.end());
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
