#include "index/search/search_index.hpp"

#include <algorithm>
#include <cstring>

#include "index/reading/path.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace vt::index::search {

namespace {

constexpr std::uint32_t EMPTY = 0;

// Postings and document slots grow by an eighth rather than doubling: they
// are most of the index's memory after the texts, and appends stay cheap.
template <class T>
void grow(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() + v.size() / 8 + 4);
}

void append(std::vector<std::uint32_t>& list, std::uint32_t id) {
  grow(list);
  list.push_back(id);
}

// Copies `len` bytes (one to two words) as the first and the last word,
// which overlap.
template <class Word>
void copy_ends(char* out, const unsigned char* in, std::size_t len) {
  Word a, b;
  std::memcpy(&a, in, sizeof a);
  std::memcpy(&b, in + len - sizeof b, sizeof b);
  std::memcpy(out, &a, sizeof a);
  std::memcpy(out + len - sizeof b, &b, sizeof b);
}

// Copies a run, inlined for the few bytes most runs are (a library call per
// run costs more than the copy).
void copy_run(char* out, const unsigned char* in, std::size_t len) {
  if (len > 16) {
    std::memcpy(out, in, len);
  } else if (len >= 8) {
    copy_ends<std::uint64_t>(out, in, len);
  } else if (len >= 4) {
    copy_ends<std::uint32_t>(out, in, len);
  } else if (len > 0) {
    out[0] = static_cast<char>(in[0]);
    out[len / 2] = static_cast<char>(in[len / 2]);
    out[len - 1] = static_cast<char>(in[len - 1]);
  }
}

}  // namespace

std::string_view indexed_prefix(std::string_view text) {
  if (text.size() <= MAX_INDEXED_BYTES) return text;
  std::size_t cut = MAX_INDEXED_BYTES;
  // Back up over continuation bytes to the start of the straddling character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

const std::vector<std::uint32_t>& no_candidates() {
  static const std::vector<std::uint32_t> empty;
  return empty;
}

std::optional<doc::TermId> TermDict::find(std::string_view s, std::uint64_t h) const {
  if (table.empty()) return std::nullopt;
  const std::size_t slot = probe(s, h);
  if (!holds(slot)) return std::nullopt;
  return id_at(slot);
}

doc::TermId TermDict::add(std::size_t slot, std::string_view s, std::uint64_t h) {
  doc::TermId id = static_cast<doc::TermId>(hashes.size());
  chars.append(s);
  offsets.push_back(static_cast<std::uint32_t>(chars.size()));
  hashes.push_back(h);
  table[slot] = slot_for(s, h, id);
  if (hashes.size() * 2 > table.size()) rehash(table.size() * 2);
  return id;
}

void TermDict::reserve(std::size_t terms, std::size_t text_bytes) {
  chars.reserve(text_bytes);
  offsets.reserve(terms + 1);
  hashes.reserve(terms);
  std::size_t slots = table.size();
  while (slots < terms * 2) slots *= 2;
  if (slots != table.size()) rehash(slots);
}

void TermDict::rehash(std::size_t slots) {
  std::vector<Slot> bigger(slots);
  const std::size_t m = bigger.size() - 1;
  for (doc::TermId k = 0; k < hashes.size(); ++k) {
    std::size_t p = hashes[k] & m;
    while (bigger[p].key != EMPTY) p = (p + 1) & m;
    bigger[p] = slot_for(text(k), hashes[k], k);
  }
  table.swap(bigger);
}

SearchIndex::SearchIndex() = default;

std::optional<std::uint32_t> SearchIndex::id_of(std::string_view path) const {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  return it->second;
}

const doc::Doc* SearchIndex::doc(std::string_view path) const {
  auto id = id_of(path);
  return id ? &*slots_[*id] : nullptr;
}

std::optional<doc::TermId> SearchIndex::term_id(std::string_view term) const {
  return dict_.find(term, doc::hash_bytes(term));
}

void SearchIndex::drop_local_terms(doc::Doc& d) {
  std::string().swap(d.local_chars_);
  std::vector<std::uint32_t>().swap(d.local_offsets_);
  std::vector<std::uint64_t>().swap(d.local_hashes_);
}

// Moves a document's terms from its own numbering to the index's interned
// ids, sorting its entries by id so that lookups are bisections.
void SearchIndex::rekey(doc::Doc& d) {
  if (!d.is_local() || d.terms_.empty()) {
    drop_local_terms(d);
    return;
  }
  const std::size_t n = d.terms_.size();
  std::vector<std::uint64_t>& order = rekey_scratch_.order;
  order.resize(n);
  constexpr std::uint32_t AHEAD = 12;
  const std::uint64_t* const hashes = d.local_hashes_.data();
  dict_.prefetch_start(hashes, n, AHEAD);
  std::uint32_t top = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    dict_.prefetch_ahead(hashes, n, k, AHEAD);
    const doc::TermId id = dict_.intern(d.local_term(k), hashes[k]);
    top |= id;
    order[k] = (static_cast<std::uint64_t>(id) << 32) | k;
  }
  lay_out(d, top, rekey_scratch_);
  if (postings_.size() < dict_.hashes.size()) postings_.resize(dict_.hashes.size());
  drop_local_terms(d);
}

