/*
 * Adds, removes and lists bookmarks by passing command parameters to the vault's bookmark
 * functions. A bookmark is a path with an optional heading and title; `string_member` reads those
 * optional parts on the way in and `optional_json` writes them on the way out. Nothing is cached
 * here: `list` asks the session on each call. `specs` declares the handlers with their parameters.
 */
#include "builtin/bookmark_commands.hpp"

#include "commands/toolkit.hpp"
#include "vault/bookmarks.hpp"
#include "engine/vault/session.hpp"

namespace engine::builtin::bookmark_commands {

namespace {

// Only a JSON string counts; any other value, null included, is absent.
std::optional<std::string> string_member(const json::Value& params, std::string_view name) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(name);
  // An empty string is still present: a heading of "" is passed on as an empty heading, while null
  // or 5 is passed on as no heading.
  if (it == params.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Null keeps the key in the answer, so a reader finds `heading` and `title` in each entry.
json::Value optional_json(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }

}  // namespace

Result add(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto added = vault::bookmarks::add_bookmark(s, *path, string_member(params, "heading"), string_member(params, "title"));
  if (!added) return std::unexpected(commands::command_error(added.error()));
  return commands::checked(json::Value{{"added", *added}});
}

Result remove(Session& s, const json::Value& params) {
  auto path = commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  // The title is not read here: path and heading alone pick the bookmark, so a `title` parameter
  // has no effect on a removal.
  auto removed = vault::bookmarks::remove_bookmark(s, *path, string_member(params, "heading"));
  if (!removed) return std::unexpected(commands::command_error(removed.error()));
  return commands::checked(json::Value{{"removed", *removed}});
}

Result list(Session& s, const json::Value&) {
  auto bookmarks = s.bookmarks();
  if (!bookmarks) return std::unexpected(commands::command_error(bookmarks.error()));
  json::Value out = json::Value::array();
  for (const auto& b : *bookmarks) {
    out.push_back(json::Value{{"path", b.path}, {"heading", optional_json(b.heading)}, {"title", optional_json(b.title)}});
  }
  return commands::checked(json::Value{{"bookmarks", std::move(out)}});
}

std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  using params::param;
  std::vector<Spec> out;
  Spec add_spec =
      Spec::make("bookmarks.add", "Add bookmark", "Stars a file or heading once", commands::writable<Session>, add);
  add_spec.params = {param("path", ParamKind::String, true, "vault-relative file path"),
                     param("heading", ParamKind::String, false, "heading or ^block id"),
                     param("title", ParamKind::String, false, "display title")};
  out.push_back(std::move(add_spec));
  Spec remove_spec = Spec::make("bookmarks.remove", "Remove bookmark", "Unstars exactly a file or heading",
                                commands::writable<Session>, remove);
  remove_spec.params = {param("path", ParamKind::String, true, "vault-relative file path"),
                        param("heading", ParamKind::String, false, "heading or ^block id")};
  out.push_back(std::move(remove_spec));
  // Listing doesn't write, so it is declared with `always` where the other two use `writable`.
  out.push_back(Spec::make("bookmarks.list", "List bookmarks", "Lists bookmarks in insertion order",
                           commands::always<Session>, list));
  return out;
}

}  // namespace engine::builtin::bookmark_commands
