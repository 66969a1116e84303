#include "index/index.hpp"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "index/arena.hpp"
#include "index/reading/parse.hpp"
#include "index/reading/path.hpp"
#include "index/search/doc.hpp"
#include "lookup/tag_paths.hpp"
#include "crew.hpp"
#include "lower.hpp"
#include "text/unicode.hpp"

namespace vt::index::index {

namespace {

namespace path = reading::path;

void insert_view(std::vector<std::string_view>& v, std::string_view p) {
  auto it = std::lower_bound(v.begin(), v.end(), p);
  if (it == v.end() || *it != p) v.insert(it, p);
}

using Views = std::vector<std::string_view>;

template <class K>
void erase_view(lookup::KeyMap<Views, K>& map, std::string_view key, std::uint64_t hash, std::string_view p) {
  Views* v = map.find(key, hash);
  if (!v) return;
  auto pos = std::lower_bound(v->begin(), v->end(), p);
  if (pos != v->end() && *pos == p) v->erase(pos);
  if (v->empty()) map.erase(key, hash);
}

template <class K>
void add_view(lookup::KeyMap<Views, K>& map, std::string_view key, std::uint64_t hash, std::string_view p) {
  insert_view(map.get(key, hash), p);
}

void add_path(lookup::KeyMap<std::string_view, std::string_view>& map, std::string_view key, std::uint64_t hash,
              std::string_view p) {
  if (std::string_view* have = map.find(key, hash)) {
    if (p < *have) *have = p;
  } else {
    map.get(key, hash) = p;
  }
}

// A link's joined lookup key written into `out`, or false for a link that
// looks nothing up (an empty target, or a path out of the vault); `dead`
// counts the latter.
template <class Count>
bool joined_key(std::string_view source, const model::NoteInfo& info, const model::NoteLink& link, std::string& out,
                Count& dead) {
  const LinkKey k = Index::link_key(source, info.target(link), link.kind);
  if (k.way == LinkKey::Way::None) ++dead;
  if (k.way == LinkKey::Way::None || k.way == LinkKey::Way::Self) return false;
  out.assign(1, static_cast<char>(k.way));
  out.append(k.key);
  return true;
}

// Gives a text's buffer back. Move-assigning an empty string keeps the
// buffer the target had, so `s = std::string()` would not.
void release(std::string& s) { std::string().swap(s); }

// Each key of a list of keys, each after its length in four bytes.
void append_sized(std::string& list, std::string_view key) {
  const auto size = static_cast<std::uint32_t>(key.size());
  list.append(reinterpret_cast<const char*>(&size), sizeof size);
  list.append(key);
}

template <class Each>
void each_sized(std::string_view list, Each&& each) {
  for (std::size_t at = 0; at + sizeof(std::uint32_t) <= list.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, list.data() + at, sizeof size);
    each(list.substr(at + sizeof size, size));
    at += sizeof size + size;
  }
}

// The keys sorted, each once with the count of links that look it up, and
// hashed.
void count_keys(std::vector<LinkLookup>& keys) {
  std::sort(keys.begin(), keys.end(), [](const LinkLookup& a, const LinkLookup& b) { return a.key < b.key; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (out > 0 && keys[out - 1].key == keys[i].key) {
      ++keys[out - 1].links;
    } else {
      if (out != i) keys[out] = std::move(keys[i]);
      ++out;
    }
  }
  keys.resize(out);
  for (LinkLookup& k : keys) k.hash = search::doc::hash_bytes(k.key);
}

// The joined keys a note's links look up, with how many links look up
// each, and the count of links that can name nothing.
void key_links(std::string_view source, const model::NoteInfo& info, std::vector<LinkLookup>& keys,
               std::uint32_t& dead) {
  keys.clear();
  dead = 0;
  std::string joined;
  for (const model::NoteLink& l : info.links)
    if (joined_key(source, info, l, joined, dead)) keys.push_back(LinkLookup{joined, 1, 0});
  count_keys(keys);
}

// Fills a record's list of its links' joined keys from its links. The
// list is gathered in room this thread reuses from note to note.
void list_link_keys(PreparedNote& n) {
  thread_local std::string list, joined;
  list.clear();
  n.dead_links = 0;
  for (const model::NoteLink& l : n.info.links)
    if (joined_key(n.info.path, n.info, l, joined, n.dead_links)) append_sized(list, joined);
  n.link_keys = LinkKeyList(list);
  // The room of an uncommonly long list is not kept for the notes after it.
  if (list.capacity() > 64 * 1024) release(list);
}

// The suffixes of a key, longest first: the key itself and what follows
// each `/` in it.
template <class Each>
void each_suffix(std::string_view key, Each&& each) {
  each(key);
  for (std::size_t i = 0; i < key.size(); ++i)
    if (key[i] == '/') each(key.substr(i + 1));
}

// Work in stages on `threads` threads (the calling one among them; fewer
// when the system refuses to start more): the items of a stage go to
// whichever thread is free, one at a time, and a stage begins once the one
// before has ended on every thread. The threads started take room for
// `keeps` bytes first.
struct Stage {
  std::size_t items;
  std::function<void(std::size_t)> each;
};

void run_stages(std::size_t threads, const std::vector<Stage>& stages, std::size_t keeps) {
  std::unique_ptr<std::atomic<std::size_t>[]> next(new std::atomic<std::size_t>[stages.size()]);
  for (std::size_t s = 0; s < stages.size(); ++s) next[s].store(0, std::memory_order_relaxed);
  std::optional<std::barrier<>> sync;
  const auto ready = [&](std::size_t crew) { sync.emplace(static_cast<std::ptrdiff_t>(crew)); };
  detail::run_crew(threads, ready, [&](std::size_t t, std::size_t) {
    if (t > 0) reserve_arena(keeps);
    for (std::size_t s = 0; s < stages.size(); ++s) {
      for (std::size_t i; (i = next[s].fetch_add(1, std::memory_order_relaxed)) < stages[s].items;) stages[s].each(i);
      sync->arrive_and_wait();
    }
  });
}

}  // namespace

KeyList::KeyList(std::vector<std::string> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.empty()) return;
  std::size_t bytes = 0;
  for (const std::string& k : keys) bytes += k.size();
  const std::size_t head = sizeof(std::uint32_t) * (1 + keys.size());
  packed_.resize(head + bytes);
  char* p = packed_.data();
  auto put = [&](std::size_t v) {
    const auto n = static_cast<std::uint32_t>(v);
    std::memcpy(p, &n, sizeof n);
    p += sizeof n;
  };
  put(keys.size());
  std::size_t end = 0;
  for (const std::string& k : keys) put(end += k.size());
  for (const std::string& k : keys) p = std::copy(k.begin(), k.end(), p);
}

