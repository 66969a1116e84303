// What loading the settings found, and why saving them can fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "atomic/error.hpp"

namespace quarn_settings::error {

// An operating-system failure: its kind, number and "{description} (os
// error {n})" text (or a sentence of this library's own).
using OsError = quarn_atomic::Error;

// One top-level section that was replaced by its defaults, with the reader's
// text for the first problem in it.
struct SectionError {
  std::string section;
  std::string message;
  friend bool operator==(const SectionError&, const SectionError&) = default;
};

struct ReadOnlyReason {
  enum class Kind { FolderCannotBeCreated, FolderNotWritable, FileCannotBeRead, FileDamaged, NewerSchema };
  Kind kind = Kind::FileCannotBeRead;
  OsError error;                 // all but `NewerSchema`
  std::uint32_t found = 0;       // `NewerSchema`
  std::uint32_t supported = 0;   // `NewerSchema`

  static ReadOnlyReason os(Kind kind, OsError error) { return {kind, std::move(error), 0, 0}; }
  static ReadOnlyReason newer_schema(std::uint32_t found, std::uint32_t supported) {
    return {Kind::NewerSchema, {}, found, supported};
  }

  // "settings folder cannot be created: {}", "settings folder is not
  // writable: {}", "config.toml cannot be read: {}", "config.toml is damaged
  // and cannot be moved aside: {}", "config.toml has schema version {},
  // newer than this build's {}".
  std::string display() const;
};

// Where the loaded settings came from.
struct Source {
  enum class Kind { Defaults, File, Legacy };
  Kind kind = Kind::Defaults;
  std::filesystem::path legacy_path;  // `Legacy`
};

struct LoadReport {
  std::string rule;  // display of the folder rule
  std::vector<SectionError> section_errors;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> moved_aside;
  Source source;
  std::optional<ReadOnlyReason> read_only;
  std::optional<std::uint32_t> migrated_from;
};

// A failed save, as the application's writer reports it.
struct SettingsError {
  enum class Kind { CannotSerialize, ReadOnly, NotSaved };
  Kind kind = Kind::NotSaved;
  std::string text;  // `CannotSerialize`, `ReadOnly`
  OsError error;     // `NotSaved`

  static SettingsError cannot_serialize(std::string t) { return {Kind::CannotSerialize, std::move(t), {}}; }
  static SettingsError read_only(std::string t) { return {Kind::ReadOnly, std::move(t), {}}; }
  static SettingsError not_saved(OsError e) { return {Kind::NotSaved, {}, std::move(e)}; }

  // "settings cannot be serialized: {}", "settings are read-only: {}",
  // "settings could not be saved: {}".
  std::string display() const;
};

}  // namespace quarn_settings::error
