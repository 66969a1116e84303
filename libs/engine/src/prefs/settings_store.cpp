/*
 * Loads the application settings from config.toml and merges them back into it. A load opens the
 * store, turns its report into readable notes, converts the old single agent command and repairs
 * the values; checked does the same but refuses bad assistant settings. A write opens the store
 * again, takes the file's present text as its base, lays the new settings over it, removes stale
 * map entries and replaces the file atomically.
 */
#include "engine/prefs/settings_store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "settings/recovery.hpp"
#include "settings/store.hpp"
#include "text/unicode.hpp"

namespace engine::prefs::settings_store {

namespace {

namespace qs = quarn_settings;
using Store = qs::store::SettingsStore<AppSettings>;

// Tables whose keys are data (ids, names), not field names: a save makes
// the file hold exactly the entries the document holds.
constexpr std::pair<std::string_view, std::string_view> kMapTables[] = {
    {"hotkeys", ""}, {"assistant", "plugin_tools"}, {"plugins", "approved"}};

std::pair<Store, qs::error::LoadReport> open_store(const FolderChoice& choice) {
  qs::store::OpenOptions<AppSettings> options;
  options.probe = qs::paths::Probe::default_probe();
  options.choice = choice;
  return Store::open_with(codec(), options);
}

error::Error not_saved(const qs::error::SettingsError& e) {
  return error::Error::settings("not saved: " + e.display());
}

bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

// Passes null through and answers null for anything but a table, so lookups can be chained, as
// prune_maps does for `assistant` and `plugin_tools`.
tomldoc::Item* child(tomldoc::Item* table, std::string_view key) {
  if (!table || !table->is_table()) return nullptr;
  tomldoc::Item* c = table->get(key);
  return c && c->is_table() ? c : nullptr;
}

// Removes from `existing` every key `fresh` lacks; with `deep`, also inside
// tables both hold.
void prune(tomldoc::Item& existing, const tomldoc::Item& fresh, bool deep) {
  // Names are collected first and removed afterwards, because removing entries while iterating
  // over them would disturb the loop.
  std::vector<std::string> gone;
  for (const auto& e : existing.entries()) {
    const tomldoc::Item* f = fresh.get(e.key.name);
    if (!f) gone.push_back(e.key.name);
  }
  for (const auto& k : gone) existing.remove(k);
  if (!deep) return;
  for (auto& e : existing.entries()) {
    const tomldoc::Item* f = fresh.get(e.key.name);
    if (f && f->is_table() && e.item.is_table()) prune(e.item, *f, true);
  }
}

// Runs after the merge and takes out what the document no longer holds: if the file has the
// hotkeys `a` and `b` and the document only `a`, then `b` goes. A section absent from fresh is
// left alone, and write depends on this to keep the text of a section that did not read.
void prune_maps(tomldoc::Item& root, const tomldoc::Item& fresh) {
  for (auto [section, member] : kMapTables) {
    tomldoc::Item* e = child(&root, section);
    const tomldoc::Item* f = fresh.get(section);
    if (!member.empty()) {
      e = child(e, member);
      f = f && f->is_table() ? f->get(member) : nullptr;
    }
    if (e && f && f->is_table()) prune(*e, *f, false);
  }
  // The one optional value: unset, it has no key in the fresh document.
  tomldoc::Item* session = child(&root, "session");
  const tomldoc::Item* fresh_session = fresh.get("session");
  if (session && fresh_session && !fresh_session->contains("daily_template")) session->remove("daily_template");

  tomldoc::Item* ui = child(&root, "ui");
  const tomldoc::Item* fresh_ui = fresh.get("ui");
  if (ui && fresh_ui && fresh_ui->is_table()) prune(*ui, *fresh_ui, true);
}

}  // namespace

const qs::Codec<AppSettings>& codec() {
  static const qs::Codec<AppSettings> c{
      [] { return AppSettings::make_default(); },
      [](const AppSettings& s) { return s.to_toml(); },
      [](const tomldoc::Document& d) { return AppSettings::from_toml(d); },
  };
  return c;
}

// An unset and an empty variable both mean the automatic folder. The environment is read at every
// call.
FolderChoice override_or_auto() {
  std::string name = qs::paths::env_var_name(qs::store::kApplication);
  const char* value = std::getenv(name.c_str());
  if (value && *value) return FolderChoice::folder(value);
  return FolderChoice::automatic();
}

Loaded load() { return open(override_or_auto()); }

Loaded open(const FolderChoice& choice) {
  auto [store, report] = open_store(choice);
  return loaded(store.settings, report);
}

// Reports problems as notes and never as an error; checked is where bad assistant settings become
// one.
Loaded loaded(AppSettings settings, const qs::error::LoadReport& report) {
  std::vector<std::string> notes;
  if (report.moved_aside) {
    notes.push_back(fmt::format("the damaged config.toml was kept at {} and the defaults are in use",
                                report.moved_aside->string()));
  }
  for (const auto& e : report.section_errors) {
    notes.push_back(fmt::format("the `{}` section was replaced by its defaults: {}", e.section, e.message));
  }
  if (report.migrated_from) notes.push_back(fmt::format("config.toml was migrated from schema version {}", *report.migrated_from));
  if (report.read_only) notes.push_back("config.toml is read-only: " + report.read_only->display());

  auto& a = settings.assistant;
  // Needs an empty connection list and clears the old fields afterwards, so it cannot apply twice.
  // With a command set and an empty agent, the result is one active connection whose id and name
  // are both `legacy-agent`. It precedes validate_connections so that the new connection is
  // checked too. Only the settings in memory change here.
  if (a.connections.empty() && !a.command.empty()) {
    ai::connections::Connection c;
    c.id = "legacy-agent";
    c.name = a.agent.empty() ? "legacy-agent" : a.agent;
    c.kind = ai::connections::ConnectionKind::Acp;
    c.command = a.command;
    c.icon = "custom";
    a.connections.push_back(std::move(c));
    a.active = "legacy-agent";
    a.agent.clear();
    a.command.clear();
    notes.emplace_back("assistant: migrated the legacy agent command to a named connection");
  }
  if (auto ok = a.validate_connections(); !ok) {
    notes.push_back("assistant: invalid connections were retained without applying them: " + ok.error().message());
  }
  for (auto& n : settings.validate()) notes.push_back(std::move(n));
  return {std::move(settings), std::move(notes)};
}

std::expected<Loaded, error::Error> checked(const FolderChoice& choice) {
  auto [store, report] = open_store(choice);
  // A section that did not read has been replaced by its defaults, which could pass
  // validate_connections, so the report has to be looked at first.
  for (const auto& e : report.section_errors) {
    if (e.section == "assistant") return std::unexpected(error::Error::settings("invalid assistant settings: " + e.message));
  }
  Loaded result = loaded(store.settings, report);
  if (auto ok = result.settings.assistant.validate_connections(); !ok) return std::unexpected(ok.error());
  return result;
}

std::expected<void, error::Error> write(const FolderChoice& choice, const AppSettings& settings) {
  if (auto ok = settings.assistant.validate_connections(); !ok) return std::unexpected(ok.error());
  auto [store, report] = open_store(choice);
  if (store.read_only) return std::unexpected(error::Error::settings("not saved, the store is read-only: " + *store.read_only));
  // A store without a file has nothing to write to, and that counts as success.
  if (!store.file) return {};

  // Compares with the settings as the store read them, so repairs and conversions made by loaded
  // count as changes and reach the file. A missing file is written even when nothing changed.
  bool changed = settings != store.settings || report.migrated_from.has_value();
  std::error_code ec;
  bool exists = std::filesystem::exists(*store.file, ec);
  if (!changed && exists) return {};

  // The file may have changed since the open: merge into what it holds now.
  tomldoc::Document base = store.document;
  AppSettings base_value = store.settings;
  std::vector<qs::error::SectionError> failed = report.section_errors;
  std::optional<std::string> old_text;
  auto text = qs::store::detail::read_settings_text(*store.file);
  if (!text) {
    if (!text.error().not_found) return std::unexpected(not_saved(qs::error::SettingsError::not_saved(text.error().error)));
  } else if (auto parsed = tomldoc::parse(*text); !parsed) {
    // A file that no longer parses is moved out of the way before anything is written. old_text
    // stays unset, so the damaged text does not go into the backup below.
    if (auto moved = qs::recovery::move_aside(*store.file); !moved) {
      return std::unexpected(not_saved(qs::error::SettingsError::not_saved(moved.error())));
    }
  } else {
    old_text = *text;
    if (!store.loaded_text || *text != *store.loaded_text) {
      auto version = qs::document::schema_version(*parsed);
      // The read-only test above saw the file as it was at the open; a newer schema that arrived
      // since then has to be refused here.
      if (version && *version > qs::document::kCurrentVersion) {
        auto reason = qs::error::ReadOnlyReason::newer_schema(*version, qs::document::kCurrentVersion);
        return std::unexpected(not_saved(qs::error::SettingsError::read_only(reason.display())));
      }
      qs::document::set_schema_version(*parsed, qs::document::kCurrentVersion);
      // base, base_value and failed are replaced together, since the section check below is right
      // only if all three describe the same text.
      auto [value, errors] = qs::document::deserialize_sections(*parsed, codec());
      base = std::move(*parsed);
      base_value = std::move(value);
      failed = std::move(errors);
    }
  }

  // The backup takes the text exactly as read and must succeed before the file is replaced. Blank
  // text is not backed up.
  if (old_text && !blank(*old_text)) {
    if (auto ok = qs::recovery::write_backup(*store.file, *old_text); !ok) {
      return std::unexpected(not_saved(qs::error::SettingsError::not_saved(ok.error())));
    }
  }

  auto fresh = settings.to_toml();
  if (!fresh) return std::unexpected(not_saved(qs::error::SettingsError::cannot_serialize(fresh.error())));
  tomldoc::Item& fresh_root = fresh->root();
  qs::document::expand_inline_tables(fresh_root);

  // A section the file holds but that did not read keeps its text, unless
  // this save changes it: its only copy is what the user wrote.
  if (!failed.empty()) {
    json::Value want = settings.to_json();
    json::Value had = base_value.to_json();
    for (const auto& e : failed) {
      // Equal means that this save leaves the section at the values that stood in for it. If `git`
      // did not read and the save changes only `editor`, `git` is dropped from fresh_root, so the
      // merge has nothing to lay over the user's text and prune_maps skips it.
      if (want.contains(e.section) && had.contains(e.section) && want[e.section] == had[e.section]) {
        fresh_root.remove(e.section);
      }
    }
  }

  qs::document::merge_tables(base.root(), fresh_root);
  prune_maps(base.root(), fresh_root);
  qs::document::set_schema_version(base, qs::document::kCurrentVersion);
  std::string rendered = base.render();

  quarn_atomic::RealFs fs;
  if (auto ok = quarn_atomic::atomic_write_custom(fs, 10, 3, *store.file, rendered); !ok) {
    return std::unexpected(not_saved(qs::error::SettingsError::not_saved(ok.error())));
  }
  return {};
}

}  // namespace engine::prefs::settings_store