bool KeyList::contains(std::string_view key) const {
  if (packed_.empty()) return false;
  const char* p = packed_.data();
  auto at = [&](std::size_t i) {
    std::uint32_t v = 0;
    std::memcpy(&v, p + sizeof v * i, sizeof v);
    return std::size_t{v};
  };
  const std::size_t count = at(0);
  const std::string_view bytes = std::string_view(packed_).substr(sizeof(std::uint32_t) * (1 + count));
  // The first key not below `key`.
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const std::size_t from = mid == 0 ? 0 : at(mid);
    if (bytes.substr(from, at(mid + 1) - from) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == count) return false;
  const std::size_t from = lo == 0 ? 0 : at(lo);
  return bytes.substr(from, at(lo + 1) - from) == key;
}

LinkKeyList::LinkKeyList(std::string_view bytes) : size_(bytes.size()) {
  if (bytes.empty()) return;
  // Most notes' lists are a few hundred bytes: a block holds a few hundred
  // of them. A list too long to share one gets a block of its own.
  constexpr std::size_t kBlock = 64 * 1024, kShared = kBlock / 8;
  struct Block {
    std::shared_ptr<char[]> bytes;
    std::size_t used = kBlock;
  };
  thread_local Block block;
  if (bytes.size() > kShared) {
    std::shared_ptr<char[]> own = std::make_shared_for_overwrite<char[]>(bytes.size());
    char* at = own.get();
    std::memcpy(at, bytes.data(), bytes.size());
    bytes_ = std::shared_ptr<const char>(std::move(own), at);
    return;
  }
  if (kBlock - block.used < bytes.size()) {
    block.bytes = std::make_shared_for_overwrite<char[]>(kBlock);
    block.used = 0;
  }
  char* at = block.bytes.get() + block.used;
  std::memcpy(at, bytes.data(), bytes.size());
  block.used += bytes.size();
  bytes_ = std::shared_ptr<const char>(block.bytes, at);
}

std::uint64_t Index::hash(std::string_view key) { return search::doc::hash_bytes(key); }

