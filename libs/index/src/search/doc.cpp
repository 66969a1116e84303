#include "index/search/doc.hpp"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <random>

#include "index/reading/path.hpp"
#include "index/search/terms.hpp"

namespace vt::index::search::doc {

namespace {

constexpr std::uint64_t HIGH = 0xFFFFFFFF00000000ull;

// Writes a varint at `out`, giving the end.
char* put_varint(char* out, std::uint32_t v) {
  while (v >= 0x80) {
    *out++ = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  *out++ = static_cast<char>(v);
  return out;
}

// Writes the bytes of `s` at `d`. Terms are mostly 1 to 16 bytes: those
// are copied the way the hash reads them (four overlapping 4-byte words, or
// three bytes), under the same length branches, instead of through a
// library call that branches on the length again.
inline void copy_short(char* d, std::string_view s) {
  const std::size_t n = s.size();
  const char* p = s.data();
  if (n - 4 <= 12) [[likely]] {
    const std::size_t step = (n >> 3) << 2;
    const auto w0 = static_cast<std::uint32_t>(detail::load4(p));
    const auto w1 = static_cast<std::uint32_t>(detail::load4(p + step));
    const auto w2 = static_cast<std::uint32_t>(detail::load4(p + n - 4 - step));
    const auto w3 = static_cast<std::uint32_t>(detail::load4(p + n - 4));
    std::memcpy(d, &w0, 4);
    std::memcpy(d + step, &w1, 4);
    std::memcpy(d + n - 4 - step, &w2, 4);
    std::memcpy(d + n - 4, &w3, 4);
  } else if (n - 1 < 3) {
    d[0] = p[0];
    d[n / 2] = p[n / 2];
    d[n - 1] = p[n - 1];
  } else if (n != 0) {
    std::memcpy(d, p, n);
  }
}

// Doubles a builder's table of local terms and files its `count` terms
// again: the table holds at most half as many terms as slots.
[[gnu::noinline]] void grow_table(std::vector<std::uint64_t>& table, std::uint32_t& mask, std::uint32_t* used,
                                  const std::uint64_t* hashes, std::uint32_t count) {
  std::size_t size = table.size() * 2;
  table.assign(size, 0);
  mask = static_cast<std::uint32_t>(size - 1);
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint64_t hk = hashes[k];
    std::uint32_t s = static_cast<std::uint32_t>(hk) & mask;
    while (table[s] != 0) s = (s + 1) & mask;
    table[s] = (hk & HIGH) | (static_cast<std::uint64_t>(k) + 1);
    used[k] = s;
  }
}

std::uint64_t process_seed() {
  static const std::uint64_t seed = []() -> std::uint64_t {
    try {
      std::random_device rd;
      return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
      // No entropy source: fall back to the clock and an address.
      auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      return t ^ reinterpret_cast<std::uintptr_t>(&t);
    }
  }();
  return seed;
}

}  // namespace

bool read_varint_long(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 35 && p < end; shift += 7) {
    unsigned char b = *p++;
    r |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      v = r;
      return true;
    }
  }
  return false;
}

std::uint64_t hash_seed() {
  static const std::uint64_t seed = process_seed();
  return seed;
}

std::string_view Doc::title() const { return reading::path::stem(path); }

std::string_view Doc::line(std::size_t index) const {
  std::string_view t = text();
  std::size_t start = line_starts_[index];
  std::size_t end = index + 1 < line_starts_.size() ? line_starts_[index + 1] - 1 : t.size();
  return t.substr(start, end - start);
}

Run Doc::run_at(std::size_t index) const {
  const std::size_t n = terms_.size();
  if (index >= n || occ_bytes_.size() < n) return {};
  auto* base = reinterpret_cast<const unsigned char*>(occ_bytes_.data());
  auto* end = base + occ_bytes_.size();
  const unsigned char* p = base + marks_[index / RUN_MARK_EVERY];
  std::uint32_t len = 0;
  for (std::size_t k = index / RUN_MARK_EVERY * RUN_MARK_EVERY; k <= index; ++k) {
    len = base[k];
    if (len == LONG_RUN && !read_varint(p, end, len)) return {};
    if (len > static_cast<std::size_t>(end - p)) return {};
    if (k < index) p += len;
  }
  return Run{p, p + len};
}

Run Doc::find(TermId term) const {
  if (is_local()) return run_at(term);
  // Ids are given out in first-seen order, so a vault's common words have
  // small ids and sit at the front: gallop from there (the costly searches
  // are those for common words), then bisect without branches.
  const TermId* data = terms_.data();
  std::size_t n = terms_.size();
  std::size_t hi = 1;
  while (hi < n && data[hi - 1] < term) hi *= 2;
  std::size_t lo = hi / 2;
  if (hi > n) hi = n;
  const TermId* first = data + lo;
  std::size_t len = hi - lo;
  while (len > 0) {
    std::size_t half = len >> 1;
    bool less = first[half] < term;
    first = less ? first + half + 1 : first;
    len = less ? len - half - 1 : half;
  }
  if (first == terms_.data() + terms_.size() || *first != term) return {};
  return run_at(static_cast<std::size_t>(first - terms_.data()));
}

