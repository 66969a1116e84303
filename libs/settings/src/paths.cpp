/*
 * Decides which folder holds the settings, if any. `default_probe` first collects facts about the
 * running process, and `resolve` then tries its rules on them in a fixed order and returns at the
 * first that fits. The environment is reached through the probe, so a caller can supply its own;
 * the portable marker is looked up on disk. The rule travels with the folder so that a report can
 * say why it was chosen.
 */
#include "settings/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

namespace quarn_settings::paths {

namespace {

std::optional<std::string> getenv_text(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::filesystem::path> home_dir() {
  if (auto h = getenv_text("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // `sysconf` gives -1 when there is no fixed limit, hence the 16384 bytes used instead. `pw_dir`
  // points into this buffer, so the path is built from it before the buffer goes.
  std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0]) {
    return std::filesystem::path(result->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

Probe Probe::default_probe() {
  Probe p;
  std::error_code ec;
  // A failed read leaves `executable_dir` empty, and `resolve` then skips the portable check.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) p.executable_dir = exe.parent_path();
  if (auto xdg = getenv_text("XDG_CONFIG_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    p.config_dir = std::filesystem::path(*xdg);
  } else if (auto home = home_dir()) {
    p.config_dir = *home / ".config";
  }
  p.env = getenv_text;
  return p;
}

std::string Rule::display() const {
  switch (kind) {
    case RuleKind::Override: return "override";
    case RuleKind::EnvVar: return fmt::format("environment variable {}", variable);
    case RuleKind::Isolated: return fmt::format("{} is empty: isolated, nothing read or written", variable);
    case RuleKind::InMemory: return "in memory only";
    case RuleKind::Portable: return "portable marker";
    case RuleKind::PlatformDefault: return "platform default";
    case RuleKind::Fallback: return "fallback to current directory";
  }
  return "fallback to current directory";
}

std::string env_var_name(std::string_view application) {
  std::string out;
  // One underscore per non-ASCII character, not per byte.
  for (std::size_t i = 0; i < application.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(application[i]);
    // `é` is the bytes C3 A9: C3 reaches the last branch and adds `_`, A9 is skipped here, so
    // `café` gives `CAF__CONFIG_DIR`.
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // continuation byte
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
    } else {
      out += '_';
    }
  }
  return out + "_CONFIG_DIR";
}

Location resolve(std::string_view application, const PortableLayout& layout, const FolderChoice& choice,
                 const Probe& probe) {
  if (choice.kind == FolderChoice::Kind::Dir) return {Rule{RuleKind::Override, {}}, choice.dir};
  if (choice.kind == FolderChoice::Kind::InMemory) return {Rule{RuleKind::InMemory, {}}, std::nullopt};
  std::string var = env_var_name(application);
  if (probe.env) {
    if (auto value = probe.env(var)) {
      // Set but empty differs from unset: it stops the search with no folder, where an unset
      // variable lets the rules below run.
      if (value->empty()) return {Rule{RuleKind::Isolated, var}, std::nullopt};
      return {Rule{RuleKind::EnvVar, var}, std::filesystem::path(*value)};
    }
  }
  if (probe.executable_dir) {
    for (const std::string& marker : layout.markers) {
      std::error_code ec;
      // With `ec` passed, a marker that cannot be examined counts as absent instead of throwing.
      if (std::filesystem::is_regular_file(*probe.executable_dir / marker, ec)) {
        return {Rule{RuleKind::Portable, {}}, *probe.executable_dir / layout.folder};
      }
    }
  }
  if (probe.config_dir) return {Rule{RuleKind::PlatformDefault, {}}, *probe.config_dir / std::string(application)};
  return {Rule{RuleKind::Fallback, {}}, std::filesystem::path(".") / std::string(application)};
}

}  // namespace quarn_settings::paths
