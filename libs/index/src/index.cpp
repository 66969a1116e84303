#include "index/index.hpp"

#include <algorithm>

#include "index/reading/parse.hpp"
#include "index/reading/path.hpp"
#include "index/search/doc.hpp"
#include "lower.hpp"
#include "text/unicode.hpp"

namespace vt::index::index {

namespace {

namespace path = reading::path;

void insert_view(std::vector<std::string_view>& v, std::string_view p) {
  auto it = std::lower_bound(v.begin(), v.end(), p);
  if (it == v.end() || *it != p) v.insert(it, p);
}

template <class M>
void erase_view(M& map, std::string_view key, std::string_view p) {
  auto it = map.find(key);
  if (it == map.end()) return;
  auto& v = it->second;
  auto pos = std::lower_bound(v.begin(), v.end(), p);
  if (pos != v.end() && *pos == p) v.erase(pos);
  if (v.empty()) map.erase(it);
}

// The joined keys a note's links look up, with how many links look up
// each, and the count of links that can name nothing.
void key_links(std::string_view source, const std::vector<model::NoteLink>& links,
               std::vector<std::pair<std::string, std::uint32_t>>& keys, std::uint32_t& dead) {
  keys.clear();
  dead = 0;
  for (const model::NoteLink& l : links) {
    LinkKey k = Index::link_key(source, l.target, l.kind);
    if (k.way == LinkKey::Way::None) ++dead;
    if (k.way == LinkKey::Way::None || k.way == LinkKey::Way::Self) continue;
    keys.emplace_back(k.joined(), 1);
  }
  std::sort(keys.begin(), keys.end());
  std::size_t out = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (out > 0 && keys[out - 1].first == keys[i].first) {
      ++keys[out - 1].second;
    } else {
      if (out != i) keys[out] = std::move(keys[i]);
      ++out;
    }
  }
  keys.resize(out);
}

}  // namespace

std::size_t Index::StrHash::operator()(std::string_view s) const {
  return static_cast<std::size_t>(search::doc::hash_bytes(s));
}

PreparedNote Index::prepare(model::NoteInfo info) {
  PreparedNote n;
  n.key = detail::lower(path::base(info.path));
  for (const std::string& a : info.aliases) n.alias_keys.push_back(detail::lower(a));
  for (const model::Heading& h : info.headings) n.anchors.push_back(detail::lower(h.anchor));
  for (const std::string& b : info.block_ids) {
    std::string key(1, '^');
    key.append(detail::lower(b));
    n.anchors.push_back(std::move(key));
  }
  std::sort(n.anchors.begin(), n.anchors.end());
  n.anchors.erase(std::unique(n.anchors.begin(), n.anchors.end()), n.anchors.end());
  n.info = std::move(info);
  key_links(n.info.path, n.info.links, n.link_keys, n.dead_links);
  n.links_keyed = true;
  return n;
}

// Enters a stored note's links into the incoming side under a view of its
// map key (which no move empties). The keys are only needed here, so they
// are released afterwards.
void Index::link_in(std::string_view stored, PreparedNote& n) {
  if (!n.links_keyed) key_links(stored, n.info.links, n.link_keys, n.dead_links);
  for (auto& [key, count] : n.link_keys) {
    auto it = incoming_.find(key);
    if (it == incoming_.end()) it = incoming_.emplace(std::move(key), Incoming{}).first;
    it->second.sources.push_back(stored);
    it->second.links += count;
  }
  dead_links_ += n.dead_links;
  n.link_keys = {};
  n.links_keyed = false;
}

void Index::link_out(const PreparedNote& stored) {
  std::vector<std::pair<std::string, std::uint32_t>> keys;
  std::uint32_t dead = 0;
  key_links(stored.info.path, stored.info.links, keys, dead);
  std::string_view p = stored.info.path;
  for (const auto& [key, count] : keys) {
    auto it = incoming_.find(key);
    if (it == incoming_.end()) continue;
    auto& v = it->second.sources;
    if (auto pos = std::find(v.begin(), v.end(), p); pos != v.end()) {
      *pos = v.back();
      v.pop_back();
    }
    it->second.links -= std::min<std::size_t>(it->second.links, count);
    if (v.empty()) incoming_.erase(it);
  }
  dead_links_ -= std::min<std::size_t>(dead_links_, dead);
}

std::optional<std::string_view> Index::key_of(std::string_view p) const {
  if (auto it = notes_.find(p); it != notes_.end()) return std::string_view(it->second.key);
  if (auto it = files_.find(p); it != files_.end()) return std::string_view(it->second);
  return std::nullopt;
}