void SearchIndex::lay_out(doc::Doc& d, std::uint32_t top, Scratch& s) {
  const std::size_t n = d.terms_.size();
  // The runs in their present order, then re-laid out by id.
  std::vector<doc::Run>& runs = s.runs;
  runs.clear();
  d.for_each_run([&](doc::TermId, doc::Run r) { runs.push_back(r); });
  runs.resize(n);
  // (id, local index) pairs, sorted by id: ids are distinct, so an LSD
  // radix sort on the id's bytes (two or three passes) orders them.
  std::vector<std::uint64_t>& order = s.order;
  std::vector<std::uint64_t>& spare = s.spare;
  spare.resize(n);
  for (unsigned shift = 32; shift < 64 && (top >> (shift - 32)) != 0; shift += 8) {
    std::uint32_t count[257] = {};
    for (std::uint64_t v : order) ++count[((v >> shift) & 0xFF) + 1];
    for (unsigned i = 0; i < 256; ++i) count[i + 1] += count[i];
    for (std::uint64_t v : order) spare[count[(v >> shift) & 0xFF]++] = v;
    order.swap(spare);
  }
  // The runs keep their bytes and their lengths; only their order changes,
  // so the laid-out size is the same and the document's own buffer takes
  // the result back.
  std::string& bytes = s.bytes;
  bytes.resize(d.occ_bytes_.size());
  char* out = bytes.data() + n;
  // The list of ids and the marks are rewritten in place.
  std::vector<doc::TermId>& terms = d.terms_;
  std::vector<std::uint32_t>& marks = d.marks_;
  marks.clear();
  for (std::size_t i = 0; i < n; ++i) {
    auto k = static_cast<std::uint32_t>(order[i]);
    terms[i] = static_cast<doc::TermId>(order[i] >> 32);
    if (i % doc::RUN_MARK_EVERY == 0) marks.push_back(static_cast<std::uint32_t>(out - bytes.data()));
    const doc::Run& r = runs[k];
    const auto len = static_cast<std::uint32_t>(r.end - r.begin);
    if (len < doc::LONG_RUN) {
      bytes[i] = static_cast<char>(len);
    } else {
      bytes[i] = static_cast<char>(doc::LONG_RUN);
      std::uint32_t v = len;
      while (v >= 0x80) {
        *out++ = static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
      }
      *out++ = static_cast<char>(v);
    }
    copy_run(out, r.begin, len);
    out += len;
  }
  d.occ_bytes_.assign(bytes.data(), static_cast<std::size_t>(out - bytes.data()));
}

