/*
 * Carries out the note subcommands as engine commands run by id, and writes exports to the host
 * file system. The operations that take a `Call` leave it to the caller which engine answers;
 * `backlinks` needs a `Ctx`, because it also asks the session to resolve the path. They return at
 * the first step that fails, except that `append` takes a missing note for an empty one. Engine
 * errors are wrapped by `Error::from_engine`, while failures on a host path become usage errors.
 */
#include "cli/commands/notes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "cli/output.hpp"
#include "text/ascii.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace cli::commands::notes {

using error::Error;

std::expected<std::string, Error> read_stdin() {
  // The extra byte tells input of exactly 67108864 bytes, which is accepted, from longer input,
  // which stops at 67108865, so the size given in the error is a lower bound.
  auto read = quarn_atomic::read_to_end(STDIN_FILENO, kStdinCap + 1);
  if (!read) return std::unexpected(Error::stdin_failed(text::os_error_text(read.error().code)));
  std::string data = std::move(*read);
  // The size is checked before the encoding: input cut off at the limit may end in the middle of a
  // character and would then be reported as invalid UTF-8.
  if (data.size() > kStdinCap) return std::unexpected(Error::stdin_too_large(data.size(), kStdinCap));
  if (auto v = text::validate_utf8(data); !v) {
    return std::unexpected(Error::stdin_failed(fmt::format("the content is not valid UTF-8: {}", v.error().message())));
  }
  return data;
}

