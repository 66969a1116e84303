// The search document of one note: path, tags, the indexed text with its
// line starts, and every occurrence of every token with a weighted length.
//
// Storage is compact: the text is kept once (lines are views into it), term
// texts are interned by the search index and referred to by `TermId`, and
// each term's occurrences are a varint-encoded run in one byte string per
// document. A document under construction (from `DocBuilder`) numbers its
// terms locally and carries their texts; the search index re-keys it to its
// own ids when it stores it. A document owns all its data and is moved whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/search/tokenize.hpp"

namespace vt::index::search {
class SearchIndex;
class Loader;
struct Vocabulary;
}

namespace vt::index::search::doc {

using TermId = std::uint32_t;

// The per-process random seed of every term and path hash.
std::uint64_t hash_seed();

enum Field : std::uint8_t { Title = 0, Heading = 1, Tag = 2, Body = 3 };
inline constexpr std::uint32_t FIELD_WEIGHTS[4] = {4, 2, 2, 1};
inline constexpr std::uint32_t MAX_U32 = 4294967295u;

struct Occ {
  std::uint32_t line = 0;  // 0 for the title, else the 1-based note line
  std::uint32_t pos = 0;   // index of the token within the text it was cut from
  std::uint8_t field = 0;
  bool operator==(const Occ&) const = default;
};

// One term's occurrences in a document: a run of encoded bytes.
struct Run {
  const unsigned char* begin = nullptr;
  const unsigned char* end = nullptr;
  explicit operator bool() const { return begin != nullptr; }
};

// Sequential decoder of one term's occurrences, in the order they were added.
class OccCursor {
 public:
  OccCursor(const unsigned char* p, const unsigned char* end) : p_(p), end_(end) {}
  bool next(Occ& out);

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  std::uint32_t line_ = 0;
};

class Doc {
 public:
  std::string path;
  std::vector<std::string> tags;  // as the note parser lists them

  std::string_view title() const;  // file name without folders and `.md`
  std::string_view text() const { return text_ ? std::string_view(*text_).substr(0, text_size_) : std::string_view(); }
  // The whole text the document was built over (and shares), if any.
  const std::shared_ptr<const std::string>& shared_text() const { return text_; }
  std::size_t line_count() const { return line_starts_.size(); }
  std::string_view line(std::size_t index) const;  // index 0 is line 1

  std::uint32_t weighted_length() const { return length_; }
  float length() const { return static_cast<float>(length_); }

  std::size_t term_count() const { return terms_.size(); }
  // The document's terms: ascending once stored in the search index, in
  // first-seen order while local.
  const std::vector<TermId>& term_ids() const { return terms_; }
  // The run of a term, or an empty run when the document lacks it.
  Run find(TermId term) const;
  // The run of the term at `index` in `term_ids()`.
  Run run_at(std::size_t index) const;
  // Calls f(TermId, Run) for every term in `term_ids()` order.
  template <class F>
  void for_each_run(F&& f) const;
  OccCursor occurrences(Run r) const { return OccCursor(r.begin, r.end); }
  // The sum of the field weights of the term's occurrences; sets `title`
  // when one is in the title.
  static std::uint32_t weighted_tf(Run r, bool& title);
  std::vector<Occ> occurrence_list(TermId term) const;
  // Distinct line numbers of the term's occurrences, without line 0, ascending.
  std::vector<std::uint32_t> lines_of(TermId term) const;

  // Texts of local term ids; empty once the search index holds the document.
  std::string_view local_term(TermId term) const;
  std::uint64_t local_hash(TermId term) const { return local_hashes_[term]; }
  bool is_local() const { return !local_offsets_.empty() || terms_.empty(); }

 private:
  friend class DocBuilder;
  friend class vt::index::search::SearchIndex;
  friend class vt::index::search::Loader;
  std::shared_ptr<const std::string> text_;  // may be shared with the note record
  std::size_t text_size_ = 0;                 // the indexed prefix of it
  std::vector<std::uint32_t> line_starts_;
  // Occurrence bytes: first one length byte per term of `terms_`, then the
  // terms' runs in the same order. A run of 255 bytes or more has the
  // length byte 255 and its true length as a varint in front of it.
  // `marks_` holds the offset of every 16th term's run, so a run is found by
  // adding at most 15 neighbouring length bytes.
  std::vector<TermId> terms_;
  std::string occ_bytes_;
  std::vector<std::uint32_t> marks_;
  std::uint32_t length_ = 0;
  std::string local_chars_;
  std::vector<std::uint32_t> local_offsets_;  // term count + 1 when local
  std::vector<std::uint64_t> local_hashes_;
};

inline bool same_text(std::string_view a, std::string_view b);

// The words a document keeps the occurrences of, when it need not hold
// them all: a document built for one query holds only that query's words,
// while its weighted length still counts every token. At most a few words.
class Kept {
 public:
  explicit Kept(std::vector<std::string> words);
  bool has(std::string_view token) const {
    if (((lengths_ >> (token.size() < 63 ? token.size() : 63)) & 1u) == 0) return false;
    for (const std::string& w : words_)
      if (same_text(w, token)) return true;
    return false;
  }

