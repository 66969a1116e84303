// The engine's policy on the per-user settings file `config.toml`.
//
// Loading never fails: what the store met (a damaged file moved aside, bad
// sections replaced by their defaults, a schema migration, a read-only
// store) becomes a note, a legacy single agent becomes a named connection,
// and the document is repaired. `checked` is the load of commands: it also
// refuses a damaged `assistant` section or invalid connections. `write`
// saves by merging into the file's existing TOML document, so comments,
// layout and unknown keys survive; map-valued tables (`hotkeys`,
// `assistant.plugin_tools`, `plugins.approved`) and the `ui` tree lose the
// entries the saved document no longer has, and a section that failed to
// read keeps its text unless the saved document changes it. Nothing is
// cached: every call opens the store and reads the file anew. Errors are
// engine errors of kind `settings`.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "engine/error.hpp"
#include "engine/prefs/app_settings.hpp"
#include "settings/document.hpp"
#include "settings/error.hpp"
#include "settings/paths.hpp"

namespace engine::prefs::settings_store {

using FolderChoice = quarn_settings::paths::FolderChoice;
using app_settings::AppSettings;

struct Loaded {
  AppSettings settings;
  std::vector<std::string> notes;
};

// The store's view of the settings type.
const quarn_settings::Codec<AppSettings>& codec();

// A given folder when `VELLUMTIDE_CONFIG_DIR` is set and not empty,
// otherwise the automatic rules (which read an empty variable as "no
// folder").
FolderChoice override_or_auto();

Loaded load();
Loaded open(const FolderChoice& choice);
// Turns a load report into notes, migrates the legacy agent, checks the
// connections and repairs the document.
Loaded loaded(AppSettings settings, const quarn_settings::error::LoadReport& report);
std::expected<Loaded, error::Error> checked(const FolderChoice& choice);
std::expected<void, error::Error> write(const FolderChoice& choice, const AppSettings& settings);

}  // namespace engine::prefs::settings_store
