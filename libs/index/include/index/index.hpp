// The in-memory note index of one vault: the record of every note, the set
// of attachments, and hash lookups by case-insensitive path, by path suffix
// (link names and partial paths), by alias and by heading or block anchor.
//
// Pure data: it reads no files. Paths given to it are trimmed first. Every
// failing operation reports before anything changes. Lookups are a few hash
// probes; removal visits exactly the keys the record lists. Listings come
// out in byte order. Not thread-safe; one owner updates and queries it.
// Records can be built on any thread (`prepare`) and merged with `insert`.
// The link graph keeps an incoming side: for every key a stored link looks
// up, the notes holding such links, so `backlinks` of one path reads only
// those notes and `unresolved_count` probes each distinct key once. Links are
// still resolved when asked, so answers follow every change. The lookup maps
// are split by key hash into parts, so that `insert_all` fills each part on
// a thread of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/error.hpp"
#include "index/lookup/keymap.hpp"
#include "index/lookup/tags.hpp"
#include "index/model.hpp"

namespace vt::index::index {

// What one stored link looks up, whatever is indexed: the way it is looked
// up and the lower-cased key. A link can only ever resolve to a path under
// one of that path's own keys, which is what the incoming side of the link
// graph is built on.
struct LinkKey {
  enum class Way : char {
    Self = 's',  // an empty target: the linking note itself
    None = 'x',  // a relative path that climbs out of the vault: nothing, ever
    Root = 'r',  // a path from the vault root: the exact-path key only
    Path = 'p',  // a partial or relative path: exact path, then path suffix
    Name = 'n',  // a bare name: exact path, then path suffix, then alias
  };
  Way way = Way::None;
  std::string key;
  // The way and the key in one text, as the incoming side stores them.
  std::string joined() const;
};

// One joined lookup key of a note's links, how many of its links look it up,
// and the key's hash in this process.
struct LinkLookup {
  std::string key;
  std::uint32_t links = 0;
  std::uint64_t hash = 0;
};

// Keys kept sorted and distinct in one string: their count and the end of
// each in four bytes apiece, then their bytes. Most notes have a few short
// ones, which a list of strings would hold in a block each.
class KeyList {
 public:
  KeyList() = default;
  explicit KeyList(std::vector<std::string> keys);
  bool contains(std::string_view key) const;

 private:
  std::string packed_;
};

// A note's list of link keys (see `PreparedNote::link_keys`), copied into a
// block of the lists worked out on the same thread before and after it: a
// whole vault's lists live in a few large blocks, each given back at once
// when the last of its lists lets go, instead of a small block per note
// left as a hole among the records that stay. Immutable; copies share the
// bytes; the blocks are freed on whichever thread lets go last.
class LinkKeyList {
 public:
  LinkKeyList() = default;
  explicit LinkKeyList(std::string_view bytes);
  std::string_view view() const { return {bytes_.get(), size_}; }
  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  // Lets go of the bytes.
  void reset() {
    bytes_.reset();
    size_ = 0;
  }

 private:
  std::shared_ptr<const char> bytes_;
  std::size_t size_ = 0;
};

// A note record with its lookup keys already lower-cased.
struct PreparedNote {
  model::NoteInfo info;
  std::string key;                      // lower-cased path without `.md`
  std::vector<std::string> alias_keys;  // lower-cased aliases
  KeyList anchors;                      // lower-cased heading anchors and `^` block ids
  // The joined lookup keys of the note's links in the links' order (Self and
  // None left out), each after its length in four bytes, and the links that
  // name nothing whatever is indexed. Worked out by `prepare`, where the text
  // the targets are read from is at hand, and released once the record is
  // stored.
  LinkKeyList link_keys;
  std::uint32_t dead_links = 0;
};

// A link that resolves to one of the paths asked of `Index::inbound`.
struct Inbound {
  std::string_view source;  // the linking note, a view of the index's stored path
  std::size_t asked = 0;    // the place of the path it resolves to among those asked
  model::ByteRange range;
};

class Index {
 public:
  // The lookup maps hold views of the index's own stored paths, so an index
  // moves but is not copied.
  Index() = default;
  Index(const Index&) = delete;
  Index& operator=(const Index&) = delete;
  Index(Index&&) = default;
  Index& operator=(Index&&) = default;

  // Pure: derives the keys of a record. Safe to call on any thread.
  static PreparedNote prepare(model::NoteInfo info);

  // (Re)indexes a note from its full text.
  std::expected<void, error::Error> update_note(std::string_view path, std::string_view text);
  // Stores a prepared record (its path already validated), replacing any
  // record of the same path. The merge step of a parallel build.
  void insert(PreparedNote note);
  // A bulk load into an index that holds no notes: `stage` stores a record
  // as `insert` would but leaves its keys out of the lookup maps, and
  // `enter_staged` then enters the keys of every staged record at once, on
  // up to `threads` threads, with the result of `insert` of each in the same
  // order. In between, only `note` and `notes` answer for staged records;
  // any other change enters the staged records first (on one thread). On an
  // index holding notes that were not staged, `stage` is `insert`.
  void stage(PreparedNote note);
  void enter_staged(std::size_t threads);
  std::expected<void, error::Error> add_file(std::string_view path);
  std::expected<void, error::Error> remove_note(std::string_view path);
  std::expected<void, error::Error> remove_file(std::string_view path);
  std::expected<void, error::Error> rename_note(std::string_view from, std::string_view to);

