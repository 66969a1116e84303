// The linter's session side: rule set, titles, learned style and known
// words gathered for a check, the dismissed issues and their file, the
// "Create note" fix, and the upkeep of the learning.
#include <fmt/format.h>

#include "convert.hpp"
#include "engine/vault/session.hpp"
#include "lint/check.hpp"
#include "lint/fix.hpp"
#include "lint/state.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"

namespace engine::vault::session {

using error::Error;

namespace {

constexpr std::string_view kLintStatePath = ".vellumtide/lint-state.json";

// Looks only at the last path part and ignores case: `a/Plan.MD` passes, while `a.md/Plan` and
// `.md` do not.
bool has_md_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that starts with its only dot has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  return text::ascii_iequals(ext, "md");
}

}  // namespace

::lint::model::RuleSet Session::lint_rules() const {
  ::lint::model::RuleSet rules;
  for (const auto& id : config.lint.disabled) rules.enabled[id] = false;
  // Set after the loop, so the separate spelling switch decides even when the disabled list names
  // this rule.
  rules.enabled["spelling"] = config.lint.spelling;
  for (const auto& [id, name] : config.lint.severities) {
    // A severity name that is not recognised sets nothing, and the rule keeps its default.
    if (auto s = ::lint::model::severity_from_name(name)) rules.severities[id] = *s;
  }
  return rules;
}

// Rebuilt only when the index's change counter differs from the one stored with the titles. The
// result is shared, so a caller can go on using an older set while a new one takes its place.
std::shared_ptr<const ::lint::titles::Titles> Session::lint_titles() const {
  if (lint.titles && lint.titles_at == index.note_changes()) return lint.titles;
  const std::vector<std::string_view> paths = index.notes();
  std::size_t bytes = 0;
  for (const std::string_view path : paths) bytes += path.size();
  auto titles = std::make_shared<::lint::titles::Titles>();
  // A note's title is the file name of its path: the paths' bytes hold both.
  titles->reserve(paths.size(), bytes);
  for (const std::string_view path : paths) {
    if (const auto* n = index.note(path)) titles->add(path, n->title);
  }
  lint.titles = std::move(titles);
  lint.titles_at = index.note_changes();
  return lint.titles;
}

::lint::style::Vote Session::lint_total() { return lint.vault_total(); }

std::expected<lint::CheckedNote, Error> Session::lint_check(std::string_view path) {
  return lint_check_with(path, lint_titles());
}

// Takes the titles from the caller, so one set can serve several checks. The answer carries the
// text that was checked, because the issues' ranges hold for that text alone.
std::expected<lint::CheckedNote, Error> Session::lint_check_with(std::string_view path,
                                                                 std::shared_ptr<const ::lint::titles::Titles> titles) {
  auto text = lint_text(path);
  if (!text) return std::unexpected(text.error());
  lint::CheckedNote out;
  out.text = std::move(*text);
  // With linting off the text is returned without issues, before the style total or the known
  // words are built.
  if (!config.lint.enabled) return out;
  ::lint::model::Context ctx;
  if (config.lint.learn_style) {
    ctx.style = lint_total().style(::lint::style::kMinVoters, ::lint::style::kWinningShare);
    // The list marker and date format have switches of their own; clearing them leaves the rest of
    // the learned style in force.
    if (!config.lint.learn_list_marker) ctx.style.list_marker.reset();
    if (!config.lint.learn_date_format) ctx.style.date_format.reset();
  }
  ctx.rules = lint_rules();
  if (auto it = lint.dismissed.find(path); it != lint.dismissed.end()) ctx.dismissed = it->second;
  // Fetched only for the spelling rule, since a rebuild walks all words of the vault.
  if (config.lint.spelling) ctx.known_words = lint.known();
  ctx.titles = std::move(titles);
  ctx.path = std::string(path);
  auto checked = ::lint::check(out.text, ctx);
  out.issues = std::move(checked.issues);
  out.capped = checked.capped;
  return out;
}