PreparedNote Index::prepare(model::NoteInfo info) {
  PreparedNote n;
  n.key = detail::lower(path::base(info.path));
  for (const std::string& a : info.aliases) n.alias_keys.push_back(detail::lower(a));
  std::vector<std::string> anchors;
  anchors.reserve(info.headings.size() + info.block_ids.size());
  for (const model::Heading& h : info.headings) anchors.push_back(detail::lower(h.anchor()));
  for (const std::string& b : info.block_ids) {
    std::string key(1, '^');
    key.append(detail::lower(b));
    anchors.push_back(std::move(key));
  }
  n.anchors = KeyList(std::move(anchors));
  n.info = std::move(info);
  list_link_keys(n);
  return n;
}

// Enters a stored note's links into the incoming side under a view of its
// map key (which no move empties), and releases the record's keys.
void Index::link_in(std::string_view stored, PreparedNote& n) {
  std::vector<LinkLookup> keys;
  each_sized(n.link_keys.view(), [&](std::string_view k) { keys.push_back(LinkLookup{std::string(k), 1, 0}); });
  count_keys(keys);
  for (LinkLookup& k : keys) {
    Incoming& in = incoming_.part(k.hash).get_or(std::move(k.key), k.hash, [] { return Incoming{}; });
    in.sources.push_back(stored);
    in.links += k.links;
  }
  dead_links_ += n.dead_links;
  n.link_keys.reset();
  n.dead_links = 0;
}

void Index::link_out(const PreparedNote& stored) {
  std::vector<LinkLookup> keys;
  std::uint32_t dead = 0;
  key_links(stored.info.path, stored.info, keys, dead);
  std::string_view p = stored.info.path;
  for (const LinkLookup& k : keys) {
    auto& part = incoming_.part(k.hash);
    Incoming* in = part.find(k.key, k.hash);
    if (!in) continue;
    auto& v = in->sources;
    if (auto pos = std::find(v.begin(), v.end(), p); pos != v.end()) {
      *pos = v.back();
      v.pop_back();
    }
    in->links -= std::min<std::size_t>(in->links, k.links);
    if (v.empty()) part.erase(k.key, k.hash);
  }
  dead_links_ -= std::min<std::size_t>(dead_links_, dead);
}

std::optional<std::string_view> Index::key_of(std::string_view p) const {
  if (auto it = notes_.find(p); it != notes_.end()) return std::string_view(it->second.key);
  if (auto it = files_.find(p); it != files_.end()) return std::string_view(it->second);
  return std::nullopt;
}

void Index::map_key(std::string_view p, std::string_view key) {
  each_suffix(key, [&](std::string_view s) {
    const std::uint64_t h = hash(s);
    add_view(by_suffix_.part(h), s, h, p);
  });
  const std::uint64_t h = hash(key);
  add_path(by_path_.part(h), key, h, p);
}

// `key` is the removed path's own key, which the maps may view.
void Index::unmap_key(std::string_view p, std::string_view key) {
  // An entry kept whose key is a view of `key` takes the same bytes from
  // the key of `other`, which ends with them.
  const auto repoint = [&](std::string_view& stored, std::string_view other) {
    if (stored.data() < key.data() || stored.data() >= key.data() + key.size()) return;
    const auto k = key_of(other);
    if (k) stored = k->substr(k->size() - stored.size());
  };
  each_suffix(key, [&](std::string_view s) {
    const std::uint64_t h = hash(s);
    auto& part = by_suffix_.part(h);
    erase_view(part, s, h, p);
    if (auto* e = part.entry(s, h)) repoint(e->key, e->value.front());
  });
  const std::uint64_t h = hash(key);
  auto* e = by_path_.part(h).entry(key, h);
  if (!e) return;
  if (e->value != p) {
    repoint(e->key, e->value);
    return;
  }
  // The key passes to the byte-smallest remaining path with the same key,
  // so another spelling of a removed note stays reachable.
  if (const Views* same = by_suffix_.find(key)) {
    for (std::string_view other : *same) {
      if (other == p) continue;
      auto k = key_of(other);
      if (k && *k == key) {
        e->value = other;
        repoint(e->key, other);
        return;
      }
    }
  }
  by_path_.part(h).erase(key, h);
}

void Index::drop_maps(const PreparedNote& n) {
  link_out(n);
  std::string_view p = n.info.path;
  for (const std::string& a : n.alias_keys) {
    const std::uint64_t h = hash(a);
    erase_view(by_alias_.part(h), a, h, p);
  }
  unmap_key(p, n.key);
}