namespace {

bool is_not_found(const engine::error::Error& e) {
  // A failed handler's own code lies inside the `CommandFailed` error, so it is read from there;
  // for other kinds `code()` is compared.
  if (e.kind == engine::error::Kind::CommandFailed) return e.error.code == "not_found";
  return e.code() == "not_found";
}

// Anything but a boolean true under `changed` counts as false, be it a missing member, another
// type or a result that is no object.
bool changed_of(const json::Value& result) {
  if (!result.is_object()) return false;
  auto it = result.find("changed");
  return it != result.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

json::Value texts(std::initializer_list<std::pair<const char*, std::string>> members) {
  json::Value o = json::Value::object();
  for (const auto& [k, v] : members) o[k] = v;
  return o;
}

std::expected<json::Value, Error> write(const Call& call, const std::string& path, const std::string& input) {
  json::Value params = texts({{"path", path}});
  params["content"] = input;
  auto r = call("note.write", params);
  if (!r) return std::unexpected(Error::from_engine(std::move(r.error())));
  return std::move(*r);
}

std::expected<json::Value, Error> append(const Call& call, const std::string& path, const std::string& input) {
  auto old = call("note.read", texts({{"path", path}}));
  std::string content;
  bool created = false;
  if (old) {
    if (old->is_object()) {
      auto it = old->find("content");
      if (it != old->end() && it->is_string()) content = std::move(it->get_ref<std::string&>());
    }
  } else if (is_not_found(old.error())) {
    created = true;
  } else {
    // Only a missing note may be treated as empty. After any other read failure the write below
    // would replace the note's text with `input` alone.
    return std::unexpected(Error::from_engine(std::move(old.error())));
  }
  // Nothing is put between the two texts: "a" followed by "b" gives "ab", with `appended_bytes` 1.
  // A line feed has to be part of either text.
  content += input;
  json::Value p = texts({{"path", path}});
  p["content"] = std::move(content);
  auto written = call("note.write", p);
  if (!written) return std::unexpected(Error::from_engine(std::move(written.error())));
  json::Value out = json::Value::object();
  out["appended_bytes"] = std::uint64_t(input.size());
  out["changed"] = changed_of(*written);
  out["created"] = created;
  out["path"] = path;
  return out;
}

std::expected<json::Value, Error> template_insert(const Call& call, const std::string& path,
                                                  const std::string& template_name) {
  // The three calls depend on their order: the template goes into the opened buffer, and only the
  // save brings it to the note. `changed` is then taken from the save, `inserted_bytes` from the
  // insertion.
  if (auto opened = call("buffer.open", texts({{"path", path}})); !opened) {
    return std::unexpected(Error::from_engine(std::move(opened.error())));
  }
  auto inserted = call("template.insert", texts({{"path", path}, {"template", template_name}}));
  if (!inserted) return std::unexpected(Error::from_engine(std::move(inserted.error())));
  auto saved = call("buffer.save", texts({{"path", path}}));
  if (!saved) return std::unexpected(Error::from_engine(std::move(saved.error())));
  json::Value out = json::Value::object();
  out["changed"] = changed_of(*saved);
  out["inserted_bytes"] = output::field_count(*inserted);
  out["path"] = path;
  return out;
}

std::expected<json::Value, Error> backlinks(Ctx& ctx, const std::string& path) {
  auto back = ctx.run("links.backlinks", texts({{"path", path}}));
  if (!back) return std::unexpected(Error::from_engine(std::move(back.error())));
  std::set<std::string, std::less<>> linked;
  std::uint64_t linked_count = 0;
  if (back->is_object()) {
    if (auto it = back->find("links"); it != back->end() && it->is_array()) {
      for (const auto& l : *it) {
        auto s = l.is_object() ? l.find("source") : l.end();
        linked.insert(l.is_object() && s != l.end() && s->is_string() ? s->get<std::string>() : std::string());
      }
    }
    // The count comes from the engine's reply and not from the set, where several links from one
    // source collapse into a single entry.
    if (auto it = back->find("count"); it != back->end()) linked_count = output::count_of(*it);
  }
  std::string name(note_name(path));
  // The name is put between quotes to search for it as a phrase, and a quote inside would end the
  // phrase early. For `a"b.md` the query becomes "a b" in quotes.
  for (char& c : name) {
    if (c == '"') c = ' ';
  }
  json::Value q = json::Value::object();
  q["limit"] = 200;
  q["query"] = "\"" + name + "\"";
  auto found = ctx.run("search", q);
  if (!found) return std::unexpected(Error::from_engine(std::move(found.error())));
  // The note itself also when typed with surrounding blanks, which the
  // engine trims away.
  auto checked = ctx.session.note_path(path);
  // When the session refuses the path, the typed text stands in for it, and the comparison below
  // still works.
  const std::string own = checked ? *checked : path;
  json::Value kept = json::Value::array();
  if (found->is_object()) {
    if (auto it = found->find("hits"); it != found->end() && it->is_array()) {
      for (auto& hit : *it) {
        auto p = hit.is_object() ? hit.find("path") : hit.end();
        std::string hp = hit.is_object() && p != hit.end() && p->is_string() ? p->get<std::string>() : std::string();
        if (hp == path || hp == own || linked.contains(hp)) continue;
        // The hit is moved out of the search reply, which is possible because `hp` is a copy made
        // before.
        kept.push_back(std::move(hit));
      }
    }
  }
  json::Value out = json::Value::object();
  out["linked"] = linked_count;
  out["path"] = path;
  // The count must be taken before the next line moves `kept` away.
  out["unlinked_count"] = std::uint64_t(kept.size());
  out["unlinked"] = std::move(kept);
  return out;
}

// For `a/b/Plan.MD` the last slash leaves `Plan.MD`, and its final three characters match `.md`
// without regard to case, which gives `Plan`. The result is a view into `path` and must not
// outlive it. A file named just `.md` gives an empty name.
std::string_view note_name(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.size() >= 3 && ::text::ascii_iequals(name.substr(name.size() - 3), ".md")) name.remove_suffix(3);
  return name;
}

// Judges the text alone and never looks at the disk. `C:notes` counts as a host path although no
// slash follows the colon; `ab:c` does not, because its second character is no colon.
bool is_host_path(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  return path.size() >= 2 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
         path[1] == ':';
}

std::expected<json::Value, Error> write_host_file(const std::string& path, std::string_view bytes, bool replace) {
  namespace fs = std::filesystem;
  if (!replace) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      return std::unexpected(Error::usage(fmt::format("`{}` already exists; refusing to overwrite", path)));
    }
  }
  fs::path target(path);
  fs::path parent = target.parent_path();
  // A bare file name has no parent, so there is no folder to create.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return std::unexpected(Error::usage(fmt::format("cannot create `{}`: {}", parent.string(), text::os_error_text(ec.value()))));
    }
  }
  quarn_atomic::RealFs real;
  // Without `replace`, the look-up above is only a fast answer: the new file
  // is published with a hard link, which also refuses a file made since.
  auto w = replace ? quarn_atomic::atomic_write_custom(real, 0, 0, target, bytes)
                   : quarn_atomic::atomic_create(real, target, bytes);
  // A file that appeared after the look-up gets the same message as one found by it, so the user
  // sees one kind of refusal.
  if (!w && !replace && w.error().kind == quarn_atomic::ErrorKind::AlreadyExists) {
    return std::unexpected(Error::usage(fmt::format("`{}` already exists; refusing to overwrite", path)));
  }
  if (!w) return std::unexpected(Error::usage(fmt::format("cannot write `{}`: {}", path, w.error().message())));
  json::Value out = json::Value::object();
  out["bytes"] = std::uint64_t(bytes.size());
  out["path"] = path;
  return out;
}

}  // namespace cli::commands::notes
