/*
 * Holds the parts of the store that do not depend on the settings type: the portable layout,
 * creation of the folder and narrowing an open file to its owner.
 */
#include "settings/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace quarn_settings::store {

paths::PortableLayout portable_layout() { return paths::PortableLayout{{"portable"}, "config"}; }

namespace detail {

std::expected<void, error::OsError> create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(error::OsError::os(ec.value()));
  // Anything at the path that is not a folder is refused too, since the settings file goes inside
  // it.
  if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(error::OsError::os(ENOTDIR));
  return {};
}

}  // namespace detail

std::expected<void, error::OsError> restrict_permissions(quarn_atomic::File& file) {
  while (::fchmod(file.fd(), 0600) != 0) {
    if (errno != EINTR) return std::unexpected(error::OsError::last_os());
  }
  return {};
}

}  // namespace quarn_settings::store