std::uint32_t Doc::weighted_tf(Run r, bool& title) {
  // Only the field bits of each head are needed: skip the rest of both
  // varints without decoding them.
  const unsigned char* p = r.begin;
  const unsigned char* stop = r.end;
  std::uint32_t sum = 0;
  while (p < stop) {
    unsigned field = *p & 3u;
    sum += FIELD_WEIGHTS[field];
    if (field == Title) title = true;
    while (p < stop && (*p & 0x80)) ++p;  // rest of the head
    ++p;
    while (p < stop && (*p & 0x80)) ++p;  // the position
    ++p;
  }
  return sum;
}

std::vector<Occ> Doc::occurrence_list(TermId term) const {
  std::vector<Occ> out;
  if (Run r = find(term)) {
    OccCursor c = occurrences(r);
    Occ o;
    while (c.next(o)) out.push_back(o);
  }
  return out;
}

std::vector<std::uint32_t> Doc::lines_of(TermId term) const {
  std::vector<std::uint32_t> out;
  if (Run r = find(term)) {
    OccCursor c = occurrences(r);
    Occ o;
    while (c.next(o))
      if (o.line != 0) out.push_back(o.line);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string_view Doc::local_term(TermId term) const {
  return std::string_view(local_chars_).substr(local_offsets_[term], local_offsets_[term + 1] - local_offsets_[term]);
}

Kept::Kept(std::vector<std::string> words) : words_(std::move(words)) {
  std::sort(words_.begin(), words_.end());
  words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
  for (const std::string& w : words_) lengths_ |= std::uint64_t{1} << (w.size() < 63 ? w.size() : 63);
}

void DocBuilder::begin(std::string path, std::string text, std::vector<std::string> tags) {
  std::size_t size = text.size();
  begin(std::move(path), std::make_shared<const std::string>(std::move(text)), size, std::move(tags));
}

void DocBuilder::begin(std::string path, std::shared_ptr<const std::string> text, std::size_t size,
                       std::vector<std::string> tags, Vocabulary* vocabulary, const Kept* kept) {
  doc_ = Doc{};
  kept_ = kept;
  doc_.path = std::move(path);
  doc_.tags = std::move(tags);
  doc_.text_ = std::move(text);
  doc_.text_size_ = doc_.text_ ? std::min(size, doc_.text_->size()) : 0;
  vocabulary_ = vocabulary;
  // The table is kept between documents; only the slots used are cleared.
  clear_terms();
  if (table_.empty()) {
    table_.assign(1024, 0);
    table_mask_ = static_cast<std::uint32_t>(table_.size() - 1);
  }
  if (offsets_.empty()) make_room(0);
  offsets_[0] = 0;
  const std::string_view t = doc_.text();
  // Gathered in the builder's warm buffer, then copied at their exact size.
  line_starts_.clear();
  line_starts_.push_back(0);
  for (const char* p = t.data(), *end = t.data() + t.size();
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr;) {
    ++p;
    line_starts_.push_back(static_cast<std::uint32_t>(p - t.data()));
  }
  doc_.line_starts_.assign(line_starts_.begin(), line_starts_.end());
  flat_.clear();
  length_ = 0;
}

void DocBuilder::clear_terms() {
  for (std::uint32_t k = 0; k < term_count_; ++k) table_[used_slots_[k]] = 0;
  term_count_ = 0;
  chars_used_ = 0;
}

[[gnu::noinline]] void DocBuilder::make_room(std::size_t bytes) {
  const std::size_t terms = std::max<std::size_t>(hashes_.size() * 2, 256);
  if (term_count_ + 1 >= hashes_.size()) {
    offsets_.resize(terms + 1);
    hashes_.resize(terms);
    used_slots_.resize(terms);
  }
  if (chars_used_ + bytes > chars_.size()) chars_.resize(std::max(chars_.size() * 2, chars_used_ + bytes + 4096));
}

// Inlined into the tokenizing loops: called once per token.
[[gnu::always_inline]] inline TermId DocBuilder::intern(std::string_view token) {
  // An entry holds the hash's high half beside the id + 1, so a probe that
  // misses reads no other array.
  const std::uint64_t h = seeded_hash(seed_, token);
  const std::uint64_t tag = h & HIGH;
  std::uint32_t slot = static_cast<std::uint32_t>(h) & table_mask_;
  while (true) {
    const std::uint64_t v = table_[slot];
    if (v == 0) break;
    if ((v & HIGH) == tag) {
      const auto id = static_cast<TermId>(v - 1);
      const std::uint32_t* const offsets = offsets_.data();
      if (same_text(std::string_view(chars_.data() + offsets[id], offsets[id + 1] - offsets[id]), token)) return id;
    }
    slot = (slot + 1) & table_mask_;
  }
  // A new term, filed in the empty slot the probe ended on.
  const std::uint32_t id = term_count_;
  const std::size_t size = token.size();
  if (id + 1 >= hashes_.size() || chars_used_ + size > chars_.size()) [[unlikely]] make_room(size);
  copy_short(chars_.data() + chars_used_, token);
  chars_used_ += size;
  offsets_.data()[id + 1] = static_cast<std::uint32_t>(chars_used_);
  hashes_.data()[id] = h;
  used_slots_.data()[id] = slot;
  table_[slot] = tag | (static_cast<std::uint64_t>(id) + 1);
  term_count_ = id + 1;
  if ((static_cast<std::size_t>(id) + 2) * 2 > table_.size()) [[unlikely]]
    grow_table(table_, table_mask_, used_slots_.data(), hashes_.data(), term_count_);
  return id;
}

void DocBuilder::intern_shared() {
  Vocabulary& v = *vocabulary_;
  TermDict& dict = v.dict;
  const std::size_t n = term_count_;
  const std::uint64_t* const hashes = hashes_.data();
  const std::uint32_t* const offsets = offsets_.data();
  const char* const chars = chars_.data();
  TermId* const terms = doc_.terms_.data();
  const std::uint64_t place = static_cast<std::uint64_t>(v.seq) << 32;
  // Each probe is a few cache misses (slot, offsets, characters): fetch them
  // ahead.
  constexpr std::size_t AHEAD = 32;
  dict.prefetch_start(hashes, n, AHEAD);
  for (std::size_t k = 0; k < n; ++k) {
    dict.prefetch_ahead(hashes, n, k, AHEAD);
    const std::string_view term(chars + offsets[k], offsets[k + 1] - offsets[k]);
    const TermId id = dict.intern(term, hashes[k]);
    const std::uint64_t at = place | k;
    if (id == v.first.size()) {
      v.first.push_back(at);
    } else if (!v.ascending && at < v.first[id]) {
      v.first[id] = at;  // met out of order: the earliest place counts
    }
    terms[k] = v.tag | id;
  }
}

[[gnu::always_inline]] inline void DocBuilder::add(std::string_view token, Field field, std::uint32_t line,
                                                   std::uint32_t pos) {
  length_ += FIELD_WEIGHTS[field];
  if (kept_ && !kept_->has(token)) return;
  flat_.push_back(Flat{intern(token), line, pos, static_cast<std::uint8_t>(field)});
}

void DocBuilder::add_text(Field field, std::uint32_t line, std::string_view s) {
  std::uint32_t pos = 0;
  tokenize::for_each_token(s, scratch_, [&](std::string_view t, std::size_t, std::size_t) {
    add(t, field, line, pos);
    if (pos != MAX_U32) ++pos;
  });
}

// Flattened: the tokenizer and its callback then share the frame, so the
// line and position counters stay in registers.
[[gnu::flatten]] void DocBuilder::add_body_from(std::size_t from, std::uint32_t first_line) {
  const std::string_view t = doc_.text();
  const auto& starts = doc_.line_starts_;
  // The first line starting at or after `from`.
  std::size_t k = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), from) - starts.begin());
  if (k == starts.size()) return;
  // One pass over all the lines: a line break ends every token, so a token
  // lies in the line that holds its start, and the text is cut as if line
  // by line.
  const std::size_t base = starts[k];
  std::size_t next = k + 1 < starts.size() ? starts[k + 1] : t.size() + 1;
  std::uint32_t line = first_line;
  std::uint32_t pos = 0;
  tokenize::for_each_token(t.substr(base), scratch_, [&] [[gnu::always_inline]] (std::string_view tok, std::size_t start, std::size_t) {
    for (start += base; start >= next;) {
      ++k;
      next = k + 1 < starts.size() ? starts[k + 1] : t.size() + 1;
      if (line != MAX_U32) ++line;
      pos = 0;
    }
    add(tok, Body, line, pos);
    if (pos != MAX_U32) ++pos;
  });
}

