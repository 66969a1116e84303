/*
 * Answers from the borrowed session with copies, turning an unknown note or a failed lookup into
 * an empty list or no value.
 */
#include "knowledge/signals.hpp"

#include <sys/stat.h>

namespace engine::knowledge::signals {

std::vector<std::string> VaultSignals::links(std::string_view path) const {
  std::vector<std::string> out;
  for (const auto& link : session_.index.outgoing(path)) {
    const auto& target = link.resolution.path;
    // Order and repeats stay as the index gives them.
    if (target && vault::session::is_markdown(*target)) out.push_back(*target);
  }
  return out;
}

std::vector<std::string> VaultSignals::tags(std::string_view path) const {
  const auto* note = session_.index.note(path);
  return note ? note->tags : std::vector<std::string>{};
}

std::optional<std::uint64_t> VaultSignals::modified(std::string_view path) const {
  auto resolved = session_.vault.resolve(path);
  if (!resolved) return std::nullopt;
  struct stat st {};
  // A time before 1970 counts as unknown: cast to unsigned, -1 would become 18446744073709551615,
  // later than every real time.
  if (::stat(resolved->c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

}  // namespace engine::knowledge::signals