 private:
  std::vector<std::string> words_;
  std::uint64_t lengths_ = 0;  // bit k: a word of k bytes (63: of 63 or more)
};

// Builds one document: occurrences are gathered flat, with term ids local to
// the document, then grouped per term in the order they were added. Reuse a
// builder (per thread) to keep its buffers warm.
//
// Built with a vocabulary, the document's terms are interned there instead
// and it carries the vocabulary's ids (with its tag) and no term texts: only
// a `Loader` may store such a document. Built with `kept` words, it holds
// the occurrences of only those.
class DocBuilder {
 public:
  // Starts a document over the first `size` bytes of `text` (the text kept
  // for lines and snippets).
  void begin(std::string path, std::shared_ptr<const std::string> text, std::size_t size,
             std::vector<std::string> tags, Vocabulary* vocabulary = nullptr, const Kept* kept = nullptr);
  void begin(std::string path, std::string text, std::vector<std::string> tags);
  // Tokenizes `s` and adds one occurrence per token.
  void add_text(Field field, std::uint32_t line, std::string_view s);
  // Tokenizes the kept text's lines from byte `from` on, numbering them from
  // `first_line`, all into the body field.
  void add_body_from(std::size_t from, std::uint32_t first_line);
  // Adds one occurrence as it stands.
  void add_occurrence(std::string_view term, const Occ& occ);
  // Adds one occurrence per token, `pos` being its index in the list.
  void add_line_tokens(Field field, std::uint32_t line, const std::vector<tokenize::Token>& tokens);
  std::uint32_t line_of_offset(std::size_t offset) const;  // 1-based line holding the byte
  std::string_view text() const { return doc_.text(); }
  Doc finish();