void SearchIndex::put_doc(doc::Doc&& d) {
  counts_.reset();
  ++changes_;
  rekey(d);
  std::uint32_t id;
  bool fresh = free_.empty();
  if (!fresh) {
    id = free_.back();
    free_.pop_back();
  } else {
    id = static_cast<std::uint32_t>(slots_.size());
    grow(slots_);
    slots_.emplace_back();
  }
  total_length_ += d.weighted_length();
  // Each term's list is a cache miss: fetch the list headers and then their
  // ends a few terms ahead.
  const std::vector<doc::TermId>& terms = d.term_ids();
  const std::size_t count = terms.size();
  for (std::size_t i = 0; i < count && i < 16; ++i) __builtin_prefetch(&postings_[terms[i]]);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 16 < count) __builtin_prefetch(&postings_[terms[i + 16]]);
    if (i + 8 < count) {
      const std::vector<std::uint32_t>& ahead = postings_[terms[i + 8]];
      __builtin_prefetch(ahead.data() + ahead.size(), 1);
    }
    const doc::TermId term = terms[i];
    std::vector<std::uint32_t>& list = postings_[term];
    // A fresh number is above every number in use, so it goes at the end
    // without looking at the list (the common case while a vault loads).
    if (fresh || list.empty() || list.back() < id) {
      append(list, id);
    } else {
      auto it = std::lower_bound(list.begin(), list.end(), id);
      if (it == list.end() || *it != id) list.insert(it, id);
    }
  }
  by_path_[d.path] = id;
  slots_[id] = std::move(d);
  ++live_;
}

std::optional<doc::Doc> SearchIndex::drop_doc(std::string_view path) {
  auto it = by_path_.find(path);
  if (it == by_path_.end()) return std::nullopt;
  counts_.reset();
  ++changes_;
  std::uint32_t id = it->second;
  by_path_.erase(it);
  doc::Doc d = std::move(*slots_[id]);
  slots_[id].reset();
  free_.push_back(id);
  --live_;
  total_length_ -= d.weighted_length();
  for (doc::TermId term : d.term_ids()) {
    std::vector<std::uint32_t>& list = postings_[term];
    auto p = std::lower_bound(list.begin(), list.end(), id);
    if (p != list.end() && *p == id) list.erase(p);
    if (list.empty()) std::vector<std::uint32_t>().swap(list);
  }
  return d;
}

// Stores `d` in the place of the document numbered `id`, whose terms
// (ascending) and length were `gone` and `gone_length`, touching only the
// postings of the terms one of the two has and the other lacks: an edit
// keeps most of a note's terms. The same state as dropping the old document
// and storing the new one, which would take the number just freed.
void SearchIndex::replace_doc(std::uint32_t id, const std::vector<doc::TermId>& gone, std::uint32_t gone_length,
                              doc::Doc&& d) {
  counts_.reset();
  ++changes_;
  rekey(d);
  total_length_ -= gone_length;
  total_length_ += d.weighted_length();
  const std::vector<doc::TermId>& kept = d.term_ids();
  std::size_t i = 0, j = 0;
  while (i < gone.size() || j < kept.size()) {
    if (j == kept.size() || (i < gone.size() && gone[i] < kept[j])) {
      std::vector<std::uint32_t>& list = postings_[gone[i++]];
      auto p = std::lower_bound(list.begin(), list.end(), id);
      if (p != list.end() && *p == id) list.erase(p);
      if (list.empty()) std::vector<std::uint32_t>().swap(list);
    } else if (i == gone.size() || kept[j] < gone[i]) {
      std::vector<std::uint32_t>& list = postings_[kept[j++]];
      const auto at = std::lower_bound(list.begin(), list.end(), id) - list.begin();
      if (at == std::ssize(list) || list[static_cast<std::size_t>(at)] != id) {
        grow(list);
        list.insert(list.begin() + at, id);
      }
    } else {
      ++i;
      ++j;
    }
  }
  slots_[id] = std::move(d);
}