  std::optional<std::string> canonical(std::string_view path) const;
  const model::NoteInfo* note(std::string_view path) const;
  std::vector<std::string_view> notes() const;
  std::vector<std::string_view> files() const;
  std::vector<std::string> node_ids() const;
  std::size_t note_count() const { return notes_.size(); }
  // Moves whenever a note is indexed or unindexed (so whenever the notes'
  // paths or titles may have changed), to a value no other state of any
  // index of the process had: what a caller derived from the notes holds
  // while it stays the same.
  std::uint64_t note_changes() const { return note_changes_; }
  std::size_t file_count() const { return files_.size(); }

  // Links. `backlinks` reads only the notes whose links look up one of the
  // path's keys; `unresolved_count` is the size of `unresolved` without
  // building it, one probe per distinct looked-up key, counted once until a
  // note or file changes.
  static LinkKey link_key(std::string_view source, std::string_view target, model::LinkKind kind);
  model::Resolution resolve(std::string_view source, std::string_view link) const;
  model::Resolution resolve_parts(std::string_view source, std::string_view target,
                                  std::optional<std::string_view> subpath, model::LinkKind kind) const;
  std::vector<model::ResolvedLink> outgoing(std::string_view path) const;
  std::vector<model::LinkRef> backlinks(std::string_view path) const;
  // The backlinks of several paths in one pass: the notes that look up any
  // of their keys are gathered once and each of their links is resolved
  // once. The same links as `backlinks` of each path, ordered by source
  // note, then by place in it; a path asked twice counts at its first
  // place. The views hold until the index changes.
  std::vector<Inbound> inbound(const std::vector<std::string_view>& paths) const;
  std::vector<model::UnresolvedLink> unresolved() const;
  std::size_t unresolved_count() const;

  // Tags. `tag_count` is `tags().len()` without building the tree: the
  // distinct tag paths at every level, counted once until a note changes.
  lookup::tags::TagTree tags() const;
  std::size_t tag_count() const;
  std::vector<std::string_view> notes_with_tag(std::string_view tag, bool nested) const;

  // The stored path of a lower-cased key, for tests of the key rules.
  std::optional<std::string_view> by_path(std::string_view key) const;

 private:
  static std::uint64_t hash(std::string_view key);
  using Views = std::vector<std::string_view>;  // sorted, views of stored paths
  // A map split by key hash into a fixed number of parts.
  template <class V, class K = std::string>
  struct Parted {
    static constexpr std::size_t kParts = 64;
    std::array<lookup::KeyMap<V, K>, kParts> parts;
    static std::size_t part_of(std::uint64_t hash) { return static_cast<std::size_t>(hash >> 58); }
    lookup::KeyMap<V, K>& part(std::uint64_t hash) { return parts[part_of(hash)]; }
    V* find(std::string_view key) {
      const std::uint64_t h = hash(key);
      return parts[part_of(h)].find(key, h);
    }
    const V* find(std::string_view key) const {
      const std::uint64_t h = hash(key);
      return parts[part_of(h)].find(key, h);
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    V& get(std::string_view key) {
      const std::uint64_t h = hash(key);
      return parts[part_of(h)].get(key, h);
    }
    void erase(std::string_view key) {
      const std::uint64_t h = hash(key);
      parts[part_of(h)].erase(key, h);
    }
  };
  // The notes whose links look one joined key up (unordered, each once) and
  // how many links do.
  struct Incoming {
    Views sources;
    std::size_t links = 0;
  };

  void gather_sources(std::string_view stored, std::vector<std::string_view>& sources) const;
  template <class Each>
  void resolve_gathered(std::vector<std::string_view>& sources, Each&& each) const;
  void link_in(std::string_view stored, PreparedNote& note);
  void settle_staged() {
    if (staging_) enter_staged(1);
  }
  const PreparedNote* staged_note(std::string_view path) const;
  void link_out(const PreparedNote& note);
  std::optional<std::string_view> find(const LinkKey& key, std::string_view source) const;
  bool findable(LinkKey::Way way, std::string_view key) const;
  std::size_t unresolved_in(std::size_t part) const;

  void index_note(PreparedNote&& note);
  void notes_changed();
  void map_key(std::string_view path, std::string_view key);
  void unmap_key(std::string_view path, std::string_view key);
  void unindex(std::string_view path);
  void drop_maps(const PreparedNote& note);
  std::optional<std::string_view> pick(std::string_view key, std::string_view source) const;
  std::string_view best(std::string_view source, const Views& candidates) const;
  bool subpath_ok(std::string_view path, std::optional<std::string_view> subpath) const;
  std::optional<std::string_view> key_of(std::string_view path) const;

  std::map<std::string, PreparedNote, std::less<>> notes_;
  std::map<std::string, std::string, std::less<>> files_;  // path -> key
  // Keyed by views of the stored notes' and files' own keys: each entry's
  // key is that of one of the paths it lists, and moves to another of them
  // before that path's record goes.
  Parted<std::string_view, std::string_view> by_path_;
  Parted<Views, std::string_view> by_suffix_;
  Parted<Views> by_alias_;
  Parted<Incoming> incoming_;
  std::size_t dead_links_ = 0;
  bool staging_ = false;
  // Records staged for a bulk load, in the order staged, each already in
  // the map node it will be stored in, so a record exists once.
  std::vector<decltype(notes_)::node_type> staged_;
  std::uint64_t note_changes_ = 0;
  mutable std::optional<std::size_t> tag_count_;
  mutable std::optional<std::size_t> unresolved_count_;
};

}  // namespace vt::index::index