 private:
  void add(std::string_view token, Field field, std::uint32_t line, std::uint32_t pos);
  // The token's index among the document's terms, in the order they came.
  TermId intern(std::string_view token);
  // Makes room for one more term of `bytes` bytes.
  void make_room(std::size_t bytes);
  // Empties the table of local terms, clearing only the slots in use.
  void clear_terms();
  // Gives the document the vocabulary's ids of its terms.
  void intern_shared();
  struct Flat {
    TermId term;
    std::uint32_t line;
    std::uint32_t pos;
    std::uint8_t field;
  };
  Doc doc_;
  Vocabulary* vocabulary_ = nullptr;
  const Kept* kept_ = nullptr;
  // The texts, hashes and table slots of the document's terms, by index:
  // `term_count_` of them, the texts in the first `chars_used_` bytes. The
  // arrays are kept longer than that, so a token is filed without asking
  // for room.
  std::string chars_;
  std::size_t chars_used_ = 0;
  std::vector<std::uint32_t> offsets_;  // term_count_ + 1 of them in use
  std::vector<std::uint64_t> hashes_;
  std::vector<std::uint32_t> used_slots_;
  std::uint32_t term_count_ = 0;
  std::vector<Flat> flat_;
  std::vector<std::uint64_t> table_;  // open addressing: hash high half | local id + 1, 0 empty
  std::uint32_t table_mask_ = 0;
  // Held here so that hashing a token does not check the seed is set.
  const std::uint64_t seed_ = hash_seed();
  std::string scratch_;
  std::vector<std::uint32_t> line_starts_;
  std::vector<std::uint32_t> start_, order_, fill_;  // reused by `finish`
  std::string bytes_;
  std::uint64_t length_ = 0;
};

inline constexpr std::size_t RUN_MARK_EVERY = 16;
inline constexpr std::uint32_t LONG_RUN = 255;

// Reads a varint at `p` (advancing it); false when the bytes end first.
bool read_varint_long(const unsigned char*& p, const unsigned char* end, std::uint32_t& v);
inline bool read_varint(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
  if (p < end && *p < 0x80) {
    v = *p++;
    return true;
  }
  return read_varint_long(p, end, v);
}

inline bool OccCursor::next(Occ& out) {
  if (p_ >= end_) return false;
  std::uint32_t head, pos;
  if (p_ + 1 < end_ && p_[0] < 0x80 && p_[1] < 0x80) {  // both one byte: the usual case
    head = p_[0];
    pos = p_[1];
    p_ += 2;
  } else if (!read_varint(p_, end_, head) || !read_varint(p_, end_, pos)) {
    p_ = end_;
    return false;
  }
  std::uint32_t z = head >> 2;
  std::int64_t delta = (z & 1) ? -static_cast<std::int64_t>((z >> 1) + 1) : static_cast<std::int64_t>(z >> 1);
  line_ = static_cast<std::uint32_t>(static_cast<std::int64_t>(line_) + delta);
  out = Occ{line_, pos, static_cast<std::uint8_t>(head & 3)};
  return true;
}

template <class F>
void Doc::for_each_run(F&& f) const {
  const std::size_t n = terms_.size();
  if (occ_bytes_.size() < n) return;
  auto* base = reinterpret_cast<const unsigned char*>(occ_bytes_.data());
  auto* end = base + occ_bytes_.size();
  const unsigned char* p = base + n;
  for (std::size_t k = 0; k < n; ++k) {
    std::uint32_t len = base[k];
    if (len == LONG_RUN && !read_varint(p, end, len)) return;
    if (len > static_cast<std::size_t>(end - p)) return;
    f(terms_[k], Run{p, p + len});
    p += len;
  }
}

namespace detail {
inline std::uint64_t load4(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// The three bytes that together are the whole of a text of 1 to 3 bytes.
inline std::uint64_t short_word(const char* p, std::size_t n) {
  return static_cast<unsigned char>(p[0]) | (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
         (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
}
}  // namespace detail

// The hash of a text under `seed` (the process's, from `hash_seed()`);
// inlined, being called once per token. Most tokens are 4 to 16 bytes:
// those are read as four 4-byte words, overlapping as the length needs, so
// their lengths take one branch.
inline std::uint64_t seeded_hash(std::uint64_t seed, std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t h = seed ^ (n * 0x9E3779B97F4A7C15ull);
  auto mix = [](std::uint64_t x, std::uint64_t w) {
    x = (x ^ w) * 0xbf58476d1ce4e5b9ull;
    return x ^ (x >> 31);
  };
  if (n - 4 <= 12) [[likely]] {
    const std::size_t step = (n >> 3) << 2;  // 0 below 8 bytes, else 4
    const std::uint64_t a = (detail::load4(p) << 32) | detail::load4(p + step);
    const std::uint64_t b = (detail::load4(p + n - 4) << 32) | detail::load4(p + n - 4 - step);
    // One wide multiply of the two keyed words, its halves folded together:
    // a shorter chain than the rounds below.
    const unsigned __int128 m =
        static_cast<unsigned __int128>(a ^ h) * (b ^ ((seed << 32) | (seed >> 32)) ^ 0x94d049bb133111ebull);
    return static_cast<std::uint64_t>(m) ^ static_cast<std::uint64_t>(m >> 64);
  }
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n > 16) {
    for (; n > 16; p += 8, n -= 8) h = mix(h, detail::load8(p));
    a = detail::load8(p);
    b = detail::load8(p + n - 8);  // overlapping
  } else if (n > 0) {
    a = detail::short_word(p, n);
  }
  h = mix(mix(h, a), b) * 0x94d049bb133111ebull;
  return h ^ (h >> 32);
}

// The hash of a text, seeded per process.
inline std::uint64_t hash_bytes(std::string_view s) {
  static const std::uint64_t seed = hash_seed();
  return seeded_hash(seed, s);
}

// Byte equality of two texts, inlined for the short texts terms are (a
// library call per token costs more than the comparison itself).
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n - 4 <= 12) [[likely]] {
    const std::size_t step = (n >> 3) << 2;
    using detail::load4;
    return ((load4(x) ^ load4(y)) | (load4(x + step) ^ load4(y + step)) | (load4(x + n - 4) ^ load4(y + n - 4)) |
            (load4(x + n - 4 - step) ^ load4(y + n - 4 - step))) == 0;
  }
  if (n == 0) return true;
  if (n < 4) return detail::short_word(x, n) == detail::short_word(y, n);
  return std::memcmp(x, y, n) == 0;
}
void add_line_tokens(DocBuilder& doc, Field field, std::uint32_t line, const std::vector<tokenize::Token>& tokens);

}  // namespace vt::index::search::doc
