/*
 * Converts permissions to and from their words by position in kPermissionNames, so that array must
 * keep the enumerators' order; a failed read leaves the caller's value as it was.
 */
#include "plugins/manifest.hpp"

namespace plugins::manifest {

std::string_view name(Permission p) { return kPermissionNames[static_cast<std::size_t>(p)]; }

std::optional<Permission> permission_from(std::string_view word) {
  for (std::size_t i = 0; i < kPermissionNames.size(); ++i) {
    if (kPermissionNames[i] == word) return static_cast<Permission>(i);
  }
  return std::nullopt;
}

json::ReadResult read(const json::View& v, Permission& out) {
  std::size_t index = 0;
  auto r = json::read_enum(v, kPermissionNames, index);
  if (r) out = static_cast<Permission>(index);
  return r;
}

}  // namespace plugins::manifest
