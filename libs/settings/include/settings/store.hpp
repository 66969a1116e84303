// The settings store: loads one per-user settings file for a settings type
// and never refuses to start. Whatever is wrong with the folder or the file,
// the caller gets usable settings (the file's valid sections, defaults for
// the rest) and a `LoadReport` of what was found. A damaged file is moved
// aside; a newer schema, an unwritable folder or an unreadable file make the
// store read-only so that nothing the user has is overwritten. The store
// itself writes nothing but the moved-aside copy and the folder's probe;
// saving belongs to the application's writer, which merges into
// `document` and compares the file with `loaded_text`.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "atomic/fs.hpp"
#include "settings/document.hpp"
#include "settings/error.hpp"
#include "settings/migrate.hpp"
#include "settings/paths.hpp"
#include "settings/recovery.hpp"

namespace quarn_settings::store {

inline constexpr const char* kApplication = "vellumtide";
inline constexpr const char* kFileName = "config.toml";
// A settings file larger than this is not read (the store turns read-only).
inline constexpr std::size_t kMaxFileBytes = 8u << 20;

paths::PortableLayout portable_layout();  // marker `portable`, folder `config`

template <class T>
struct OpenOptions {
  std::vector<migrate::LegacyFile<T>> legacy;
  paths::Probe probe;  // empty by default: pass `paths::Probe::default_probe()` for the running process
  paths::FolderChoice choice;
};

namespace detail {
struct ReadFailure {
  bool not_found = false;
  error::OsError error;
};
// The whole file as UTF-8 text, at most `kMaxFileBytes`; only regular files.
std::expected<std::string, ReadFailure> read_settings_text(const std::filesystem::path& path);
std::expected<void, error::OsError> create_folder(const std::filesystem::path& folder);
}  // namespace detail

template <class T>
class SettingsStore {
 public:
  tomldoc::Document document = document::new_document(document::kCurrentVersion);
  T settings;
  std::optional<std::filesystem::path> folder;
  std::optional<std::filesystem::path> file;
  std::optional<std::string> read_only;    // display of the reason
  std::optional<std::string> loaded_text;  // the file exactly as parsed

  bool writable() const { return !read_only; }

  // Never fails: see the header comment.
  static std::pair<SettingsStore, error::LoadReport> open_with(const Codec<T>& codec, const OpenOptions<T>& options) {
    error::LoadReport report;
    paths::Location loc = paths::resolve(kApplication, portable_layout(), options.choice, options.probe);
    report.rule = loc.rule.display();
    report.folder = loc.folder;

    SettingsStore store(codec.defaults());
    if (!loc.folder) return {std::move(store), std::move(report)};
    store.folder = loc.folder;
    store.file = *loc.folder / kFileName;

    if (auto made = detail::create_folder(*loc.folder); !made) {
      store.load_best_effort(codec, report);
      store.set_read_only(report, error::ReadOnlyReason::os(error::ReadOnlyReason::Kind::FolderCannotBeCreated,
                                                            made.error()));
      return {std::move(store), std::move(report)};
    }
    if (auto ok = recovery::check_writable(*loc.folder); !ok) {
      store.load_best_effort(codec, report);
      store.set_read_only(report,
                          error::ReadOnlyReason::os(error::ReadOnlyReason::Kind::FolderNotWritable, ok.error()));
      return {std::move(store), std::move(report)};
    }

    auto text = detail::read_settings_text(*store.file);
    if (!text) {
      if (text.error().not_found) {
        if (auto imported = migrate::import_legacy(options.legacy)) {
          store.settings = std::move(imported->first);
          report.source = error::Source{error::Source::Kind::Legacy, std::move(imported->second)};
        }
      } else {
        store.set_read_only(
            report, error::ReadOnlyReason::os(error::ReadOnlyReason::Kind::FileCannotBeRead, text.error().error));
      }
      return {std::move(store), std::move(report)};
    }

    auto parsed = tomldoc::parse(*text);
    if (!parsed) {
      if (auto moved = recovery::move_aside(*store.file)) {
        report.moved_aside = *moved;
      } else {
        store.set_read_only(report,
                            error::ReadOnlyReason::os(error::ReadOnlyReason::Kind::FileDamaged, moved.error()));
      }
      return {std::move(store), std::move(report)};
    }

    auto version = document::schema_version(*parsed);
    if (version && *version > document::kCurrentVersion) {
      store.set_read_only(report, error::ReadOnlyReason::newer_schema(*version, document::kCurrentVersion));
    } else if (version && *version == 0) {
      document::set_schema_version(*parsed, document::kCurrentVersion);
      report.migrated_from = 0;
    } else if (!version) {
      document::set_schema_version(*parsed, document::kCurrentVersion);
    }
    store.take_document(codec, report, std::move(*parsed), std::move(*text));
    return {std::move(store), std::move(report)};
  }

  // Reads what can be read without changing anything on disk (for a folder
  // that cannot be created or written): a file that cannot be read or parsed
  // leaves the defaults.
  void load_best_effort(const Codec<T>& codec, error::LoadReport& report) {
    if (!file) return;
    auto text = detail::read_settings_text(*file);
    if (!text) return;
    auto parsed = tomldoc::parse(*text);
    if (!parsed) return;
    auto version = document::schema_version(*parsed);
    if (!version) {
      document::set_schema_version(*parsed, document::kCurrentVersion);
    } else if (*version == 0) {
      document::set_schema_version(*parsed, document::kCurrentVersion);
      report.migrated_from = 0;
    }
    take_document(codec, report, std::move(*parsed), std::move(*text));
  }

  // Records why the store is read-only; the last reason set wins.
  void set_read_only(error::LoadReport& report, error::ReadOnlyReason reason) {
    read_only = reason.display();
    report.read_only = std::move(reason);
  }

 private:
  explicit SettingsStore(T defaults) : settings(std::move(defaults)) {}

  void take_document(const Codec<T>& codec, error::LoadReport& report, tomldoc::Document doc, std::string text) {
    auto [value, errors] = document::deserialize_sections(doc, codec);
    settings = std::move(value);
    report.section_errors = std::move(errors);
    report.source = error::Source{error::Source::Kind::File, {}};
    document = std::move(doc);
    loaded_text = std::move(text);
  }
};

// Sets the open file's permission bits to 0600, repeating while interrupted.
std::expected<void, error::OsError> restrict_permissions(quarn_atomic::File& file);

}  // namespace quarn_settings::store
