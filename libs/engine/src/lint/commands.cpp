/*
 * Turns command parameters into session calls and the session's answers into JSON. The handlers
 * that work on one note first normalise its path, and those that read its issues then run a new
 * check, so the text, ranges and fixes they use belong together. An issue's key is the link
 * between calls: `check_note` hands it out, and `fix_one` and `dismiss` look it up again in their
 * own check. Note text changes through `lint_commit`, while dismissals live in `s.lint.dismissed`
 * and are saved apart from the notes. `specs` binds the handlers to their command ids.
 */
#include "lint/commands.hpp"

#include <cmath>

#include <fmt/format.h>

#include "lint/fix.hpp"
#include "lint/rules.hpp"
#include "lint/style.hpp"
#include "text/utf8.hpp"

namespace engine::lint::commands {

namespace {

using error::CommandError;
using params::ParamKind;
using params::param;
namespace model = ::lint::model;

// Counted in bytes, not characters: a key of 128 bytes passes and one of 129 is refused before the
// note is checked.
constexpr std::size_t kMaxKeyBytes = 128;
// The winning share the checks ask for, as `lint.style` reports it.
constexpr double kThresholdPercent = 80.0;
// Answers a key that the new check does not report, and in `fix_one` also edits or a range that do
// not fit the checked text.
constexpr std::string_view kStale = "the note changed: no issue with this key any more";

// For refusals decided in this file, with a code the caller can branch on. Errors that come from
// the session go through `engine::commands::failed` or `command_error` instead.
Result fail(std::string_view code, std::string_view message) {
  return std::unexpected(CommandError::make(code, message));
}

// Gives the session's normalised form of `path`. The handlers go on with that form, not with the
// raw parameter, because the dismissed issues are looked up by it and the answer repeats it.
std::expected<std::string, CommandError> note(Session& s, const json::Value& params) {
  auto path = engine::commands::text_param(params, "path");
  if (!path) return std::unexpected(path.error());
  auto normal = s.note_path(*path);
  // The session has its own error type. It is converted here so that callers can pass the error on
  // unchanged.
  if (!normal) return std::unexpected(engine::commands::command_error(normal.error()));
  return std::move(*normal);
}

// Checks only the length. Whether the key names an issue is settled later by `by_key`, against the
// issues of a new check.
std::expected<std::string, CommandError> key_param(const json::Value& params) {
  auto key = engine::commands::text_param(params, "key");
  if (!key) return std::unexpected(key.error());
  if (key->empty() || key->size() > kMaxKeyBytes) {
    return std::unexpected(
        CommandError::make("invalid_params", fmt::format("`key` must be 1 to {} bytes", kMaxKeyBytes)));
  }
  return std::move(*key);
}

// Offsets count bytes of the checked text and `end` is exclusive: start 4 and end 9 cover five
// bytes, which is how `fix_one` cuts the target out of the text.
json::Value range_json(const model::Range& r) {
  json::Value v = json::Value::object();
  v["end"] = r.end;
  v["start"] = r.start;
  return v;
}

// An empty `edits` array is meaningful: `fix_one` takes such a fix as a request to create the note
// the issue's range names, not as a fix that does nothing.
json::Value fix_json(const model::Fix& f) {
  json::Value edits = json::Value::array();
  for (const auto& e : f.edits) {
    json::Value one = json::Value::object();
    one["range"] = range_json(e.range);
    one["text"] = e.text;
    edits.push_back(std::move(one));
  }
  json::Value v = json::Value::object();
  v["edits"] = std::move(edits);
  v["label"] = f.label;
  v["safe"] = f.safe;
  return v;
}

// Two parts of this object come back as parameters of `lint.fix`: `key` selects the issue, and a
// position in `extra_fixes` selects the fix. The order of that array must therefore stay the order
// of `i.extra_fixes`.
json::Value issue_json(const model::Issue& i) {
  json::Value extra = json::Value::array();
  for (const auto& f : i.extra_fixes) extra.push_back(fix_json(f));
  json::Value v = json::Value::object();
  v["extra_fixes"] = std::move(extra);
  // Null means there is no main fix; the extra fixes are listed separately and do not depend on
  // it.
  v["fix"] = i.fix ? fix_json(*i.fix) : json::Value(nullptr);
  v["hash"] = i.hash;
  v["key"] = i.key();
  v["line"] = i.line;
  v["message"] = i.message;
  v["range"] = range_json(i.range);
  v["rule"] = i.rule;
  v["severity"] = model::severity_name(i.severity);
  return v;
}

// Returns the first issue with this key, or null. The pointer leads into `checked.issues`, so the
// checked note must outlive it and its issues must not change meanwhile.
const model::Issue* by_key(const CheckedNote& checked, std::string_view key) {
  for (const auto& i : checked.issues) {
    if (i.key() == key) return &i;
  }
  return nullptr;
}

// `count` adds up the keys, not the notes: one note with three dismissed issues and another with
// one give 4.
json::Value state_json(const Session& s) {
  json::Value dismissed = json::Value::object();
  std::uint64_t count = 0;
  for (const auto& [path, keys] : s.lint.dismissed) {
    dismissed[path] = keys;
    count += keys.size();
  }
  json::Value v = json::Value::object();
  v["count"] = count;
  v["dismissed"] = std::move(dismissed);
  return v;
}

// The main fix when `fix` is absent, else that index into the extra fixes.
std::expected<std::optional<std::uint64_t>, CommandError> fix_index(const json::Value& params) {
  // An explicit null means the same as an absent `fix`. The result is an optional inside an
  // expected, so "main fix" (empty), "extra fix 0" and "bad parameter" stay three different
  // answers.
  auto it = params.find("fix");
  if (it == params.end() || it->is_null()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  // A non-negative number can also be stored as signed, so it is accepted here too. -1 fails this
  // test, and 1.5 fails both integer tests; they end in the error below.
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::unexpected(CommandError::make("invalid_params", "`fix` must be an integer from 0 up"));
}

}  // namespace

// With linting switched off the session still returns the text but no issues. All counts are then
// 0, and `enabled` is what tells this from a note without findings.
Result check_note(Session& s, const json::Value& params) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  auto checked = s.lint_check(*path);
  if (!checked) return engine::commands::failed(checked.error());
  std::uint64_t errors = 0, warnings = 0, infos = 0;
  json::Value issues = json::Value::array();
  // Whatever is neither an error nor a warning counts as info, so the three counts add up to the
  // number of issues listed.
  for (const auto& i : checked->issues) {
    (i.severity == model::Severity::Error ? errors : i.severity == model::Severity::Warning ? warnings : infos) += 1;
    issues.push_back(issue_json(i));
  }
  json::Value counts = json::Value::object();
  counts["error"] = errors;
  counts["info"] = infos;
  counts["warning"] = warnings;
  json::Value out = json::Value::object();
  out["counts"] = std::move(counts);
  out["enabled"] = s.config.lint.enabled;
  out["issues"] = std::move(issues);
  out["path"] = *path;
  // Dismissed issues are dropped after the cap: a note that reached it may
  // have more even when fewer are listed.
  out["truncated"] = checked->capped || checked->issues.size() >= ::lint::rules::kMaxIssues;
  return engine::commands::checked(std::move(out));
}

// Works in three steps: find the issue by key in a new check, choose the fix, then either commit
// its edits or, when it has none, create the target note. All parameters are checked before the
// note is, so a malformed call costs no check.
Result fix_one(Session& s, const json::Value& params) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  auto key = key_param(params);
  if (!key) return std::unexpected(key.error());
  auto index = fix_index(params);
  if (!index) return std::unexpected(index.error());
  auto checked = s.lint_check(*path);
  if (!checked) return engine::commands::failed(checked.error());
  // Points into `checked`, as does `chosen` below; `checked` has to stay alive and unchanged until
  // the end.
  const model::Issue* issue = by_key(*checked, *key);
  if (!issue) return fail("stale", kStale);
  const model::Fix* chosen = nullptr;
  // `*index` is the optional and `**index` the number in it. With two extra fixes, an absent `fix`
  // takes the main one, 0 and 1 take the extra ones, and 2 leaves `chosen` null, which answers
  // `no_fix`.
  if (!*index) {
    if (issue->fix) chosen = &*issue->fix;
  } else if (**index < issue->extra_fixes.size()) {
    chosen = &issue->extra_fixes[**index];
  }
  if (!chosen) return fail("no_fix", "the issue has no such fix");
  json::Value out = json::Value::object();
  out["path"] = *path;
  // Edits present means a text change; without edits the rest of the function handles the creation
  // of a note.
  if (!chosen->edits.empty()) {
    // The edits are applied to the very text the check read, since their ranges hold for no other.
    // If they cannot be applied, nothing is committed.
    auto next = ::lint::fix::apply(checked->text, *chosen);
    if (!next) return fail("stale", kStale);
    auto changed = s.lint_commit(*path, *next);
    if (!changed) return engine::commands::failed(changed.error());
    out["changed"] = *changed;
    out["created"] = nullptr;
    return engine::commands::checked(std::move(out));
  }
  // From here on the issue's own range is used, as the fix has no edits to supply one: the bytes
  // it covers are the name of the note to create.
  const std::string_view text = checked->text;
  const model::Range r = issue->range;
  // Must come before `substr`, which throws when the start lies past the end of the text. The
  // order and size tests keep the length from wrapping around, and the boundary tests keep a UTF-8
  // character from being cut in half.
  if (r.end < r.start || r.end > text.size() || !text::is_char_boundary(text, r.start) ||
      !text::is_char_boundary(text, r.end)) {
    return fail("stale", kStale);
  }
  auto created = s.lint_create_target(*path, text.substr(r.start, r.end - r.start));
  if (!created) return engine::commands::failed(created.error());
  // The checked note itself keeps its text; the new note's path is reported in `created`.
  out["changed"] = false;
  out["created"] = *created;
  return engine::commands::checked(std::move(out));
}

