/*
 * Renders the reason a store is read-only, or why a save failed, as text chosen by `kind`.
 */
#include "settings/error.hpp"

#include <fmt/format.h>

namespace quarn_settings::error {

std::string ReadOnlyReason::display() const {
  switch (kind) {
    case Kind::FolderCannotBeCreated: return fmt::format("settings folder cannot be created: {}", error.text);
    case Kind::FolderNotWritable: return fmt::format("settings folder is not writable: {}", error.text);
    case Kind::FileCannotBeRead: return fmt::format("config.toml cannot be read: {}", error.text);
    case Kind::FileDamaged: return fmt::format("config.toml is damaged and cannot be moved aside: {}", error.text);
    // The version in the file comes first, then the one this build supports: 2 and 1 give `schema
    // version 2, newer than this build's 1`.
    case Kind::NewerSchema:
      return fmt::format("config.toml has schema version {}, newer than this build's {}", found, supported);
  }
  // Returned for a `kind` that matches no case above.
  return {};
}

std::string SettingsError::display() const {
  switch (kind) {
    case Kind::CannotSerialize: return fmt::format("settings cannot be serialized: {}", text);
    case Kind::ReadOnly: return fmt::format("settings are read-only: {}", text);
    case Kind::NotSaved: return fmt::format("settings could not be saved: {}", error.text);
  }
  return {};
}

}  // namespace quarn_settings::error
