#include "engine/vault/find/random_unique.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "engine/commands/core.hpp"
#include "engine/convert.hpp"
#include "engine/vault/session.hpp"
#include "templates/format.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

extern char** environ;

namespace engine::vault::find::random_unique {

using error::Error;
using session::Session;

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
    if (wanted.empty() ||
        (note.starts_with(wanted) && (note.size() == wanted.size() || note[wanted.size()] == '/'))) {
      kept.push_back(note);
    }
  }
  if (kept.empty()) {
    if (wanted.empty()) return std::unexpected(Error::not_found("the vault holds no note"));
    return std::unexpected(Error::not_found(fmt::format("no note is under `{}`", wanted)));
  }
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
  for (std::size_t n = 0; n <= kMaxUniqueSuffix; ++n) {
    std::string name = n == 0 ? base + ".md" : fmt::format("{}-{}.md", base, n);
    auto resolved = s.vault.resolve(name);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    struct stat st {};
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
  auto now = templates::date::DateTime::now_with_offset(local_utc_offset_minutes());
  if (!now) return std::unexpected(error::from_templates(std::move(now.error())));
  return unique_note_at(s, *now);
}

namespace {

// "+HHMM" or "-HHMM" (hours at most 14, minutes at most 59).
std::optional<std::int32_t> parse_offset(std::string_view out) {
  if (!text::is_utf8(out)) return std::nullopt;
  out = text::trim(out);
  if (out.size() != 5 || (out[0] != '+' && out[0] != '-')) return std::nullopt;
  for (std::size_t i = 1; i < 5; ++i) {
    if (out[i] < '0' || out[i] > '9') return std::nullopt;
  }
  const int hours = (out[1] - '0') * 10 + (out[2] - '0');
  const int minutes = (out[3] - '0') * 10 + (out[4] - '0');
  if (hours > 14 || minutes > 59) return std::nullopt;
  return (out[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

std::int32_t learn_offset() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char arg0[] = "date";
  char arg1[] = "+%z";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "date", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (spawned == 0) {
    char buf[64];
    // The answer is a few bytes; more than 256 is not an offset.
    while (out.size() <= 256) {
      const ssize_t got = ::read(fds[0], buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
  }
  ::close(fds[0]);
  if (spawned != 0) return 0;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return parse_offset(out).value_or(0);
}

}  // namespace

std::int32_t local_utc_offset_minutes() {
  static std::once_flag once;
  static std::int32_t offset = 0;
  std::call_once(once, [] { offset = learn_offset(); });
  return offset;
}

std::expected<json::Value, error::CommandError> command_random(Session& s, const json::Value& params) {
  std::optional<std::string_view> folder;
  if (params.is_object()) {
    if (auto it = params.find("folder"); it != params.end() && it->is_string()) {
      folder = it->get_ref<const std::string&>();
    }
  }
  auto picked = random_note(s, folder);
  if (!picked) return std::unexpected(commands::command_error(picked.error()));
  return commands::json(json::Value{{"path", *picked}});
}

std::expected<json::Value, error::CommandError> command_unique(Session& s, const json::Value&) {
  auto made = unique_note(s);
  if (!made) return std::unexpected(commands::command_error(made.error()));
  return commands::json(json::Value{{"path", *made}});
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
  Spec unique = Spec::make("note.unique", "New unique note",
                           "Creates an empty note named after the current local time, never overwriting",
                           commands::writable<Session>, command_unique);
  unique.menu_path = {"File", "New unique note"};
  out.push_back(std::move(unique));
  return out;
}

}  // namespace engine::vault::find::random_unique