// Takes no key: the fixes come from the check made here, so there is nothing that could be stale.
// `skipped` passes on what `apply_all_safe` reports beside the number applied.
Result fix_all_safe(Session& s, const json::Value& params) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  auto checked = s.lint_check(*path);
  if (!checked) return engine::commands::failed(checked.error());
  auto fixed = ::lint::fix::apply_all_safe(checked->text, checked->issues);
  bool changed = false;
  // Without an applied fix there is nothing to commit, and `changed` stays false. Otherwise the
  // commit decides its value, not the number of fixes.
  if (fixed.applied > 0) {
    auto committed = s.lint_commit(*path, fixed.text);
    if (!committed) return engine::commands::failed(committed.error());
    changed = *committed;
  }
  json::Value out = json::Value::object();
  out["applied"] = fixed.applied;
  out["changed"] = changed;
  out["path"] = *path;
  out["skipped"] = fixed.skipped;
  return engine::commands::checked(std::move(out));
}

// Lists the whole catalogue, including rules that are switched off. `enabled` inside a rule is
// that rule's own state, while the outer one is the switch for all linting, so a rule can show as
// enabled although no check runs.
Result rules_list(Session& s, const json::Value&) {
  const model::RuleSet rules = s.lint_rules();
  json::Value list = json::Value::array();
  for (const auto& r : ::lint::rules::catalogue()) {
    json::Value one = json::Value::object();
    one["default_severity"] = model::severity_name(r.severity);
    one["enabled"] = rules.is_on(r.id);
    one["id"] = r.id;
    one["label"] = r.title;
    one["safe_fix"] = r.safe_fix;
    // A severity set in the config wins over the catalogue's. A rule that is a warning by default
    // and set to error shows the warning in `default_severity` and the error in `severity`;
    // without an entry both are the same.
    auto sev = rules.severities.find(r.id);
    one["severity"] = model::severity_name(sev == rules.severities.end() ? r.severity : sev->second);
    list.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  out["enabled"] = s.config.lint.enabled;
  out["rules"] = std::move(list);
  return engine::commands::checked(std::move(out));
}

// Accepts only a key that a check reports now, so the saved state does not fill with unknown keys.
// An issue that is already dismissed is no longer reported, and dismissing it again therefore
// answers `stale`.
Result dismiss(Session& s, const json::Value& params) {
  auto path = note(s, params);
  if (!path) return std::unexpected(path.error());
  auto key = key_param(params);
  if (!key) return std::unexpected(key.error());
  auto checked = s.lint_check(*path);
  if (!checked) return engine::commands::failed(checked.error());
  if (!by_key(*checked, *key)) return fail("stale", kStale);
  if (auto done = s.lint_dismiss(*path, *key); !done) return engine::commands::failed(done.error());
  json::Value out = json::Value::object();
  out["dismissed"] = true;
  out["key"] = *key;
  out["path"] = *path;
  return engine::commands::checked(std::move(out));
}

Result state(Session& s, const json::Value&) { return engine::commands::checked(state_json(s)); }

// Answers with the state that remains, in the same form as `state`, so the caller needs no second
// call.
Result state_clear(Session& s, const json::Value& params) {
  if (params.is_object() && params.contains("path")) {
    // Only an absent path clears every note: a malformed one must not.
    auto path = note(s, params);
    if (!path) return std::unexpected(path.error());
    // A note without dismissed issues is no error: nothing is erased, and the state is saved and
    // returned all the same.
    if (auto it = s.lint.dismissed.find(*path); it != s.lint.dismissed.end()) s.lint.dismissed.erase(it);
  } else {
    s.lint.dismissed.clear();
  }
  if (auto saved = s.lint_save_state(); !saved) return engine::commands::failed(saved.error());
  return engine::commands::checked(state_json(s));
}

// Shows both the outcome (`learned`) and the numbers behind it (`stats`), drawn from one total so
// that they agree.
Result style_report(Session& s, const json::Value&) {
  const ::lint::style::Vote total = s.lint_total();
  // The same two limits as in `lint_check_with`. The config switches that make a check ignore
  // learned values are not applied here, so a value can be listed that checks do not use.
  const auto learned = total.style(::lint::style::kMinVoters, ::lint::style::kWinningShare);
  json::Value l = json::Value::object();
  l["date_format"] = learned.date_format ? json::Value(*learned.date_format) : json::Value(nullptr);
  l["heading_style"] = !learned.heading_style ? json::Value(nullptr)
                       : *learned.heading_style == model::HeadingStyle::Atx ? json::Value("Atx")
                                                                             : json::Value("Setext");
  // The marker is a single character, wrapped in a string of length one so that it goes out as
  // text.
  l["list_marker"] = learned.list_marker ? json::Value(std::string(1, *learned.list_marker)) : json::Value(nullptr);
  json::Value stats = json::Value::array();
  for (const auto& row : total.report()) {
    json::Value one = json::Value::object();
    one["count"] = row.count;
    one["kind"] = ::lint::style::kind_name(row.kind);
    const double percent = static_cast<double>(row.percent);
    // JSON has no form for infinity or NaN, so such a share becomes null.
    one["percent"] = std::isfinite(percent) ? json::Value(percent) : json::Value(nullptr);
    one["total"] = row.total;
    one["value"] = row.value;
    stats.push_back(std::move(one));
  }
  json::Value out = json::Value::object();
  out["learn_style"] = s.config.lint.learn_style;
  out["learned"] = std::move(l);
  out["min_notes"] = ::lint::style::kMinVoters;
  // Counts the notes with a learning entry, including those that cast no style vote.
  out["notes"] = s.lint.notes.size();
  out["stats"] = std::move(stats);
  out["threshold_percent"] = kThresholdPercent;
  return engine::commands::checked(std::move(out));
}

// The ids, parameter names and order here are what callers see. A handler reads its parameters by
// name, so a name changed here must change in the handler too.
std::vector<engine::commands::Spec> specs() {
  const auto path = [] { return param("path", ParamKind::String, true, "note path"); };
  const auto key = [] { return param("key", ParamKind::String, true, "issue key from `lint.check`"); };
  // Fills in the two arguments that are equal for all lint commands. `writes` is true also for
  // `lint.dismiss` and `lint.state_clear`, which leave note text alone but change the saved state.
  const auto make = [](std::string_view id, std::string_view label, bool writes, std::string_view doc,
                       std::vector<params::ParamSpec> ps, engine::commands::Spec::Handler run) {
    return engine::commands::declare(id, label, {}, std::nullopt, writes, doc, std::move(ps), run);
  };
  std::vector<engine::commands::Spec> out;
  out.push_back(make("lint.check", "Check note", false,
                     "The lint issues of a note, sorted by position, with their fixes", {path()}, check_note));
  out.push_back(make("lint.fix", "Fix lint issue", true,
                     "Applies one fix of the issue with this key as one undoable edit",
                     {path(), key(),
                      param("fix", ParamKind::Integer, false,
                            "index into the issue's `extra_fixes`; the main fix when absent")},
                     fix_one));
  out.push_back(make("lint.fix_all_safe", "Fix all safe issues", true,
                     "Applies every safe fix of a note as one undoable edit", {path()}, fix_all_safe));
  out.push_back(make("lint.rules", "Lint rules", false, "Every rule with its effective severity and whether it runs",
                     {}, rules_list));
  out.push_back(make("lint.dismiss", "Dismiss lint issue", true, "Stops reporting the issue with this key in this note",
                     {path(), key()}, dismiss));
  out.push_back(make("lint.state", "Lint state", false, "The dismissed issues of the vault", {}, state));
  out.push_back(make("lint.state_clear", "Clear lint state", true,
                     "Forgets the dismissed issues of a note, or of the whole vault",
                     {param("path", ParamKind::String, false, "only this note")}, state_clear));
  out.push_back(make("lint.style", "Learned style", false,
                     "The list marker, heading style and date format the vault uses, in percent", {}, style_report));
  return out;
}

}  // namespace engine::lint::commands