void Index::notes_changed() {
  // Drawn from one count for every index, so that an index moved into the
  // place of another never repeats the value that one had.
  static std::atomic<std::uint64_t> changes{0};
  note_changes_ = changes.fetch_add(1, std::memory_order_relaxed) + 1;
  tag_count_.reset();
  unresolved_count_.reset();
}

void Index::unindex(std::string_view p) {
  auto it = notes_.find(p);
  if (it == notes_.end()) return;
  // The maps hold views of the stored key: drop them before the key goes.
  drop_maps(it->second);
  notes_.erase(it);
  notes_changed();
}

void Index::index_note(PreparedNote&& n) {
  notes_changed();
  std::string p = n.info.path;
  auto [it, fresh] = notes_.insert_or_assign(std::move(p), std::move(n));
  std::string_view stored = it->first;
  for (const std::string& a : it->second.alias_keys) {
    const std::uint64_t h = hash(a);
    add_view(by_alias_.part(h), a, h, stored);
  }
  map_key(stored, it->second.key);
  link_in(stored, it->second);
}

void Index::insert(PreparedNote n) {
  settle_staged();
  unindex(n.info.path);
  index_note(std::move(n));
}

namespace {

// One key of a stored note, bound for one part of the maps: 8 bytes, as a
// whole build holds one for every key of every note at once. Its hash is
// taken again where the key is read, from the bytes read anyway.
struct Keyed {
  enum Kind : std::uint32_t { Alias, Suffix, Path, Link };
  std::uint32_t note;       // place among the stored notes
  // The alias's place, where the suffix starts, or where a link key's length
  // is (once its entry is made, the entry's place).
  std::uint32_t which : 30;
  Kind kind : 2;
};
static_assert(sizeof(Keyed) == 8);

}  // namespace

void Index::stage(PreparedNote n) {
  if (!staging_ && !notes_.empty()) {
    insert(std::move(n));
    return;
  }
  staging_ = true;
  notes_changed();
  // Only kept here: the records are ordered by path and stored on the bulk
  // entry's threads.
  decltype(notes_) one;
  std::string p = n.info.path;
  staged_.push_back(one.extract(one.emplace(std::move(p), std::move(n)).first));
}

const PreparedNote* Index::staged_note(std::string_view p) const {
  for (std::size_t i = staged_.size(); i-- > 0;) {
    const PreparedNote& n = staged_[i].mapped();
    if (n.info.path == p) return &n;
  }
  return nullptr;
}

