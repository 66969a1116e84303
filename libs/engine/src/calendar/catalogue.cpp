/*
 * Builds the table that ties each calendar command's id to its handler, its label, its help text
 * and its parameters. `specs` makes a new list on every call and runs no handler; `make` passes
 * each row to the shared `commands::declare`. Defaults and limits appear here only as help text,
 * so a change to one in a handler needs the matching words changed here. Help used by several
 * commands is kept in named constants, so that the same parameter reads the same everywhere.
 */
#include "calendar/catalogue.hpp"

#include "calendar/bulk.hpp"
#include "calendar/events.hpp"
#include "calendar/feeds.hpp"
#include "calendar/filters.hpp"
#include "calendar/google.hpp"
#include "calendar/read.hpp"
#include "calendar/reminders.hpp"
#include "commands/toolkit.hpp"

namespace engine::calendar {

namespace {

using Session = vault::session::Session;
using Spec = spec::CommandSpec<Session>;
using params::param;
using params::ParamKind;
// Kinds for the parameter rows below. In a row the kind follows the name, and the flag after it
// says whether the caller must give the parameter.
constexpr auto S = ParamKind::String;
constexpr auto I = ParamKind::Integer;
constexpr auto B = ParamKind::Bool;
constexpr auto O = ParamKind::Object;

// There are two offset texts because the offset serves two ends: here it settles which day is
// 'today', and in `kClockOffset` it goes with commands that also take `now`. East counts as
// positive, so UTC+2 is 120 and UTC-5 is -300.
constexpr std::string_view kTodayOffset = "UTC offset for 'today', minutes east of Greenwich, 0 by default";
constexpr std::string_view kClockOffset = "UTC offset of the real clock, minutes east of Greenwich, 0 by default";
// The format has no offset and no seconds, so a caller who gives `now` writes a plain local time
// such as 2026-03-01T09:30.
constexpr std::string_view kNow = "the clock as YYYY-MM-DDTHH:MM, the real clock by default";
constexpr std::string_view kFrom = "first day as YYYY-MM-DD, today by default";
// Counted from `from`, not from today: with `from` 2026-03-01 and no `to`, the last day is
// 2026-03-31.
constexpr std::string_view kTo = "last day as YYYY-MM-DD, 30 days after `from` by default";

// Fills two arguments of `declare` the same way for every calendar command, an empty value and
// `nullopt`, and puts the handler last, where `declare` takes it. `writable` has no default, so
// each row must state it.
Spec make(std::string_view id, std::string_view label, bool writable, Spec::Handler run, std::string_view doc,
          std::vector<params::ParamSpec> ps) {
  return commands::declare(id, label, {}, std::nullopt, writable, doc, std::move(ps), run);
}

}  // namespace

// The order of the calls below is the order of the returned list.
std::vector<spec::CommandSpec<Session>> specs() {
  std::vector<Spec> out;
  // The views.
  out.push_back(make("calendar.agenda", "Calendar agenda", false, read::agenda,
                     "Events and dated tasks in a date range, filtered, sorted and grouped",
                     {param("from", S, false, kFrom), param("to", S, false, kTo),
                      param("filter", O, false, "calendars, kinds, statuses, priorities, tags, from, to, has_reminder"),
                      param("sort", S, false, "date, priority, title, linked_note or created"),
                      param("descending", B, false, "reverse the sort order"),
                      param("group", S, false, "none, day, week, calendar or tag"),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // The cap of 50 is only told to the caller here; no row carries a bound that could be checked.
  out.push_back(make("calendar.next", "Next up", false, read::next, "The next upcoming events and dated tasks",
                     {param("limit", I, false, "how many, 1 by default, at most 50"),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // The defaults are minutes after midnight: 540 is 9 x 60, so 09:00, and 1080 is 18:00.
  out.push_back(make("calendar.free", "Free time", false, read::free, "The free stretches of a day between two times",
                     {param("day", S, false, "the day as YYYY-MM-DD, today by default"),
                      param("start_minute", I, false, "start of the working day, minutes after midnight, 540 by default"),
                      param("end_minute", I, false, "end of the working day, minutes after midnight, 1080 by default"),
                      param("min_minutes", I, false, "shortest stretch to list, 30 by default"),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // Takes the same range as the agenda but no `filter`, so a caller can't narrow the pairs by
  // calendar or tag.
  out.push_back(make("calendar.conflicts", "Calendar conflicts", false, read::conflicts_command,
                     "Pairs of timed events that overlap in a date range",
                     {param("from", S, false, kFrom), param("to", S, false, kTo),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // The year is required, so the command has no need of 'today' and takes no offset.
  out.push_back(make("calendar.year", "Calendar year", false, read::year,
                     "Items per day of a year, with a heat level from 0 to 3",
                     {param("year", I, true, "the year, for example 2026")}));
  // The read-only partner of `calendar.add`: both take the phrase as `text` with the same offset,
  // so a phrase can be previewed here and then saved there. The offset matters because words like
  // 'tomorrow' depend on which day it is for the user.
  out.push_back(make("calendar.parse", "Parse quick add", false, read::parse,
                     "Reads a phrase like 'lunch tomorrow at 12:30 for 1h' into an event without saving it",
                     {param("text", S, true, "the phrase"), param("utc_offset_minutes", I, false, kTodayOffset)}));
  // Any day picks its whole week, so callers needn't work out the first day themselves.
  out.push_back(make("calendar.review", "Week in review", false, read::review,
                     "Events, done and open tasks and linked notes of one week",
                     {param("week", S, false, "any day of the week as YYYY-MM-DD, today by default"),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // The event commands.
  constexpr std::string_view kId = "vault path of the event file, from the agenda";
  // Scope and occurrence go together in the edit, move and delete rows. A series is one file, so
  // `id` alone can't say which repeat is meant; `occurrence` names it for this and following,
  // while all needs none.
  constexpr std::string_view kScope = "for a repeating event: this, following or all";
  constexpr std::string_view kOccurrence =
      "for scope this or following: the start of the occurrence, as listed by the agenda";
  constexpr auto A = ParamKind::Array;
  // Neither `text` nor `event` is marked required, because each is a way in of its own; requiring
  // one would shut out callers who use the other.
  out.push_back(make("calendar.add", "Add event", true, events::add,
                     "Creates an event from a quick-add phrase or from fields",
                     {param("text", S, false, "a phrase like 'lunch tomorrow at 12:30 for 1h'"),
                      param("event", O, false, "the event fields: title, start, end, repeat, calendar, tags, reminders, ..."),
                      param("utc_offset_minutes", I, false, kTodayOffset)}));
  // A field left out stays as it is, while null clears it, so callers should send only what
  // changes and not fill the gaps with null.
  out.push_back(make("calendar.edit", "Edit event", true, events::edit,
                     "Changes fields of an event, or of part of a repeating series",
                     {param("id", S, true, kId), param("fields", O, true, "the fields to change; null clears one"),
                      param("scope", S, false, kScope), param("occurrence", S, false, kOccurrence)}));
  // There is no parameter for the end, since the length is kept: an event from 10:00 to 11:30
  // moved to 14:00 ends at 15:30.
  out.push_back(make("calendar.move", "Move event", true, events::move_event,
                     "Moves an event to a new start, keeping its length",
                     {param("id", S, true, kId), param("start", S, true, "the new start, YYYY-MM-DD or YYYY-MM-DDTHH:MM"),
                      param("scope", S, false, kScope), param("occurrence", S, false, kOccurrence)}));
  // Has no `confirm`, unlike the bulk deletion below, so a call acts at once.
  out.push_back(make("calendar.delete", "Delete event", true, events::delete_event,
                     "Deletes an event, or part of a repeating series",
                     {param("id", S, true, kId), param("scope", S, false, kScope),
                      param("occurrence", S, false, kOccurrence)}));
  // Declared writable because it may create the note, even though a call for an event that already
  // has one just finds it.
  out.push_back(make("calendar.note", "Meeting note", true, events::note,
                     "Creates, or finds, the note linked to an event",
                     {param("id", S, true, kId), param("folder", S, false, "folder for the note, Meetings by default"),
                      param("utc_offset_minutes", I, false, "UTC offset for template dates, 0 by default")}));
  // The bulk commands.
  constexpr std::string_view kConfirm = "false (default) only counts what would change; true applies it";
  // `days`, `tag` and `calendar` are optional here because each serves only some actions;
  // `bulk::changed` refuses a call whose action lacks its own. The row is writable as a whole,
  // even for a call that only counts.
  out.push_back(make("calendar.bulk", "Bulk change events", true, bulk::bulk,
                     "Moves, tags, untags or re-files many events; counts first unless confirm is true",
                     {param("ids", A, true, "vault paths of the event files"),
                      param("action", S, true, "move, tag, untag or calendar"),
                      param("days", I, false, "move: days to shift, negative goes back"),
                      param("tag", S, false, "tag, untag: the tag without #"),
                      param("calendar", S, false, "calendar: the calendar name"), param("confirm", B, false, kConfirm)}));
  // Shares the `ids` rules of the bulk change, as both handlers read the list through
  // `bulk::events`.
  out.push_back(make("calendar.bulk_delete", "Bulk delete events", true, bulk::bulk_delete,
                     "Deletes many events; counts first unless confirm is true",
                     {param("ids", A, true, "vault paths of the event files"), param("confirm", B, false, kConfirm)}));
  // The saved filters.
  out.push_back(make("calendar.filters", "Saved calendar filters", false, filters::list, "Lists the saved filters", {}));
  // `query` has the shape of the agenda's own parameters, so a parameter renamed there has to be
  // renamed in this text too. Saving under a name in use overwrites without asking.
  out.push_back(make("calendar.filter_save", "Save calendar filter", true, filters::save,
                     "Saves a filter, sort and grouping under a name; the same name replaces it",
                     {param("name", S, true, "the name"),
                      param("query", O, true, "filter, sort, descending and group, as for calendar.agenda")}));
  // Filters have no id: the name given at saving is the key.
  out.push_back(make("calendar.filter_delete", "Delete calendar filter", true, filters::delete_filter,
                     "Deletes a saved filter", {param("name", S, true, "the name")}));
  // The reminders.
  out.push_back(make("calendar.reminders", "Reminders inbox", false, reminders::inbox_command,
                     "Reminders that are due, coming up, snoozed or missed",
                     {param("now", S, false, kNow), param("utc_offset_minutes", I, false, kClockOffset)}));
  // Writable, unlike the inbox above, which only lists. `catch_up` is meant for the first check
  // after start-up: reminders that fell while the program was closed are then counted as missed.
  out.push_back(make("calendar.reminders_tick", "Check reminders", true, reminders::tick_command,
                     "Shows what came due since the last check; with catch_up, counts what fell while closed as missed",
                     {param("now", S, false, kNow), param("utc_offset_minutes", I, false, kClockOffset),
                      param("catch_up", B, false, "true at start-up")}));
  // `key` comes from the inbox, so a caller lists reminders before putting one off. `now` is there
  // because the minutes need a clock to run from.
  out.push_back(make("calendar.reminder_snooze", "Snooze reminder", true, reminders::snooze_command,
                     "Puts a reminder off",
                     {param("key", S, true, "the alert key from the inbox"),
                      param("minutes", I, false, "how long; the first snooze choice by default"),
                      param("now", S, false, kNow), param("utc_offset_minutes", I, false, kClockOffset)}));
  // Takes no clock, since a dismissal has no end time, unlike a snooze.
  out.push_back(make("calendar.reminder_dismiss", "Dismiss reminder", true, reminders::dismiss_command,
                     "Clears a reminder for good", {param("key", S, true, "the alert key from the inbox")}));
  // The feeds.
  constexpr std::string_view kFeedId = "the feed id";
  // Keep addresses out of this reply, as its text promises; `calendar.sync_due` is the command
  // that hands them out.
  out.push_back(make("calendar.feeds", "Calendar feeds", false, feeds::list,
                     "The subscribed ICS feeds and how their last refresh went (never their address)", {}));
  // `name` becomes the calendar of the feed's events, so it is what users see and filter by, while
  // later calls name the feed by its id.
  out.push_back(make("calendar.feed_add", "Add calendar feed", true, feeds::add, "Subscribes to an ICS feed by address",
                     {param("name", S, true, "the name its events carry as their calendar"),
                      param("url", S, true, "https://, http:// or webcal:// address of the .ics file"),
                      param("refresh_minutes", I, false, "minutes between refreshes, 60 by default")}));
  out.push_back(make("calendar.feed_remove", "Remove calendar feed", true, feeds::remove,
                     "Unsubscribes from a feed and forgets its events", {param("id", S, true, kFeedId)}));
  // First half of a refresh: the caller gets the addresses here, does the fetching itself and
  // reports each answer through `calendar.sync_apply`. With `force` the schedule is passed over.
  out.push_back(make("calendar.sync_due", "Feeds to refresh", true, feeds::sync_due,
                     "The feeds due for a refresh, with the address to fetch",
                     {param("now", S, false, kNow), param("utc_offset_minutes", I, false, kClockOffset),
                      param("force", B, false, "every feed, whatever its schedule")}));
  // Only `id` is required, because the other parameters depend on how the fetch ended: new content
  // brings `text` and perhaps `etag`, an unchanged feed brings `not_modified` and no text, and a
  // failed fetch brings `error`.
  out.push_back(make("calendar.sync_apply", "Apply a feed fetch", true, feeds::sync_apply,
                     "Stores the answer of a fetch; a failure keeps the cached events",
                     {param("id", S, true, kFeedId), param("text", S, false, "the .ics text that was fetched"),
                      param("etag", S, false, "the ETag of the answer"),
                      param("not_modified", B, false, "the server said nothing changed"),
                      param("error", S, false, "why the fetch failed"), param("now", S, false, kNow),
                      param("utc_offset_minutes", I, false, kClockOffset)}));
  // The Google calendars.
  out.push_back(make("calendar.google_state", "Google calendars", false, google::state_command,
                     "The calendars of the connected Google account and which are shown", {}));
  // The list holds disabled calendars too, each with its `enabled` flag, so that the whole account
  // is stored while only the chosen ones are followed.
  out.push_back(make("calendar.google_calendars", "Pick Google calendars", true, google::calendars_command,
                     "Stores the account's calendars and follows only the enabled ones",
                     {param("calendars", ParamKind::Array, true, "list of { id, name, enabled }")}));
  // Takes no parameters and no `confirm`: one call drops every Google calendar along with its
  // cached events.
  out.push_back(make("calendar.google_disconnect", "Forget Google calendars", true, google::disconnect_command,
                     "Drops the Google calendars and their cached events", {}));
  return out;
}

}  // namespace engine::calendar