void DocBuilder::add_line_tokens(Field field, std::uint32_t line, const std::vector<tokenize::Token>& tokens) {
  std::uint32_t pos = 0;
  for (const tokenize::Token& t : tokens) {
    add(t.text, field, line, pos);
    if (pos != MAX_U32) ++pos;
  }
}

void DocBuilder::add_occurrence(std::string_view term, const Occ& occ) {
  add(term, static_cast<Field>(occ.field & 3), occ.line, occ.pos);
}

void add_line_tokens(DocBuilder& doc, Field field, std::uint32_t line, const std::vector<tokenize::Token>& tokens) {
  doc.add_line_tokens(field, line, tokens);
}

std::uint32_t DocBuilder::line_of_offset(std::size_t offset) const {
  auto it = std::upper_bound(doc_.line_starts_.begin(), doc_.line_starts_.end(), offset);
  return static_cast<std::uint32_t>(it - doc_.line_starts_.begin());
}

Doc DocBuilder::finish() {
  const std::size_t terms = term_count_;
  // Group the flat occurrences per term, keeping their order (counting sort).
  std::vector<std::uint32_t>& start = start_;
  start.assign(terms + 1, 0);
  const Flat* const flat = flat_.data();
  const auto occurrences = static_cast<std::uint32_t>(flat_.size());
  {
    std::uint32_t* const counts = start.data() + 1;
    for (std::uint32_t i = 0; i < occurrences; ++i) ++counts[flat[i].term];
  }
  for (std::size_t k = 0; k < terms; ++k) start[k + 1] += start[k];
  std::vector<std::uint32_t>& order = order_;
  order.resize(occurrences);
  {
    std::vector<std::uint32_t>& fill = fill_;
    fill.assign(start.begin(), start.end() - 1);
    std::uint32_t* const at = fill.data();
    std::uint32_t* const out = order.data();
    for (std::uint32_t i = 0; i < occurrences; ++i) out[at[flat[i].term]++] = i;
  }
  doc_.terms_.resize(terms);
  if (vocabulary_) {
    intern_shared();
  } else {
    for (std::size_t k = 0; k < terms; ++k) doc_.terms_[k] = static_cast<TermId>(k);
    doc_.local_chars_.assign(chars_, 0, chars_used_);
    doc_.local_offsets_.assign(offsets_.begin(), offsets_.begin() + static_cast<std::ptrdiff_t>(terms + 1));
    doc_.local_hashes_.assign(hashes_.begin(), hashes_.begin() + static_cast<std::ptrdiff_t>(terms));
  }
  doc_.marks_.clear();
  doc_.marks_.reserve(terms / RUN_MARK_EVERY + 1);
  // Laid out in the builder's warm buffer, then copied at its exact size:
  // a vault keeps these bytes for every note. An occurrence takes at most
  // two varints of five bytes, and a run's long length five more.
  std::string& bytes = bytes_;
  const std::size_t most = terms * 6 + flat_.size() * 10;
  if (bytes.size() < most) bytes.resize(most);
  char* const base = bytes.data();
  char* at = base + terms;  // after the length bytes, filled in below
  // Read through pointers held here: the bytes written may alias anything,
  // which would have the vectors' pointers loaded again at every byte.
  const std::uint32_t* const first = start.data();
  const std::uint32_t* const ordered = order.data();
  for (std::size_t k = 0; k < terms; ++k) {
    char* const head = at;
    if (k % RUN_MARK_EVERY == 0) doc_.marks_.push_back(static_cast<std::uint32_t>(head - base));
    std::uint32_t prev = 0;
    for (const std::uint32_t *i = ordered + first[k], *const end = ordered + first[k + 1]; i != end; ++i) {
      const Flat o = flat[*i];
      std::int64_t d = static_cast<std::int64_t>(o.line) - static_cast<std::int64_t>(prev);
      std::uint32_t z = d >= 0 ? static_cast<std::uint32_t>(d) << 1 : (static_cast<std::uint32_t>(-d - 1) << 1) | 1u;
      // Texts are cut to 2 MiB, so line deltas stay far below 2^29 and the
      // field fits in the two low bits.
      at = put_varint(at, (z << 2) | o.field);
      at = put_varint(at, o.pos);
      prev = o.line;
    }
    const auto len = static_cast<std::uint32_t>(at - head);
    if (len < LONG_RUN) {
      base[k] = static_cast<char>(len);
    } else {
      // The true length goes in front of the run.
      base[k] = static_cast<char>(LONG_RUN);
      char prefix[5];
      const auto width = static_cast<std::size_t>(put_varint(prefix, len) - prefix);
      std::memmove(head + width, head, len);
      std::memcpy(head, prefix, width);
      at += width;
    }
  }
  doc_.occ_bytes_.assign(base, static_cast<std::size_t>(at - base));
  doc_.length_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(length_, MAX_U32));
  flat_.clear();
  clear_terms();
  vocabulary_ = nullptr;
  kept_ = nullptr;
  Doc out = std::move(doc_);
  doc_ = Doc{};
  return out;
}

}  // namespace vt::index::search::doc