void Index::enter_staged(std::size_t threads) {
  if (!staging_) return;
  staging_ = false;
  const std::size_t count = staged_.size();
  if (count == 0) return;
  auto staged = [&](std::size_t i) -> PreparedNote& { return staged_[i].mapped(); };
  constexpr std::size_t kParts = Parted<Views>::kParts;
  constexpr std::size_t kRun = 256;
  threads = std::clamp<std::size_t>(threads, 1, kParts);

  // The staged records are sorted by path in buckets of path ranges, split
  // at paths sampled from them, so that each bucket is sorted and stored on
  // a thread of its own; equal paths fall in one bucket, where the record
  // staged last is kept. The buckets' nodes then pass into the notes' map in
  // order, without a copy, while the other threads key the notes.
  const std::size_t buckets =
      threads == 1 ? 1 : std::clamp<std::size_t>((count + kRun - 1) / kRun, 1, 4 * threads);
  std::vector<std::string_view> splitters;
  if (buckets > 1) {
    constexpr std::size_t kSamples = 8;
    std::vector<std::string_view> samples;
    samples.reserve(buckets * kSamples);
    for (std::size_t s = 0; s < buckets * kSamples; ++s)
      samples.push_back(staged(s * count / (buckets * kSamples)).info.path);
    std::sort(samples.begin(), samples.end());
    for (std::size_t b = 1; b < buckets; ++b) splitters.push_back(samples[b * kSamples]);
  }
  const std::size_t chunks = (count + kRun - 1) / kRun;
  std::vector<std::vector<std::vector<std::uint32_t>>> chunked(chunks, std::vector<std::vector<std::uint32_t>>(buckets));
  using NoteMap = decltype(notes_);
  std::vector<NoteMap> sorted(buckets);
  std::vector<std::pair<std::string_view, PreparedNote*>> stored(count);
  auto bucket_chunk = [&](std::size_t c) {
    auto& out = chunked[c];
    for (std::size_t i = c * kRun, to = std::min(count, i + kRun); i < to; ++i) {
      const std::string_view p = staged(i).info.path;
      const auto b = static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), p) - splitters.begin());
      out[b].push_back(static_cast<std::uint32_t>(i));
    }
  };
  auto sort_bucket = [&](std::size_t b) {
    std::vector<std::uint32_t> order;
    std::size_t size = 0;
    for (const auto& c : chunked) size += c[b].size();
    order.reserve(size);
    for (auto& c : chunked) {
      order.insert(order.end(), c[b].begin(), c[b].end());
      c[b] = std::vector<std::uint32_t>();
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return staged(x).info.path < staged(y).info.path; });
    NoteMap& m = sorted[b];
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && staged(order[k + 1]).info.path == staged(order[k]).info.path) continue;  // staged again later
      m.insert(m.end(), std::move(staged_[order[k]]));
    }
  };
  std::size_t unique = 0;
  auto list_bucket = [&](std::size_t b) {
    if (b == buckets) {
      // Every staged record has passed into a bucket: the emptied handles
      // (and the records staged again later) go before the keys take their
      // room.
      decltype(staged_)().swap(staged_);
      return;
    }
    std::size_t at = 0;
    for (std::size_t e = 0; e < b; ++e) at += sorted[e].size();
    for (auto& [p, n] : sorted[b]) stored[at++] = {p, &n};
    if (b + 1 == buckets) unique = at;
  };
  auto splice = [&] {
    for (NoteMap& m : sorted)
      while (!m.empty()) notes_.insert(notes_.end(), m.extract(m.begin()));
  };
  // A link key is read where its note keeps it (the place of its length in
  // the note's `link_keys`); only a note whose list is too long for that
  // place has its keys copied into the run, in the order of their entries.
  constexpr std::uint32_t kCopied = (std::uint32_t{1} << 30) - 1;
  struct Run {
    std::array<std::vector<Keyed>, kParts> keys;
    // The tag paths bound for each part, each after its length, as the
    // links copied: most are a few bytes, so a text of their own each would
    // take several times their room.
    std::array<std::string, kParts> tags;
    std::array<std::string, kParts> links;
  };
  // Then the notes are keyed in runs, each key sorted by the part of the
  // maps it falls in; then each part is filled from the runs in order, so
  // every map sees the notes in path order, and the part's tag paths are
  // counted; then each part counts the looked-up keys that name nothing.
  const std::size_t runs = chunks;
  std::vector<Run> keyed(runs);
  std::array<std::size_t, kParts> tags{}, dead{};
  std::vector<std::size_t> dead_in_run(runs, 0);
  // The records lie scattered over the workers' memory: a record's fields
  // are fetched a few notes ahead, and the key bytes they point at a note or
  // two ahead again.
  constexpr std::size_t kAhead = 4;
  // A little more than the keys of an ordinary note: its path's, its
  // suffixes' and its links'.
  constexpr std::size_t kKeysPerNote = 20;
  auto fetch_fields = [&](std::size_t i) {
    const PreparedNote* n = stored[i].second;
    __builtin_prefetch(&n->info.tags);
    __builtin_prefetch(&n->key);
    __builtin_prefetch(&n->alias_keys);
    __builtin_prefetch(&n->link_keys);
  };
  auto fetch_keys = [&](std::size_t i) {
    const PreparedNote& n = *stored[i].second;
    __builtin_prefetch(n.key.data());
    __builtin_prefetch(n.link_keys.data());
    __builtin_prefetch(n.link_keys.data() + 64);
    if (!n.info.tags.empty()) __builtin_prefetch(n.info.tags.data());
  };
  auto key_run = [&](std::size_t r) {
    Run& out = keyed[r];
    std::string name;
    const std::size_t from = r * kRun, to = std::min(unique, from + kRun);
    if (from >= to) return;  // past the last record kept, when some were staged again
    // The run's keys are gathered in order first, then each part's taken
    // at its size: grown a key at a time, the parts' lists held about a
    // third more than they listed, and their outgrown arrays stayed behind
    // as holes the maps filled next do not fit in.
    struct Placed {
      Keyed key;
      std::uint32_t part;
    };
    std::vector<Placed> keys;
    keys.reserve(kKeysPerNote * (to - from));
    for (std::size_t i = from; i < std::min(to, from + kAhead); ++i) fetch_fields(i);
    for (std::size_t i = from; i < std::min(to, from + kAhead / 2); ++i) fetch_keys(i);
    for (std::size_t i = from; i < to; ++i) {
      if (i + kAhead < to) fetch_fields(i + kAhead);
      if (i + kAhead / 2 < to) fetch_keys(i + kAhead / 2);
      PreparedNote& n = *stored[i].second;
      const auto note = static_cast<std::uint32_t>(i);
      auto put = [&](std::uint64_t h, std::size_t which, Keyed::Kind kind) {
        keys.push_back(Placed{Keyed{note, static_cast<std::uint32_t>(which), kind},
                              static_cast<std::uint32_t>(Parted<Views>::part_of(h))});
      };
      for (std::size_t a = 0; a < n.alias_keys.size(); ++a) put(hash(n.alias_keys[a]), a, Keyed::Alias);
      each_suffix(n.key, [&](std::string_view s) {
        put(hash(s), static_cast<std::size_t>(s.data() - n.key.data()), Keyed::Suffix);
      });
      put(hash(n.key), 0, Keyed::Path);
      const bool copied = n.link_keys.size() >= kCopied;
      each_sized(n.link_keys.view(), [&](std::string_view joined) {
        const std::uint64_t h = hash(joined);
        if (copied) {
          put(h, kCopied, Keyed::Link);
          append_sized(out.links[Parted<Views>::part_of(h)], joined);
        } else {
          put(h, static_cast<std::size_t>(joined.data() - n.link_keys.data()) - sizeof(std::uint32_t), Keyed::Link);
        }
      });
      if (copied) n.link_keys.reset();
      dead_in_run[r] += n.dead_links;
      n.dead_links = 0;
      lookup::tags::each_tag_path(n.info.tags, name, [&](std::string_view path) {
        const std::uint64_t h = hash(path);
        append_sized(out.tags[Parted<Views>::part_of(h)], path);
      });
    }
    std::array<std::uint32_t, kParts> sizes{};
    for (const Placed& k : keys) ++sizes[k.part];
    for (std::size_t part = 0; part < kParts; ++part) out.keys[part].reserve(sizes[part]);
    for (const Placed& k : keys) out.keys[k.part].push_back(k.key);
  };
  // The keys' notes lie scattered over the workers' memory: each note's
  // record is fetched a few keys ahead, and the bytes a key is read from a
  // few keys ahead again.
  constexpr std::size_t kNear = 8;
  auto fetch_record = [&](const Keyed& k) {
    const PreparedNote* n = stored[k.note].second;
    __builtin_prefetch(&n->key);
    __builtin_prefetch(&n->link_keys);
  };
  auto fetch_bytes = [&](const Keyed& k) {
    const PreparedNote& n = *stored[k.note].second;
    switch (k.kind) {
      case Keyed::Alias: __builtin_prefetch(n.alias_keys[k.which].data()); break;
      case Keyed::Suffix: __builtin_prefetch(n.key.data() + k.which); break;
      case Keyed::Path: __builtin_prefetch(n.key.data()); break;
      case Keyed::Link:
        if (k.which != kCopied) __builtin_prefetch(n.link_keys.data() + k.which);
        break;
    }
  };
  // The keys of one run in order, the records and bytes of those looked up
  // by links, or of the others, fetched ahead.
  auto each_key = [&](std::vector<Keyed>& keys, bool links, auto&& take) {
    const auto wanted = [&](std::size_t j) { return (keys[j].kind == Keyed::Link) == links; };
    for (std::size_t j = 0; j < std::min(keys.size(), 2 * kNear); ++j)
      if (wanted(j)) fetch_record(keys[j]);
    for (std::size_t j = 0; j < std::min(keys.size(), kNear); ++j)
      if (wanted(j)) fetch_bytes(keys[j]);
    for (std::size_t j = 0; j < keys.size(); ++j) {
      if (j + 2 * kNear < keys.size() && wanted(j + 2 * kNear)) fetch_record(keys[j + 2 * kNear]);
      if (j + kNear < keys.size() && wanted(j + kNear)) fetch_bytes(keys[j + kNear]);
      take(keys[j]);
    }
  };
  // Each part is filled in two stages: its looked-up keys first, then, once
  // the notes' link keys are let go, its other keys and the lists of the
  // notes that look keys up, so that the link keys and the maps filled last
  // never hold memory at once. The first leaves the place of each looked-up
  // key's entry in the key, where the place of its bytes was.
  auto fill_looked_up = [&](std::size_t part) {
    // The looked-up keys go first: each finds or makes its entry, and the
    // notes that look it up are counted, so that the entry's list of them
    // takes its room once. Grown a note at a time, the lists held about a
    // half more than they listed, and the outgrown arrays stayed behind as
    // holes. A note's keys in one part come one after another, so a note
    // whose links look a key up several times counts once.
    auto& incoming = incoming_.parts[part];
    std::vector<std::uint32_t> last_note(incoming.size(), UINT32_MAX), linking(incoming.size(), 0);
    for (Run& run : keyed) {
      const std::string& links = run.links[part];
      std::size_t at = 0;
      each_key(run.keys[part], true, [&](Keyed& k) {
        if (k.kind != Keyed::Link) return;
        const bool copied = k.which == kCopied;
        const PreparedNote& n = *stored[k.note].second;
        const std::string_view list = copied ? std::string_view(links) : n.link_keys.view();
        const std::size_t from = copied ? at : k.which;
        std::uint32_t size = 0;
        std::memcpy(&size, list.data() + from, sizeof size);
        const std::string_view joined = list.substr(from + sizeof size, size);
        if (copied) at += sizeof size + size;
        const std::size_t e = incoming.place_or(joined, hash(joined), [] { return Incoming{}; });
        if (e == last_note.size()) {
          last_note.push_back(k.note);
          linking.push_back(1);
        } else if (last_note[e] != k.note) {
          last_note[e] = k.note;
          ++linking[e];
        }
        k.which = static_cast<std::uint32_t>(e);
      });
      release(run.links[part]);
    }
    incoming.shrink_to_fit();
    for (std::size_t e = 0; e < linking.size(); ++e) {
      Views& sources = incoming.at(e).sources;
      sources.reserve(sources.size() + linking[e]);
    }
  };
  auto fill_others = [&](std::size_t part) {
    auto& aliases = by_alias_.parts[part];
    auto& suffixes = by_suffix_.parts[part];
    auto& paths = by_path_.parts[part];
    auto& incoming = incoming_.parts[part];
    lookup::KeyMap<char> seen;
    // Nearly every alias, suffix and path key is new, so their maps take
    // room for all of them at once instead of growing (and leaving the
    // outgrown arrays behind as free holes).
    std::array<std::size_t, 4> counts{};
    for (const Run& run : keyed)
      for (const Keyed& k : run.keys[part]) ++counts[k.kind];
    aliases.reserve(counts[Keyed::Alias]);
    suffixes.reserve(counts[Keyed::Suffix]);
    paths.reserve(counts[Keyed::Path]);
    for (Run& run : keyed) {
      each_key(run.keys[part], false, [&](const Keyed& k) {
        const std::string_view p = stored[k.note].first;
        const PreparedNote& n = *stored[k.note].second;
        switch (k.kind) {
          case Keyed::Alias: {
            const std::string_view key = n.alias_keys[k.which];
            add_view(aliases, key, hash(key), p);
            break;
          }
          case Keyed::Suffix: {
            const std::string_view key = std::string_view(n.key).substr(k.which);
            add_view(suffixes, key, hash(key), p);
            break;
          }
          case Keyed::Path:
            add_path(paths, n.key, hash(n.key), p);
            break;
          case Keyed::Link: {
            Incoming& in = incoming.at(k.which);
            if (in.sources.empty() || in.sources.back() != p) in.sources.push_back(p);
            ++in.links;
            break;
          }
        }
      });
      run.keys[part] = std::vector<Keyed>();
      each_sized(run.tags[part], [&](std::string_view path) {
        const std::uint64_t h = hash(path);
        if (!seen.find(path, h)) seen.get_or(std::string(path), h, [] { return char{}; });
      });
      release(run.tags[part]);
    }
    tags[part] = seen.size();
  };
  auto settle = [&](std::size_t part) { dead[part] = unresolved_in(part); };
  // Once every looked-up key has its entry, the notes' link keys go.
  auto release_keys = [&](std::size_t r) {
    for (std::size_t i = r * kRun, to = std::min(unique, i + kRun); i < to; ++i)
      stored[i].second->link_keys.reset();
  };
  // The first item of the keying stage is the splice.
  auto key_or_splice = [&](std::size_t item) {
    if (item == 0) {
      splice();
    } else {
      key_run(item - 1);
    }
  };
  // About what the entry keeps of a note: its map node, keys and lists.
  constexpr std::size_t kKeptPerNote = 2048;
  run_stages(threads,
             {{chunks, bucket_chunk},
              {buckets, sort_bucket},
              {buckets + 1, list_bucket},
              {runs + 1, key_or_splice},
              {kParts, fill_looked_up},
              {runs, release_keys},
              {kParts, fill_others},
              {kParts, settle}},
             count * kKeptPerNote / threads);
  for (std::size_t d : dead_in_run) dead_links_ += d;
  std::size_t tag_paths = 0, unresolved = dead_links_;
  for (std::size_t part = 0; part < kParts; ++part) {
    tag_paths += tags[part];
    unresolved += dead[part];
  }
  tag_count_ = tag_paths;
  unresolved_count_ = unresolved;
}

