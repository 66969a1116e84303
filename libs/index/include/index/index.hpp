// The in-memory note index of one vault: the record of every note, the set
// of attachments, and hash lookups by case-insensitive path, by path suffix
// (link names and partial paths), by alias and by heading or block anchor.
//
// Pure data: it reads no files. Paths given to it are trimmed first. Every
// failing operation reports before anything changes. Lookups are a few hash
// probes; removal visits exactly the keys the record lists. Listings come
// out in byte order. Not thread-safe; one owner updates and queries it.
// Records can be built on any thread (`prepare`) and merged with `insert`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/error.hpp"
#include "index/lookup/tags.hpp"
#include "index/model.hpp"

namespace vt::index::index {

// A note record with its lookup keys already lower-cased.
struct PreparedNote {
  model::NoteInfo info;
  std::string key;                      // lower-cased path without `.md`
  std::vector<std::string> alias_keys;  // lower-cased aliases
  std::vector<std::string> anchors;     // lower-cased heading anchors and `^` block ids, sorted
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
  std::size_t file_count() const { return files_.size(); }

  // Links.
  model::Resolution resolve(std::string_view source, std::string_view link) const;
  model::Resolution resolve_parts(std::string_view source, std::string_view target,
                                  const std::optional<std::string>& subpath, model::LinkKind kind) const;
  std::vector<model::ResolvedLink> outgoing(std::string_view path) const;
  std::vector<model::LinkRef> backlinks(std::string_view path) const;
  std::vector<model::UnresolvedLink> unresolved() const;

  // Tags.
  lookup::tags::TagTree tags() const;
  std::vector<std::string_view> notes_with_tag(std::string_view tag, bool nested) const;

  // The stored path of a lower-cased key, for tests of the key rules.
  std::optional<std::string_view> by_path(std::string_view key) const;

 private:
  struct StrHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const;
  };
  using Views = std::vector<std::string_view>;  // sorted, views of stored paths
  template <class V>
  using Map = std::unordered_map<std::string, V, StrHash, std::equal_to<>>;

  void index_note(PreparedNote&& note);
  void map_key(std::string_view path, std::string_view key);
  void unmap_key(std::string_view path, std::string_view key);
  void unindex(std::string_view path);
  void drop_maps(const PreparedNote& note);
  std::optional<std::string_view> pick(std::string_view key, std::string_view source) const;
  std::string_view best(std::string_view source, const Views& candidates) const;
  std::optional<std::string_view> resolve_relative(std::string_view source, std::string_view target) const;
  bool subpath_ok(std::string_view path, const std::optional<std::string>& subpath) const;
  std::optional<std::string_view> key_of(std::string_view path) const;

  std::map<std::string, PreparedNote, std::less<>> notes_;
  std::map<std::string, std::string, std::less<>> files_;  // path -> key
  Map<std::string_view> by_path_;
  Map<Views> by_suffix_;
  Map<Views> by_alias_;
};

}  // namespace vt::index::index