// Adds the key in memory and then writes the whole state. The limits on notes and on keys per note
// are checked before the key is added.
std::expected<void, Error> Session::lint_dismiss(std::string_view path, std::string_view key) {
  auto it = lint.dismissed.find(path);
  if (it == lint.dismissed.end()) {
    // Applies only to a note without an entry; notes already listed can take further keys when
    // this limit is reached.
    if (lint.dismissed.size() >= ::lint::state::kMaxNotes) {
      return std::unexpected(
          Error::config(fmt::format("lint: at most {} notes with dismissed issues", ::lint::state::kMaxNotes)));
    }
    it = lint.dismissed.emplace(std::string(path), std::vector<std::string>{}).first;
  }
  auto& keys = it->second;
  // A key that is already there counts as success and writes nothing.
  if (std::find(keys.begin(), keys.end(), key) != keys.end()) return {};
  if (keys.size() >= ::lint::state::kMaxKeysPerNote) {
    if (keys.empty()) lint.dismissed.erase(it);
    return std::unexpected(
        Error::config(fmt::format("lint: at most {} dismissed issues per note", ::lint::state::kMaxKeysPerNote)));
  }
  keys.emplace_back(key);
  return lint_save_state();
}

// Clears the changed mark only after the write succeeded, so that `lint_settle_state` tries again
// after a failure.
std::expected<void, Error> Session::lint_save_state() {
  auto bytes = ::lint::state::write(lint.dismissed);
  if (!bytes) return std::unexpected(Error::vault(bytes.error().message));
  if (auto saved = vault.write_private(kLintStatePath, *bytes); !saved) {
    return std::unexpected(error::from_vault(std::move(saved.error())));
  }
  lint.dismissed_changed = false;
  return {};
}

// Returns the normalised path of the new, empty note. From `a/b.md`, the target `Plan` becomes
// `a/Plan.md`, `c/Plan` becomes `c/Plan.md` without the folder `a`, and `v1.2` becomes
// `a/v1.2.md`, as its ending is not `md`.
std::expected<std::string, Error> Session::lint_create_target(std::string_view note, std::string_view target) {
  const std::string_view name = text::trim(target);
  if (name.empty()) return std::unexpected(Error::invalid_path("the link target is empty"));
  std::string path = has_md_extension(name) ? std::string(name) : fmt::format("{}.md", name);
  if (const std::size_t slash = note.rfind('/'); slash != std::string_view::npos && path.find('/') == std::string::npos) {
    path = fmt::format("{}/{}", note.substr(0, slash), path);
  }
  // The target comes from note text: it becomes a path only through
  // `create_note`, whose checks refuse everything outside the vault and the
  // reserved folders.
  if (auto created = create_note(path, ""); !created) return std::unexpected(created.error());
  auto normalised = note_path(path);
  if (!normalised) return std::unexpected(normalised.error());
  return std::move(*normalised);
}

void Session::lint_record(std::string_view path, std::string_view text) {
  lint.record(path, ::lint::learn::learn(text));
}

void Session::lint_forget(std::string_view path) { lint.forget(path); }

// Moves the dismissals before anything else, because `forget` on the old path would delete them.
void Session::lint_renamed(std::string_view from, std::string_view to) {
  lint.move_dismissed(from, to);
  // A move keeps the note's bytes: what it taught goes with it.
  if (lint.move_learning(from, to)) return;
  // Reached when the old path had no learning or the new one is not Markdown. The old path is
  // dropped, and the note is learned from its text at the new one.
  lint.forget(from);
  auto text = is_markdown(to) ? read_text(to) : std::expected<std::string, Error>(std::unexpected(Error::invalid_path(to)));
  if (text) {
    lint_record(to, *text);
  } else {
    // Also drops the dismissals just moved there, since the new path cannot be read as a Markdown
    // note.
    lint.forget(to);
  }
}

// Writes dismissals that renames and removals changed only in memory. A read-only session leaves
// the mark set, and a failed write is logged and keeps it set as well.
void Session::lint_settle_state() {
  if (!lint.dismissed_changed || read_only()) return;
  if (auto saved = lint_save_state(); !saved) {
    log_error(fmt::format("lint: cannot save the dismissed issues: {}", saved.error().message()));
  }
}

// Applies the safe fixes to the note's current text. It returns nothing, so a failed check just
// ends it and leaves the text as it was.
void Session::lint_fixes_on_save(std::string_view path) {
  // The learned style must be the whole vault's, as after an eager open.
  ensure_indexed();
  auto checked = lint_check(path);
  if (!checked) return;
  auto fixed = ::lint::fix::apply_all_safe(checked->text, checked->issues);
  // Avoids a commit when nothing was fixed, which is also the case with linting off, as there are
  // no issues then.
  if (fixed.applied == 0) return;
  (void)lint_commit(path, fixed.text);
}

}  // namespace engine::vault::session
