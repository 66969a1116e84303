/*
 * Runs a review of many notes in stages, all of them working on the one batch held in `s.batch`.
 * `start` selects the notes and queues them, and each `step` turns some of the queue into
 * proposals, one per note. `decide` marks their changes, and `apply` writes the accepted ones
 * after checking that each note still has the text its proposal was made from. The listing
 * commands and `progress` only read this state, and `cancel` drops what is still queued. A new
 * `start` replaces the whole batch, with its proposals and decisions.
 */
#include "batch/commands.hpp"

#include <malloc.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "atomic/signal_hold.hpp"
#include "engine/size.hpp"
#include "text/utf8.hpp"

namespace engine::batch::commands {

using engine::commands::Result;
using engine::commands::Session;
using error::CommandError;
using params::param;
using params::ParamKind;
using types::Decision;
using types::Proposal;
using types::ProposalStatus;

namespace {

CommandError invalid(std::string_view message) { return CommandError::make("invalid_params", message); }

// Gives null for parameters that are not an object as well as for an absent name. The pointer
// leads into `params` and lives no longer than it does.
const json::Value* member(const json::Value& params, std::string_view name) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(name);
  return it == params.end() ? nullptr : &*it;
}

// An explicit null counts as not given, as if the caller had left the name out.
bool named(const json::Value& params, std::string_view name) {
  const json::Value* v = member(params, name);
  return v && !v->is_null();
}

// A value that is not a boolean gives the same empty result as an absent one, so callers fall back
// to their default in both cases.
std::optional<bool> flag(const json::Value& params, std::string_view name) {
  const json::Value* v = member(params, name);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// Unsigned values above the signed range are clamped to its maximum. A plain cast could turn them
// negative, while the clamped value still fails an upper limit as too large. Fractions and other
// types give no value.
std::optional<std::int64_t> integer(const json::Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

// A note that could not be checked still gets a proposal, so that it counts as done and shows its
// reason. It has no changes, which makes `apply` pass it over.
Proposal not_edited(std::string_view path, std::string reason) {
  Proposal p;
  p.path = std::string(path);
  p.reason = std::move(reason);
  p.status = ProposalStatus::NotEdited;
  return p;
}

// The values are matched by position, so their order here must follow the fields of
// `ProposeOptions`.
propose::ProposeOptions options_of(const state::BatchState& b) {
  return {b.replace_find, b.replace_with, b.replace_case, b.replace_word, b.json, b.lint, b.labels};
}

// Turns a scope into the list of note paths, in the order of the index and without reserved ones.
// A folder that holds no notes gives an empty list, not an error, while a single note that is not
// in the index is refused.
std::expected<std::vector<std::string>, CommandError> select(Session& s, std::string_view scope,
                                                             const std::optional<std::string>& path) {
  std::vector<std::string> out;
  const auto notes = s.index.notes();
  if (scope == "vault") {
    out.reserve(notes.size());
    for (auto n : notes) {
      if (!reserved(n)) out.emplace_back(n);
    }
  } else if (scope == "folder") {
    if (!path) return std::unexpected(invalid("`path` is required for scope `folder`"));
    auto folder = s.file_path(*path);
    if (!folder) return std::unexpected(engine::commands::command_error(folder.error()));
    // The slash keeps the match to the folder itself: `work/` takes in `work/a.md` but not
    // `workshop/a.md`.
    const std::string prefix = *folder + "/";
    for (auto n : notes) {
      if (n.starts_with(prefix) && !reserved(n)) out.emplace_back(n);
    }
  } else if (scope == "note") {
    if (!path) return std::unexpected(invalid("`path` is required for scope `note`"));
    auto note = s.note_path(*path);
    if (!note) return std::unexpected(engine::commands::command_error(note.error()));
    // The binary search relies on the index listing its notes in ascending order.
    if (reserved(*note) || !std::binary_search(notes.begin(), notes.end(), std::string_view(*note))) {
      return std::unexpected(CommandError::make("not_found", fmt::format("`{}` is not a note of the vault", *note)));
    }
    out.push_back(std::move(*note));
  } else {
    return std::unexpected(invalid(fmt::format("`scope` is `note`, `folder` or `vault`, not `{}`", scope)));
  }
  return out;
}

// The pointer leads into the batch's own list, so a decision made through it is kept. It must not
// be held while proposals are added or the batch is replaced.
Proposal* find_proposal(state::BatchState& b, std::string_view path) {
  auto it = std::find_if(b.proposals.begin(), b.proposals.end(), [&](const Proposal& p) { return p.path == path; });
  return it == b.proposals.end() ? nullptr : &*it;
}

CommandError no_proposal(std::string_view path) {
  return CommandError::make("not_found", fmt::format("`{}` has no proposal yet", path));
}

std::expected<Decision, CommandError> decision_param(const json::Value& params) {
  TRY_PARAM(word, engine::commands::text_param(params, "decision"));
  if (word == "accept") return Decision::Accept;
  if (word == "skip") return Decision::Skip;
  if (word == "pending") return Decision::Pending;
  return std::unexpected(invalid(fmt::format("`decision` is `accept`, `skip` or `pending`, not `{}`", word)));
}

json::Value change_json(const types::Change& c) {
  return json::Value{{"after", c.after},
                     {"before", c.before},
                     {"decision", std::string(types::decision_name(c.decision))},
                     {"id", c.id},
                     {"kind", std::string(types::check_name(c.kind))},
                     {"range", {{"end", c.range.end}, {"start", c.range.start}}},
                     {"rule", c.rule ? json::Value(*c.rule) : json::Value(nullptr)},
                     {"safe", c.safe}};
}

// Adds `line` to each change object when the note still has the text that
// was checked.
void add_lines(json::Value& changes, const Proposal& p, std::string_view text) {
  std::size_t counted = 0, feeds = 0;
  // Entry `i` of the JSON array belongs to `p.changes[i]`, because `proposal_json` writes them in
  // that order.
  for (std::size_t i = 0; i < p.changes.size(); ++i) {
    const std::size_t start = p.changes[i].range.start;
    // An offset past the end or inside a character gets no `line` at all.
    if (start > text.size() || !text::is_char_boundary(text, start)) continue;
    // Counting goes on from the previous change, so changes in ascending order take one pass over
    // the text: after a start at 10, a start at 25 only looks at the bytes from 10 to 24. A change
    // that lies further back is counted from the beginning again.
    if (start >= counted) {
      feeds += static_cast<std::size_t>(std::count(text.begin() + counted, text.begin() + start, '\n'));
    } else {
      feeds = static_cast<std::size_t>(std::count(text.begin(), text.begin() + start, '\n'));
    }
    counted = start;
    changes[i]["line"] = feeds + 1;
  }
}

}  // namespace

// Only folders at the root of the vault match, as the path must begin with the name. The closing
// slash lets a name that merely starts the same way through.
bool reserved(std::string_view path) { return path.starts_with(".vellumtide/") || path.starts_with(".obsidian/"); }

// `accepted` counts single changes, whereas the four status counts and `done` count notes. Since
// `apply` clears the changes of a note it has written, `accepted` falls again afterwards.
json::Value progress(const state::BatchState& b) {
  std::size_t accepted = 0, clean = 0, needs_review = 0, not_edited_count = 0, proposed = 0;
  for (const auto& p : b.proposals) {
    for (const auto& c : p.changes) accepted += c.decision == Decision::Accept;
    switch (p.status) {
      case ProposalStatus::Proposed: ++proposed; break;
      case ProposalStatus::NeedsReview: ++needs_review; break;
      case ProposalStatus::NotEdited: ++not_edited_count; break;
      case ProposalStatus::Clean: ++clean; break;
    }
  }
  // `finished` only says that the queue is empty, which also holds after a cancel, when `done` may
  // be below `total`. `running` is separate: it stays set when the last note is read, until
  // `cancel` or `apply` clears it.
  return json::Value{{"accepted", accepted},
                     {"cancelled", b.cancelled},
                     {"clean", clean},
                     {"done", b.proposals.size()},
                     {"finished", b.queue.empty()},
                     {"needs_review", needs_review},
                     {"not_edited", not_edited_count},
                     {"proposed", proposed},
                     {"running", b.running},
                     {"total", b.total}};
}

json::Value proposal_json(const Proposal& p) {
  json::Value changes = json::Value::array();
  for (const auto& c : p.changes) changes.push_back(change_json(c));
  return json::Value{{"changes", std::move(changes)},
                     {"content_hash", p.content_hash},
                     {"path", p.path},
                     {"reason", p.reason ? json::Value(*p.reason) : json::Value(nullptr)},
                     {"status", std::string(types::status_name(p.status))}};
}

// Each failure here becomes a proposal with a reason instead of an error, so one unreadable note
// does not stop the step.
Proposal read_note(Session& s, std::string_view path) {
  auto text = s.lint_text(path);
  if (!text) return not_edited(path, "cannot read the note");
  if (text->size() > kMaxNoteBytes) return not_edited(path, "the note is over 2 MiB");
  // Without lint there are no issues to pass on, and the text just read is used directly.
  if (!s.batch.lint) return propose::propose_note(path, *text, {}, options_of(s.batch));
  if (!s.config.lint.enabled) return not_edited(path, "lint is off");
  // The titles were collected once in `start` and serve every note of the batch.
  auto checked = s.lint_check_with(path, s.batch.titles);
  if (!checked) return not_edited(path, "lint failed");
  // The check reads the note again: the changes are made from the text its
  // issues were found in, even when the note changed in between.
  if (checked->text.size() > kMaxNoteBytes) return not_edited(path, "the note is over 2 MiB");
  return propose::propose_note(path, checked->text, checked->issues, options_of(s.batch));
}

Result start(Session& s, const json::Value& params) {
  // The selection comes from the index, which would lack notes while the scan is still under way.
  if (!s.scan.finished) return engine::commands::failed(error::Error::indexing(s.scan.done, s.scan.total));
  TRY_PARAM(scope, engine::commands::text_param(params, "scope"));
  std::optional<std::string> find;
  // An empty text, or a value that is not a string, counts as no replacement at all.
  if (const json::Value* f = member(params, "replace_find"); f && f->is_string() && !f->get_ref<const std::string&>().empty()) {
    if (f->get_ref<const std::string&>().size() > propose::kMaxFindBytes) {
      return std::unexpected(invalid(fmt::format("`replace_find` is at most {} bytes", propose::kMaxFindBytes)));
    }
    find = f->get<std::string>();
  }
  // With only `replace_find` given, the other three checks are off. Naming one of them, even as
  // false, turns the default back on for the rest: `replace_find` with `lint` false runs the JSON
  // and label checks but not lint.
  const bool defaults_on = !find || named(params, "json") || named(params, "lint") || named(params, "labels");
  const bool lint = flag(params, "lint").value_or(defaults_on);
  // Each check reads the learned style and known words.
  if (lint) s.ensure_parts(engine::vault::session::parts::kLint);
  auto path = engine::commands::optional_text(params, "path");
  TRY_PARAM(selection, select(s, scope, path));

  // The new batch is built apart and moved into the session at the end, so a refused parameter or
  // scope leaves the previous batch in place.
  state::BatchState next;
  next.replace_find = std::move(find);
  next.replace_with = engine::commands::optional_text(params, "replace_with");
  next.replace_case = flag(params, "replace_case").value_or(true);
  next.replace_word = flag(params, "replace_word").value_or(false);
  next.json = flag(params, "json").value_or(defaults_on);
  next.lint = lint;
  next.labels = flag(params, "labels").value_or(defaults_on);
  if (next.lint) next.titles = s.lint_titles();
  // A batch reads and checks its notes on this thread. What the threads
  // of the index build freed stays in their allocator arenas, which this
  // thread does not take from: those pages go back to the system first
  // (a few milliseconds, once per batch).
  ::malloc_trim(0);
  // The count is taken before the selection is moved into the queue, and stays fixed while the
  // queue shrinks.
  next.total = selection.size();
  // One proposal per note: taken at once, the list never holds its old and
  // new room together while it grows.
  next.proposals.reserve(selection.size());
  // Read from the back: ascending path order.
  std::reverse(selection.begin(), selection.end());
  next.queue = std::move(selection);
  next.running = true;
  s.batch = std::move(next);
  return json::Value{{"total", s.batch.total}};
}

Result step(Session& s, const json::Value& params) {
  std::int64_t budget = kDefaultBudgetMs;
  if (named(params, "budget_ms")) {
    // `named` has just found the member, so the pointer is not null here.
    auto ms = integer(*member(params, "budget_ms"));
    if (!ms || *ms < 1 || *ms > kMaxBudgetMs) {
      return std::unexpected(invalid(fmt::format("`budget_ms` must be {} to {} milliseconds", 1, kMaxBudgetMs)));
    }
    budget = *ms;
  }
  using clock = std::chrono::steady_clock;
  const auto began = clock::now();
  const auto limit = std::chrono::milliseconds(budget);
  while (!s.batch.queue.empty()) {
    std::string path = std::move(s.batch.queue.back());
    s.batch.queue.pop_back();
    s.batch.proposals.push_back(read_note(s, path));
    // The time is looked at after a note, never before, so each call with a queue makes progress
    // even if one note uses up the budget. With 8 ms and notes of 5 ms each, the second note ends
    // at 10 ms and stops the loop.
    if (clock::now() - began >= limit) break;
  }
  return progress(s.batch);
}

// Proposals already read remain and can still be decided and applied.
Result cancel(Session& s, const json::Value&) {
  s.batch.queue.clear();
  s.batch.running = false;
  s.batch.cancelled = true;
  return progress(s.batch);
}

Result status(Session& s, const json::Value&) { return progress(s.batch); }

// Lists a short row per note, with the number of its changes in place of the changes. A `status`
// that is not a string is ignored, but an unknown word is an error.
Result proposals(Session& s, const json::Value& params) {
  std::optional<ProposalStatus> wanted;
  if (const json::Value* v = member(params, "status"); v && v->is_string()) {
    const auto& word = v->get_ref<const std::string&>();
    for (auto st : {ProposalStatus::Proposed, ProposalStatus::NeedsReview, ProposalStatus::NotEdited,
                    ProposalStatus::Clean}) {
      if (types::status_word(st) == word) wanted = st;
    }
    if (!wanted) {
      return std::unexpected(invalid(
          fmt::format("`status` is `proposed`, `needs_review`, `not_edited` or `clean`, not `{}`", word)));
    }
  }
  json::Value list = json::Value::array();
  bool truncated = false;
  for (const auto& p : s.batch.proposals) {
    if (wanted && p.status != *wanted) continue;
    // The test comes after the filter and before the row is added, so `truncated` is set only if a
    // further matching proposal exists. Exactly `kMaxListed` matches give a full list that is not
    // truncated.
    if (list.size() == kMaxListed) {
      truncated = true;
      break;
    }
    list.push_back(json::Value{{"changes", p.changes.size()},
                               {"path", p.path},
                               {"reason", p.reason ? json::Value(*p.reason) : json::Value(nullptr)},
                               {"status", std::string(types::status_word(p.status))}});
  }
  return json::Value{{"proposals", std::move(list)}, {"truncated", truncated}};
}

Result proposal(Session& s, const json::Value& params) {
  TRY_PARAM(path, engine::commands::text_param(params, "path"));
  const Proposal* p = find_proposal(s.batch, path);
  if (!p) return std::unexpected(no_proposal(path));
  json::Value out = proposal_json(*p);
  // Offsets only mean something in the text that was checked. If the note has changed since or
  // cannot be read, the proposal is returned without line numbers.
  if (auto text = s.lint_text(path); text && propose::hash_text(*text) == p->content_hash) {
    add_lines(out["changes"], *p, *text);
  }
  return out;
}

// Takes three forms: one change of a note, every change of a note, or every change of all proposed
// notes. A `path` comes first, and `all` is not looked at when one is given.
Result decide(Session& s, const json::Value& params) {
  TRY_PARAM(decision, decision_param(params));
  std::optional<std::uint64_t> change_id;
  if (named(params, "change_id")) {
    auto id = integer(*member(params, "change_id"));
    if (!id || *id < 0) return std::unexpected(invalid("`change_id` must be an integer from 0 up"));
    change_id = static_cast<std::uint64_t>(*id);
  }
  if (auto path = engine::commands::optional_text(params, "path")) {
    Proposal* p = find_proposal(s.batch, *path);
    if (!p) return std::unexpected(no_proposal(*path));
    if (change_id) {
      auto c = std::find_if(p->changes.begin(), p->changes.end(),
                            [&](const types::Change& ch) { return ch.id == *change_id; });
      if (c == p->changes.end()) {
        return std::unexpected(CommandError::make("not_found", fmt::format("`{}` has no change `{}`", *path, *change_id)));
      }
      c->decision = decision;
      return json::Value{{"decided", 1}, {"path", *path}};
    }
    // This applies whatever the status of the note, so it also serves notes that need review,
    // which `all` leaves out.
    for (auto& c : p->changes) c.decision = decision;
    return json::Value{{"decided", p->changes.size()}, {"path", *path}};
  }
  // A change is looked up among those of one note, so its id says nothing without the path.
  if (change_id) return std::unexpected(invalid("`change_id` needs a `path`"));
  // Absent, false and non-boolean values all differ from true, so nothing is accepted in bulk
  // without an explicit request.
  if (flag(params, "all") != true) return std::unexpected(invalid("`path` is required, unless `all` is true"));
  if (decision != Decision::Accept) {
    return std::unexpected(invalid("`all` only accepts: a whole vault is reviewed change by change otherwise"));
  }
  std::size_t decided = 0;
  for (auto& p : s.batch.proposals) {
    // Notes marked as needing review are passed over, and their changes keep the decisions they
    // have.
    if (p.status != ProposalStatus::Proposed) continue;
    for (auto& c : p.changes) c.decision = Decision::Accept;
    decided += p.changes.size();
  }
  return json::Value{{"decided", decided}};
}

Result apply(Session& s, const json::Value&) {
  // Several notes may be written: an interrupt waits until each is whole.
  const quarn_atomic::SignalHold hold;
  json::Value failed = json::Value::array();
  json::Value skipped = json::Value::array();
  std::size_t written = 0;
  // Clearing the changes keeps a second `apply` from making the same edits to the new text. A note
  // that failed or was skipped keeps its changes and decisions.
  const auto wrote = [&](Proposal& p) {
    ++written;
    p.status = ProposalStatus::Clean;
    p.changes.clear();
  };
  const auto commit_alone = [&](Proposal& p, std::string_view text) {
    if (auto ok = s.lint_commit(p.path, text); !ok) {
      failed.push_back(json::Value{{"error", ok.error().message()}, {"path", p.path}});
    } else {
      wrote(p);
    }
  };
  // Notes that are not open are written in groups, each with one pass of
  // syncs; a group holds at most `kApplyGroupBytes` of new text.
  std::vector<Proposal*> group;
  engine::vault::notes::Plan plan;
  std::size_t group_bytes = 0;
  const auto flush = [&] {
    if (plan.empty()) return;
    if (s.write_notes(plan)) {
      for (Proposal* p : group) wrote(*p);
    } else {
      // The group stopped at one note, which it does not name: each note is
      // committed on its own instead, so every failure is reported with its
      // note and the others are written (one the group already wrote holds
      // its new text and is left alone).
      for (std::size_t i = 0; i < group.size(); ++i) commit_alone(*group[i], plan[i].second);
    }
    group.clear();
    plan.clear();
    group_bytes = 0;
  };
  for (auto& p : s.batch.proposals) {
    const bool any = std::any_of(p.changes.begin(), p.changes.end(),
                                 [](const types::Change& c) { return c.decision == Decision::Accept; });
    if (!any) continue;
    auto text = s.lint_text(p.path);
    if (!text) {
      failed.push_back(json::Value{{"error", text.error().message()}, {"path", p.path}});
      continue;
    }
    // The accepted ranges are offsets into the checked text and would cut a changed note in the
    // wrong places, so such a note is reported as skipped and left alone.
    if (propose::hash_text(*text) != p.content_hash) {
      skipped.push_back(json::Value{{"path", p.path}, {"reason", "changed since the check"}});
      continue;
    }
    auto merged = propose::apply_changes(*text, p.changes);
    // Accepted changes that leave the text as it was need no write, and the note appears in none
    // of the results.
    if (merged.text == *text) continue;
    // An open note becomes one undoable edit of its buffer; a text over the
    // note cap is refused by the single commit with its own message.
    if (s.buffer(p.path) || merged.text.size() > engine::size::kMaxNoteBytes) {
      commit_alone(p, merged.text);
      continue;
    }
    // The size is added before the text is moved into the plan. The limit is tested once the note
    // has joined, so the note that reaches it is written with that group.
    group_bytes += merged.text.size();
    group.push_back(&p);
    plan.emplace_back(p.path, std::move(merged.text));
    if (group_bytes >= kApplyGroupBytes) flush();
  }
  // Writes the last group, which had not reached the limit. Without this call its notes would be
  // neither written nor reported.
  flush();
  s.batch.running = false;
  return json::Value{{"failed", std::move(failed)}, {"skipped", std::move(skipped)}, {"written", written}};
}

// The parameter names must match those the handlers look up. The defaults told in the descriptions
// are set in the handlers, so a change to one needs a change to the other.
std::vector<engine::commands::Spec> specs() {
  const auto make = [](std::string_view id, std::string_view label, std::string_view doc, bool writes,
                       engine::commands::Spec::Handler run, std::vector<params::ParamSpec> ps) {
    return engine::commands::declare(id, label, {}, std::nullopt, writes, doc, std::move(ps), run);
  };
  std::vector<engine::commands::Spec> out;
  out.push_back(make(
      "batch.start", "Start batch",
      "Queues a note, folder or the whole vault for format, lint and replace review; nothing is written", true, start,
      {param("scope", ParamKind::String, true, "`note`, `folder` or `vault`"),
       param("path", ParamKind::String, false, "the note, or the folder (required for `note` and `folder`)"),
       param("json", ParamKind::Bool, false, "format JSON in code blocks, on by default"),
       param("lint", ParamKind::Bool, false, "turn lint fixes into changes, on by default"),
       param("labels", ParamKind::Bool, false, "label unlabeled code blocks whose language is detected, on by default"),
       param("replace_find", ParamKind::String, false,
             "plain text to look for; with it and no other check named, the other three default to off"),
       param("replace_with", ParamKind::String, false, "what every match becomes, the match itself by default"),
       param("replace_case", ParamKind::Bool, false, "the find text must match the case, on by default"),
       param("replace_word", ParamKind::Bool, false, "only match whole words, off by default")}));
  out.push_back(make("batch.step", "Batch step", "Reads queued notes into proposals, within a time budget", false, step,
                     {param("budget_ms", ParamKind::Integer, false, "1 to 1000 milliseconds of reading, 8 by default")}));
  out.push_back(
      make("batch.cancel", "Cancel batch", "Empties the queue and keeps the proposals read so far", false, cancel, {}));
  out.push_back(make("batch.status", "Batch status", "How far the batch has got", false, status, {}));
  out.push_back(make("batch.proposals", "Batch proposals", "The proposals read so far, optionally filtered by status",
                     false, proposals,
                     {param("status", ParamKind::String, false, "`proposed`, `needs_review`, `not_edited` or `clean`")}));
  out.push_back(make("batch.proposal", "Batch proposal", "One note's proposal with every change", false, proposal,
                     {param("path", ParamKind::String, true, "note path")}));
  out.push_back(make("batch.decide", "Decide change", "Accepts or skips one change, or every change of a note", false,
                     decide,
                     {param("path", ParamKind::String, false, "note path; absent with `all` decides every proposed note"),
                      param("change_id", ParamKind::Integer, false, "one change of the note, from `batch.proposal`"),
                      param("decision", ParamKind::String, true, "`accept`, `skip` or `pending`"),
                      param("all", ParamKind::Bool, false, "with no `path`: accept every change of every proposed note")}));
  out.push_back(make("batch.apply", "Apply batch", "Writes the accepted changes, one edit per note", true, apply, {}));
  return out;
}

}  // namespace engine::batch::commands
