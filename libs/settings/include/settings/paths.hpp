// Which folder holds the per-user settings file, and which rule chose it.
//
// Resolution only looks: it creates nothing and tests no folder for
// writability (the store does that). It cannot fail.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn_settings::paths {

// The caller's choice: apply the rules, use a given folder, or keep the
// settings in memory only.
struct FolderChoice {
  enum class Kind { Auto, Dir, InMemory };
  Kind kind = Kind::Auto;
  std::filesystem::path dir;  // for `Dir`

  static FolderChoice automatic() { return {}; }
  static FolderChoice folder(std::filesystem::path p) { return {Kind::Dir, std::move(p)}; }
  static FolderChoice in_memory() { return {Kind::InMemory, {}}; }
};

// What the rules may look at. A caller may fill it with anything; the
// default probe reads the running process.
struct Probe {
  std::optional<std::filesystem::path> executable_dir;
  // The per-user configuration folder: `XDG_CONFIG_HOME` when absolute, else
  // `.config` in the home folder; absent without a home folder.
  std::optional<std::filesystem::path> config_dir;
  // Environment lookup; a missing function means no variable is set.
  std::function<std::optional<std::string>(std::string_view name)> env;

  static Probe default_probe();
};

// Marker files beside the executable that select a folder beside it.
struct PortableLayout {
  std::vector<std::string> markers;
  std::string folder;
};

enum class RuleKind { Override, EnvVar, Isolated, InMemory, Portable, PlatformDefault, Fallback };

struct Rule {
  RuleKind kind = RuleKind::Fallback;
  std::string variable;  // `EnvVar` and `Isolated`

  // "override", "environment variable {}", "{} is empty: isolated, nothing
  // read or written", "in memory only", "portable marker", "platform
  // default", "fallback to current directory".
  std::string display() const;
};

struct Location {
  Rule rule;
  std::optional<std::filesystem::path> folder;  // none: nothing is read or written
};

// ASCII letters upper-cased, digits kept, every other character `_`, then
// "_CONFIG_DIR": "vellumtide" gives "VELLUMTIDE_CONFIG_DIR".
std::string env_var_name(std::string_view application);

// In order: a given folder; in memory; the environment variable (set and
// empty: no folder); a portable marker file beside the executable; the
// per-user configuration folder; `./{application}`.
Location resolve(std::string_view application, const PortableLayout& layout, const FolderChoice& choice,
                 const Probe& probe);

}  // namespace quarn_settings::paths