std::expected<void, error::Error> Index::update_note(std::string_view p, std::string_view text) {
  auto valid = path::validate(p, false);
  if (!valid) return std::unexpected(std::move(valid.error()));
  insert(prepare(reading::parse::build_record(std::move(*valid), text)));
  return {};
}

std::expected<void, error::Error> Index::add_file(std::string_view p) {
  auto valid = path::validate(p, true);
  if (!valid) return std::unexpected(std::move(valid.error()));
  if (files_.contains(*valid)) return {};
  std::string key = detail::lower(*valid);
  auto it = files_.emplace(std::move(*valid), std::move(key)).first;
  map_key(it->first, it->second);
  unresolved_count_.reset();
  return {};
}

std::expected<void, error::Error> Index::remove_file(std::string_view p) {
  auto valid = path::validate(p, true);
  if (!valid) return std::unexpected(std::move(valid.error()));
  auto it = files_.find(*valid);
  if (it == files_.end()) return std::unexpected(error::Error::not_indexed(std::move(*valid)));
  auto node = files_.extract(it);
  unmap_key(node.key(), node.mapped());
  unresolved_count_.reset();
  return {};
}

std::expected<void, error::Error> Index::remove_note(std::string_view p) {
  settle_staged();
  std::string_view trimmed = text::trim(p);
  auto c = canonical(trimmed);
  if (!c || !notes_.contains(*c)) return std::unexpected(error::Error::not_indexed(std::string(trimmed)));
  unindex(*c);
  return {};
}

