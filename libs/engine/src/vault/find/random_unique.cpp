/*
 * Picks an indexed note at random and creates empty notes named after the local time, each offered
 * as a command. A random pick filters the index by folder, then takes one xorshift step of the
 * seed, modulo the number of notes kept. A unique note turns the time into a name and tries
 * suffixes until the disk shows a free one, then creates it through the session. The command
 * functions only read parameters and wrap the result or error as JSON, so the logic can be run
 * with a fixed seed or time.
 */
#include "vault/find/random_unique.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>

#include <fmt/format.h>

#include "engine/calendar/clock.hpp"
#include "commands/toolkit.hpp"
#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "templates/format.hpp"
#include "text/unicode.hpp"

namespace engine::vault::find::random_unique {

using error::Error;
using session::Session;

// The arithmetic wraps at 64 bits. Zero maps to zero, so callers must pass a nonzero value; 1
// becomes 8193, then 8257, then 1082269761.
std::uint64_t xorshift(std::uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

std::uint64_t clock_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos <= 0 ? 1 : static_cast<std::uint64_t>(nanos);
}

std::expected<std::string, Error> random_note(const Session& s, std::optional<std::string_view> folder,
                                              std::uint64_t seed) {
  const std::string_view wanted = folder ? text::trim(*folder) : std::string_view();
  std::vector<std::string_view> kept;
  for (std::string_view note : s.index.notes()) {
    // The character after the prefix must be a slash, so `work` keeps `work/a.md` but not
    // `workshop/a.md`. The folder therefore has to come without a trailing slash. A note's own
    // full path also matches, leaving just that note.
    if (wanted.empty() ||
        (note.starts_with(wanted) && (note.size() == wanted.size() || note[wanted.size()] == '/'))) {
      kept.push_back(note);
    }
  }
  if (kept.empty()) {
    if (wanted.empty()) return std::unexpected(Error::not_found("the vault holds no note"));
    return std::unexpected(Error::not_found(fmt::format("no note is under `{}`", wanted)));
  }
  // The emptiness check above keeps the modulo from dividing by zero. A zero seed is replaced by 1
  // because xorshift would return 0 and always pick the first note.
  return std::string(kept[xorshift(seed == 0 ? 1 : seed) % kept.size()]);
}

std::expected<std::string, Error> random_note(const Session& s, std::optional<std::string_view> folder) {
  return random_note(s, folder, clock_seed());
}

std::string stamp(const templates::date::DateTime& local) {
  return templates::format::format(local, "YYYYMMDDHHmm");
}

std::expected<std::string, Error> unique_note_at(Session& s, const templates::date::DateTime& local) {
  const std::string base = stamp(local);
  // Suffix 0 means the bare name, so up to 1001 names are tried: `202503071405.md`, then
  // `202503071405-1.md` and so on to `-1000`.
  for (std::size_t n = 0; n <= kMaxUniqueSuffix; ++n) {
    std::string name = n == 0 ? base + ".md" : fmt::format("{}-{}.md", base, n);
    auto resolved = s.vault.resolve(name);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    struct stat st {};
    // errno is only meaningful after a failed stat, hence the success case leaves first.
    if (::stat(resolved->c_str(), &st) == 0) continue;
    // Only "nothing there" is free: an entry that cannot be looked at is
    // never written over.
    if (errno != ENOENT && errno != ENOTDIR) {
      return std::unexpected(error::from_vault(::vault::io("stat", *resolved, errno)));
    }
    if (auto created = s.create_note(name, ""); !created) return std::unexpected(created.error());
    return name;
  }
  return std::unexpected(
      Error::exists(fmt::format("{} and every suffix up to -{} are taken", base, kMaxUniqueSuffix)));
}

std::expected<std::string, Error> unique_note(Session& s) {
  auto now = templates::date::DateTime::now_with_offset(calendar::clock::local_utc_offset_minutes());
  if (!now) return std::unexpected(error::from_templates(std::move(now.error())));
  return unique_note_at(s, *now);
}

std::expected<json::Value, error::CommandError> command_random(Session& s, const json::Value& params) {
  std::optional<std::string_view> folder;
  if (params.is_object()) {
    // A `folder` that is not a string is ignored, which picks from the whole vault. The view
    // points into `params`, which outlives the call.
    if (auto it = params.find("folder"); it != params.end() && it->is_string()) {
      folder = it->get_ref<const std::string&>();
    }
  }
  auto picked = random_note(s, folder);
  if (!picked) return std::unexpected(commands::command_error(picked.error()));
  return commands::checked(json::Value{{"path", *picked}});
}

std::expected<json::Value, error::CommandError> command_unique(Session& s, const json::Value&) {
  auto made = unique_note(s);
  if (!made) return std::unexpected(commands::command_error(made.error()));
  return commands::checked(json::Value{{"path", *made}});
}

std::vector<spec::CommandSpec<Session>> specs() {
  using Spec = spec::CommandSpec<Session>;
  using params::ParamKind;
  std::vector<Spec> out;
  Spec random = Spec::make("note.random", "Open random note", "Picks one indexed note at random",
                           commands::always<Session>, command_random);
  random.menu_path = {"File", "Open random note"};
  random.params = {params::param("folder", ParamKind::String, false, "only notes under this folder")};
  out.push_back(std::move(random));
  // This command carries the writable condition because it creates a file; the random pick only
  // reads the index.
  Spec unique = Spec::make("note.unique", "New unique note",
                           "Creates an empty note named after the current local time, never overwriting",
                           commands::writable<Session>, command_unique);
  unique.menu_path = {"File", "New unique note"};
  out.push_back(std::move(unique));
  return out;
}

}  // namespace engine::vault::find::random_unique
