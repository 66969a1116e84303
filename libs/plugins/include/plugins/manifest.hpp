// What a plugin declares about itself: its identity, the permissions it asks
// for and the commands it contributes. The permission words are the only
// written form of a permission, in settings files as in replies; reading
// accepts exactly those words (case-sensitive) and nothing is ever repaired.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"
#include "json/view.hpp"

namespace plugins::manifest {

enum class Permission { VaultRead, VaultWrite, Editor };

inline constexpr std::array<std::string_view, 3> kPermissionNames = {"vault.read", "vault.write", "editor"};

// "vault.read", "vault.write", "editor".
std::string_view name(Permission p);
std::optional<Permission> permission_from(std::string_view word);

// A permission word, or the one-key form of an enumeration; any other word
// fails "unknown variant `{}`, expected one of `vault.read`, `vault.write`,
// `editor`".
json::ReadResult read(const json::View& v, Permission& out);

struct ManifestCommand {
  std::string id;
  std::string title;
  bool operator==(const ManifestCommand&) const = default;
};

struct Manifest {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string description;
  std::vector<Permission> permissions;
  std::vector<ManifestCommand> commands;
  bool operator==(const Manifest&) const = default;
};

}  // namespace plugins::manifest