std::expected<void, error::Error> Index::rename_note(std::string_view from, std::string_view to) {
  settle_staged();
  auto target = path::validate(to, false);
  if (!target) return std::unexpected(std::move(target.error()));
  std::string_view trimmed = text::trim(from);
  auto c = canonical(trimmed);
  if (!c || !notes_.contains(*c)) return std::unexpected(error::Error::not_indexed(std::string(trimmed)));
  auto node = notes_.extract(*c);
  // The maps view the record's key where it is stored: they let go of it
  // before it moves.
  drop_maps(node.mapped());
  PreparedNote n = std::move(node.mapped());
  if (*target != *c) unindex(*target);
  n.info.title = std::string(path::stem(*target));
  n.key = detail::lower(path::base(*target));
  n.info.path = std::move(*target);
  list_link_keys(n);  // relative links look up other keys from the new folder
  index_note(std::move(n));
  return {};
}

std::optional<std::string> Index::canonical(std::string_view p) const {
  std::string_view t = text::trim(p);
  if (auto it = notes_.find(t); it != notes_.end()) return it->first;
  if (auto it = files_.find(t); it != files_.end()) return it->first;
  if (const std::string_view* found = by_path_.find(detail::lower(path::base(t)))) return std::string(*found);
  return std::nullopt;
}