void SearchIndex::put(doc::Doc&& d) {
  if (auto it = by_path_.find(d.path); it != by_path_.end()) {
    const doc::Doc& old = *slots_[it->second];
    replace_doc(it->second, old.term_ids(), old.weighted_length(), std::move(d));
    return;
  }
  put_doc(std::move(d));
}

std::expected<void, error::Error> SearchIndex::remove(std::string_view path) {
  std::string_view p = text::trim(path);
  if (!drop_doc(p)) return std::unexpected(error::Error::not_indexed(std::string(p)));
  return {};
}

std::expected<void, error::Error> SearchIndex::rename(std::string_view from, std::string_view to) {
  auto target = reading::path::validate(to, false);
  if (!target) return std::unexpected(std::move(target.error()));
  std::string_view source = text::trim(from);
  if (!by_path_.contains(source)) return std::unexpected(error::Error::not_indexed(std::string(source)));
  if (*target == source) return {};
  // With the new path free the document keeps its number, and only the
  // postings of the title's terms change.
  const bool in_place = !by_path_.contains(*target);
  const std::uint32_t id = by_path_.find(source)->second;
  doc::Doc d = in_place ? std::move(*slots_[id]) : std::move(*drop_doc(source));
  const std::vector<doc::TermId> gone = in_place ? d.term_ids() : std::vector<doc::TermId>();
  // A document already stored at the new path leaves first, so that its
  // postings and length go with it.
  if (!in_place) drop_doc(*target);

  // Rebuild the occurrences without the title's, then add the new title's.
  // The document is re-expressed locally so the builder can regroup it.
  // Title occurrences come out; the new title's are appended after the
  // remaining occurrences of each term.
  std::string title(reading::path::stem(*target));
  doc::DocBuilder b;
  b.begin(std::move(*target), std::move(d.text_), d.text_size_, std::move(d.tags));
  d.for_each_run([&](doc::TermId term, doc::Run r) {
    doc::OccCursor c = d.occurrences(r);
    doc::Occ o;
    while (c.next(o))
      if (o.field != doc::Title) b.add_occurrence(dict_.text(term), o);
  });
  b.add_text(doc::Title, 0, title);
  if (!in_place) {
    put_doc(b.finish());
    return {};
  }
  doc::Doc moved = b.finish();
  by_path_.erase(by_path_.find(source));
  by_path_.emplace(moved.path, id);
  replace_doc(id, gone, d.weighted_length(), std::move(moved));
  return {};
}

std::size_t SearchIndex::postings_len(std::string_view term) const {
  auto id = term_id(term);
  return id && *id < postings_.size() ? postings_[*id].size() : 0;
}

std::vector<std::string> SearchIndex::postings(std::string_view term) const {
  std::vector<std::string> out;
  auto id = term_id(term);
  if (!id || *id >= postings_.size()) return out;
  for (std::uint32_t d : postings_[*id]) out.push_back(slots_[d]->path);
  std::sort(out.begin(), out.end());
  return out;
}

std::size_t SearchIndex::term_count() const {
  std::size_t n = 0;
  for (const auto& p : postings_) n += !p.empty();
  return n;
}

std::vector<doc::Occ> SearchIndex::occurrences(std::string_view path, std::string_view term) const {
  const doc::Doc* d = doc(path);
  auto id = term_id(term);
  if (!d || !id) return {};
  return d->occurrence_list(*id);
}

std::vector<std::uint32_t> SearchIndex::lines_of(std::string_view path, std::string_view term) const {
  const doc::Doc* d = doc(path);
  auto id = term_id(term);
  if (!d || !id) return {};
  return d->lines_of(*id);
}

std::vector<std::string> SearchIndex::paths() const {
  std::vector<std::string> out;
  out.reserve(live_);
  for (const auto& [p, id] : by_path_) out.push_back(p);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vt::index::search