void Index::map_key(std::string_view p, std::string_view key) {
  for (std::string_view s : path::suffixes(key)) {
    auto it = by_suffix_.find(s);
    if (it == by_suffix_.end()) it = by_suffix_.emplace(std::string(s), Views{}).first;
    insert_view(it->second, p);
  }
  auto it = by_path_.find(key);
  if (it == by_path_.end()) by_path_.emplace(std::string(key), p);
  else if (p < it->second) it->second = p;
}

void Index::unmap_key(std::string_view p, std::string_view key) {
  for (std::string_view s : path::suffixes(key)) erase_view(by_suffix_, s, p);
  auto it = by_path_.find(key);
  if (it == by_path_.end() || it->second != p) return;
  // The key passes to the byte-smallest remaining path with the same key,
  // so another spelling of a removed note stays reachable.
  if (auto s = by_suffix_.find(key); s != by_suffix_.end()) {
    for (std::string_view other : s->second) {
      if (other == p) continue;
      auto k = key_of(other);
      if (k && *k == key) {
        it->second = other;
        return;
      }
    }
  }
  by_path_.erase(it);
}

void Index::drop_maps(const PreparedNote& n) {
  link_out(n);
  std::string_view p = n.info.path;
  for (const std::string& a : n.alias_keys) erase_view(by_alias_, a, p);
  unmap_key(p, n.key);
}

void Index::unindex(std::string_view p) {
  auto it = notes_.find(p);
  if (it == notes_.end()) return;
  // The maps hold views of the stored key: drop them before the key goes.
  drop_maps(it->second);
  notes_.erase(it);
  tag_count_.reset();
}

void Index::index_note(PreparedNote&& n) {
  tag_count_.reset();
  std::string p = n.info.path;
  auto [it, fresh] = notes_.insert_or_assign(std::move(p), std::move(n));
  std::string_view stored = it->first;
  for (const std::string& a : it->second.alias_keys) {
    auto m = by_alias_.find(a);
    if (m == by_alias_.end()) m = by_alias_.emplace(a, Views{}).first;
    insert_view(m->second, stored);
  }
  map_key(stored, it->second.key);
  link_in(stored, it->second);
}

void Index::insert(PreparedNote n) {
  unindex(n.info.path);
  index_note(std::move(n));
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
  return {};
}

std::expected<void, error::Error> Index::remove_file(std::string_view p) {
  auto valid = path::validate(p, true);
  if (!valid) return std::unexpected(std::move(valid.error()));
  auto it = files_.find(*valid);
  if (it == files_.end()) return std::unexpected(error::Error::not_indexed(std::move(*valid)));
  auto node = files_.extract(it);
  unmap_key(node.key(), node.mapped());
  return {};
}

std::expected<void, error::Error> Index::remove_note(std::string_view p) {
  std::string_view trimmed = text::trim(p);
  auto c = canonical(trimmed);
  if (!c || !notes_.contains(*c)) return std::unexpected(error::Error::not_indexed(std::string(trimmed)));
  unindex(*c);
  return {};
}

std::expected<void, error::Error> Index::rename_note(std::string_view from, std::string_view to) {
  auto target = path::validate(to, false);
  if (!target) return std::unexpected(std::move(target.error()));
  std::string_view trimmed = text::trim(from);
  auto c = canonical(trimmed);
  if (!c || !notes_.contains(*c)) return std::unexpected(error::Error::not_indexed(std::string(trimmed)));
  auto node = notes_.extract(*c);
  PreparedNote n = std::move(node.mapped());
  drop_maps(n);
  if (*target != *c) unindex(*target);
  n.info.title = std::string(path::stem(*target));
  n.key = detail::lower(path::base(*target));
  n.info.path = std::move(*target);
  n.links_keyed = false;  // relative links look up other keys from the new folder
  index_note(std::move(n));
  return {};
}

std::optional<std::string> Index::canonical(std::string_view p) const {
  std::string_view t = text::trim(p);
  if (auto it = notes_.find(t); it != notes_.end()) return it->first;
  if (auto it = files_.find(t); it != files_.end()) return it->first;
  if (auto it = by_path_.find(detail::lower(path::base(t))); it != by_path_.end()) return std::string(it->second);
  return std::nullopt;
}

const model::NoteInfo* Index::note(std::string_view p) const {
  std::string_view t = text::trim(p);
  if (auto it = notes_.find(t); it != notes_.end()) return &it->second.info;
  if (auto it = by_path_.find(detail::lower(path::base(t))); it != by_path_.end())
    if (auto n = notes_.find(it->second); n != notes_.end()) return &n->second.info;
  return nullptr;
}

std::vector<std::string_view> Index::notes() const {
  std::vector<std::string_view> out;
  out.reserve(notes_.size());
  for (const auto& [p, n] : notes_) out.push_back(p);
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
  auto it = by_path_.find(key);
  if (it == by_path_.end()) return std::nullopt;
  return it->second;
}

}  // namespace vt::index::index