const model::NoteInfo* Index::note(std::string_view p) const {
  std::string_view t = text::trim(p);
  if (staging_)
    if (const PreparedNote* n = staged_note(t)) return &n->info;
  if (auto it = notes_.find(t); it != notes_.end()) return &it->second.info;
  if (const std::string_view* found = by_path_.find(detail::lower(path::base(t))))
    if (auto n = notes_.find(*found); n != notes_.end()) return &n->second.info;
  return nullptr;
}

std::vector<std::string_view> Index::notes() const {
  std::vector<std::string_view> out;
  out.reserve(notes_.size());
  for (const auto& [p, n] : notes_) out.push_back(p);
  if (staging_) {
    for (const auto& n : staged_) out.push_back(n.mapped().info.path);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return out;
}

std::vector<std::string_view> Index::files() const {
  std::vector<std::string_view> out;
  out.reserve(files_.size());
  for (const auto& [p, k] : files_) out.push_back(p);
  return out;
}

std::vector<std::string> Index::node_ids() const {
  std::vector<std::string> out;
  out.reserve(notes_.size() + files_.size());
  for (const auto& [p, n] : notes_) out.push_back(p);
  for (const auto& [p, k] : files_) out.push_back(p);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::string_view> Index::by_path(std::string_view key) const {
  if (const std::string_view* found = by_path_.find(key)) return *found;
  return std::nullopt;
}

}  // namespace vt::index::index
