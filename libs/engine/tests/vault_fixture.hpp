// Test helpers: a temporary vault folder, file writing with chosen
// modification times, and a plain-text picture of a session's indexes so
// that two sessions can be compared.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "engine/registry.hpp"
#include "engine/vault/session.hpp"
#include "json/json.hpp"
#include "index/search/query.hpp"

namespace fixture {

namespace fs = std::filesystem;
using engine::vault::session::Session;

// Owns one folder on disk for as long as the object lives. A session opened on it should be
// declared after it, so that the session is destroyed first.
class TempVault {
 public:
  TempVault() {
    // `mkdtemp` replaces the X characters in place, so it needs a writable buffer that lives
    // through the call.
    std::string tmpl = (fs::temp_directory_path() / "vt-session-XXXXXX").string();
    // The system's temporary folder may itself be reached through a link; resolving it here lets
    // tests compare `root()` with resolved paths.
    root_ = fs::canonical(::mkdtemp(tmpl.data()));
  }
  ~TempVault() {
    // The error-code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }

  void write(const std::string& rel, const std::string& text) const {
    fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    // The unnamed stream is closed at the end of this statement, so the text is written out before
    // a following `touch` sets the time. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << text;
  }
  // Sets the modification time in seconds since the epoch.
  void touch(const std::string& rel, long seconds) const {
    // The first entry is the access time, the second the modification time; the microseconds are
    // zero.
    struct timeval tv[2] = {{seconds, 0}, {seconds, 0}};
    ::utimes((root_ / rel).c_str(), tv);
  }
  std::string read(const std::string& rel) const {
    // A file that cannot be opened reads as an empty string, so use `exists` to tell a missing
    // file from an empty one.
    std::ifstream in(root_ / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& rel) const { return fs::exists(root_ / rel); }

  Session open(std::size_t workers = 1) const {
    auto s = Session::open_with(root_, engine::prefs::config::SessionConfig{}, workers);
    // A failed open becomes an exception, which ends the test with the engine's message.
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }
  Session open_read_only(std::size_t workers = 1) const {
    auto s = Session::open_read_only(root_, workers);
    if (!s) throw std::runtime_error(s.error().message());
    return std::move(*s);
  }

 private:
  fs::path root_;
};

// Everything the note index and the search index hold, as text.
inline std::string picture(const Session& s, const std::vector<std::string>& queries = {}) {
  // Entries appear in the order the session returns them, so two pictures are equal only when
  // order, ranges and scores agree too.
  std::string out;
  for (auto path : s.index.notes()) {
    const auto* n = s.index.note(path);
    out += fmt::format("note {} title={} aliases={} tags={} blocks={}\n", n->path, n->title,
                       fmt::join(n->aliases, ","), fmt::join(n->tags, ","), fmt::join(n->block_ids, ","));
    for (const auto& h : n->headings) out += fmt::format("  h{} {} {}\n", h.level, h.text, h.anchor());
    for (const auto& l : n->links) {
      // A link without a subpath is written as "-", which keeps the fields in place.
      out += fmt::format("  link {} #{} k{} {}..{} ctx={}\n", n->target(l), n->subpath(l).value_or("-"),
                         static_cast<int>(l.kind), l.range.start, l.range.end, n->context(l));
    }
    for (const auto& b : s.index.backlinks(path)) out += fmt::format("  from {} {}..{}\n", b.source, b.range.start, b.range.end);
  }
  for (auto f : s.index.files()) out += fmt::format("file {}\n", f);
  for (const auto& u : s.index.unresolved()) out += fmt::format("unresolved {} {}\n", u.source, u.target);
  out += fmt::format("search docs={} length={} terms={}\n", s.search.size(), s.search.total_length(),
                     s.search.term_count());
  for (const auto& p : s.search.paths()) out += fmt::format("doc {}\n", p);
  for (const auto& q : queries) {
    auto parsed = vt::index::search::query::SearchQuery::parse_with(q, false);
    // A query that does not parse adds no line; it does not fail the picture.
    if (!parsed) continue;
    for (const auto& h : s.search.search(*parsed, 50)) out += fmt::format("hit {} {} {}\n", q, h.path, h.score);
  }
  return out;
}

// One command through the registry: its compact JSON result, or "code:
// message" of the failure (the handler's own code for a failed command).
inline std::string outcome(engine::registry::Registry<Session>& registry, Session& s, std::string_view id,
                           const json::Value& params) {
  auto r = registry.run(s, id, params);
  if (!r) {
    const auto& e = r.error();
    // A failed command carries its own code inside the registry's error; the other kinds are
    // reported by the registry's code.
    if (e.kind == engine::error::Kind::CommandFailed) return e.error.code + ": " + e.error.message;
    return std::string(e.code()) + ": " + e.message();
  }
  return *json::write_compact(*r);
}

}  // namespace fixture
