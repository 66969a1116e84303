/*
 * Brings loaded settings within their limits and checks the assistant connections.
 * AppSettings::validate repairs in place, section by section, and returns readable notes on what
 * it dropped or clamped; it never rejects the settings as a whole. validate_connections works the
 * other way: it changes nothing and returns the first error. It is not called from validate, so a
 * caller that needs both has to call both.
 */
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "engine/id.hpp"
#include "engine/prefs/app_settings.hpp"

namespace engine::prefs::app_settings {

namespace {

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. "é" is the
// bytes C3 A9: C3 is counted, A9 is not, so the result is 1.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool shortcut_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-';
}

}  // namespace

// Allows 1 to 32 bytes. Dots and slashes are refused, which matters because repair_grammars
// expects the file name to be built from the id.
bool is_grammar_id(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::vector<std::string> repair_hotkeys(std::map<std::string, std::string>& hotkeys) {
  if (hotkeys.empty()) return {};
  std::size_t counts[4] = {0, 0, 0, 0};
  std::size_t before = hotkeys.size();
  std::map<std::string, std::string> kept;
  for (auto& [key, shortcut] : hotkeys) {
    // An index into counts and labels, or -1 for a good entry. The tests form one chain, so an
    // entry with several problems is counted once, under the first.
    int failed = -1;
    if (id::id_problem(key)) {
      failed = 0;
    } else if (shortcut.empty()) {
      failed = 1;
    } else if (char_count(shortcut) > kShortcutMaxChars) {
      failed = 2;
    } else if (!std::all_of(shortcut.begin(), shortcut.end(), shortcut_char)) {
      failed = 3;
    }
    if (failed >= 0) {
      ++counts[failed];
    } else {
      kept.emplace(key, shortcut);
    }
  }
  // Nothing was dropped, so the map stays as it is and no note is made.
  if (kept.size() == before) return {};
  std::size_t dropped = before - kept.size();
  hotkeys = std::move(kept);
  // The order must match the failed codes set in the loop above.
  const std::string labels[4] = {"keys that are not valid command ids", "empty shortcuts",
                                 fmt::format("shortcuts longer than {} chars", kShortcutMaxChars),
                                 "shortcuts with characters outside [A-Za-z0-9+-]"};
  std::string reasons;
  for (int i = 0; i < 4; ++i) {
    if (counts[i] == 0) continue;
    if (!reasons.empty()) reasons += "; ";
    reasons += fmt::format("{} {}", counts[i], labels[i]);
  }
  // With two bad ids and one empty shortcut among five, this reads "dropped 3 of 5 shortcuts (2
  // keys that are not valid command ids; 1 empty shortcuts)".
  return {fmt::format("hotkeys: dropped {} of {} shortcuts ({})", dropped, before, reasons)};
}

std::vector<std::string> repair_grammars(std::vector<GrammarInfo>& grammars) {
  std::size_t before = grammars.size();
  std::vector<GrammarInfo> kept;
  for (auto& g : grammars) {
    // Accepted entries are moved out, so the input holds emptied strings from here on. It must be
    // replaced by kept at the end even when nothing was dropped.
    if (is_grammar_id(g.id) && g.file == g.id + ".sublime-syntax") kept.push_back(std::move(g));
  }
  if (kept.size() >= 2) {
    // std::unique removes only neighbours, so equal ids must first be brought together. The stable
    // sort keeps their original order, and so the first entry listed for an id survives.
    std::stable_sort(kept.begin(), kept.end(), [](const GrammarInfo& a, const GrammarInfo& b) { return a.id < b.id; });
    auto last = std::unique(kept.begin(), kept.end(),
                            [](const GrammarInfo& a, const GrammarInfo& b) { return a.id == b.id; });
    kept.erase(last, kept.end());
  }
  // Applied after duplicates are gone, so they do not use up places. The entries cut are those
  // with the highest ids.
  if (kept.size() > kGrammarsCap) kept.resize(kGrammarsCap);
  std::vector<std::string> notes;
  // The count also covers duplicates and entries past the cap. Sorting alone leaves no note.
  if (kept.size() < before) notes.push_back(fmt::format("grammars: dropped {} invalid entries", before - kept.size()));
  grammars = std::move(kept);
  return notes;
}

std::vector<std::string> AppSettings::validate() {
  std::vector<std::string> notes;
  for (auto& n : session.repair()) notes.push_back("session." + n);

  std::int64_t font = editor.font_size;
  // Compared as 64-bit values and narrowed back afterwards, so both bounds must fit in the 8-bit
  // field.
  std::int64_t clamped = std::min(std::max(font, kMinFontSize), kMaxFontSize);
  if (clamped != font) {
    notes.push_back(fmt::format("editor.font_size: {} is outside {}..={} and is clamped to {}", font, kMinFontSize,
                                kMaxFontSize, clamped));
    editor.font_size = static_cast<std::uint8_t>(clamped);
  }

  if (!ui.is_object()) {
    ui = json::Value::object();
    notes.emplace_back("ui: the opaque ui state is now an empty object (it was not an object)");
  } else {
    auto text = json::write_compact(ui);
    // If the compact writer fails, dump still gives a size: its replace mode substitutes invalid
    // UTF-8 where the default would throw. The text is used only for measuring.
    std::size_t bytes = text ? text->size() : ui.dump(-1, ' ', false, json::Value::error_handler_t::replace).size();
    if (bytes > kUiCapBytes) {
      ui = json::Value::object();
      notes.push_back(
          fmt::format("ui: the opaque ui state is dropped because it holds {} bytes and the cap is {}", bytes, kUiCapBytes));
    }
  }

  if (!recent_vaults.empty()) {
    std::unordered_set<std::string> seen;
    std::vector<std::string> taken;
    for (const auto& p : recent_vaults) {
      // Keeps the first occurrence of each path without reordering: "/a", "", "/b", "/a" becomes
      // "/a", "/b". The list runs from newest to oldest, so cutting its end drops the oldest
      // paths.
      if (p.empty() || !seen.insert(p).second) continue;
      taken.push_back(p);
    }
    if (taken.size() > kRecentVaultsCap) taken.resize(kRecentVaultsCap);
    // Entries are only ever removed, so an equal size means the list is unchanged and needs
    // neither a note nor an assignment.
    if (taken.size() < recent_vaults.size()) {
      notes.push_back(fmt::format(
          "recent_vaults: kept {} of {} paths; empty entries, duplicates and paths past the newest {} were dropped",
          taken.size(), recent_vaults.size(), kRecentVaultsCap));
      recent_vaults = std::move(taken);
    }
  }

  for (auto& n : repair_hotkeys(hotkeys)) notes.push_back(std::move(n));
  for (auto& n : repair_grammars(grammars)) notes.push_back(std::move(n));

  // A negative value becomes 0, and one above the maximum becomes the maximum.
  std::int64_t minutes = std::min(std::max(git.auto_commit_minutes, std::int64_t{0}), kMaxAutoCommitMinutes);
  if (minutes != git.auto_commit_minutes) {
    git.auto_commit_minutes = minutes;
    notes.push_back(fmt::format("git.auto_commit_minutes: clamped to 0..={}", kMaxAutoCommitMinutes));
  }
  return notes;
}

std::expected<void, error::Error> AssistantSettings::validate_connections() const {
  if (auto r = ai::connections::text("active", active, kActiveMaxBytes, false); !r) return r;
  if (connections.size() > kMaxConnections) {
    return std::unexpected(ai::connections::invalid("too many assistant connections"));
  }
  std::unordered_set<std::string> ids;
  for (const auto& c : connections) {
    if (auto r = c.validate(); !r) return r;
    if (!ids.insert(c.id).second) {
      return std::unexpected(ai::connections::invalid("assistant connection ids must be unique"));
    }
  }
  // Must follow the loop that collects the ids. An empty active passes, with or without saved
  // connections; any other value must equal one of their ids.
  if (!active.empty() && !ids.contains(active)) {
    return std::unexpected(ai::connections::invalid("assistant.active does not name a saved connection"));
  }
  return {};
}

}  // namespace engine::prefs::app_settings
