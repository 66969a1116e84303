#include "calendar/load.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "calendar/feeds.hpp"
#include "vault/spread.hpp"
#include "calendar/file.hpp"
#include "calendar/recur.hpp"
#include "vault/daily.hpp"
#include "engine/vault/session.hpp"
#include "markdown/frontmatter.hpp"
#include "vault/read.hpp"
#include "vault/vault.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace engine::calendar::load {

namespace {

using ::calendar::item::ItemText;
using ::calendar::item::Kind;

constexpr std::string_view kCalendarEmoji = "\xF0\x9F\x93\x85";  // U+1F4C5

bool in_window(const Item& it, Date from, Date to) { return !(it.last_date() < from) && !(to < it.start.date()); }

Item template_of(std::string_view id, const ::calendar::model::Event& e) {
  ItemText text;
  text.id = std::string(id);
  text.title = e.title;
  text.calendar = e.calendar;
  text.tags = e.tags;
  for (const auto& r : e.reminders) text.reminders.push_back(r.minutes_before);
  text.note = e.note;
  text.tz = e.tz;
  Item it = ::calendar::item::make_item(std::move(text), Kind::Event, e.start);
  it.end = e.end;
  it.priority = e.priority;
  it.status = e.status;
  it.repeats = e.repeat.has_value();
  return it;
}

std::optional<Item> due_item(std::string_view path, std::string_view text) {
  using markdown::frontmatter::yaml::Value;
  auto fm = markdown::frontmatter::yaml::parse(text);
  if (!fm) return std::nullopt;
  const Value* due = fm->get("due");
  if (!due) return std::nullopt;
  const std::string* t = nullptr;
  if (auto* v = due->get_if<Value::Text>()) t = &v->text;
  if (auto* v = due->get_if<Value::Date>()) t = &v->text;
  if (!t) return std::nullopt;
  auto when = EventTime::parse(*t);
  if (!when) return std::nullopt;
  return tasks::task(std::string(path), std::string(vault::daily::file_stem(path)),
                     EventTime::all_day(when->date()), false, std::string(path));
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

// The task of one line, if it is a task line.
std::optional<Item> task_line(std::string_view path, std::size_t number, std::string_view line) {
  std::string_view rest = text::trim_start(line);
  if (rest.empty() || (rest[0] != '-' && rest[0] != '*' && rest[0] != '+')) return std::nullopt;
  rest.remove_prefix(1);
  while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  if (rest.size() < 3) return std::nullopt;
  const std::string_view box = rest.substr(0, 3);
  if (box != "[ ]" && box != "[x]" && box != "[X]") return std::nullopt;
  rest.remove_prefix(3);
  const auto mark = rest.find(kCalendarEmoji);
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view after = text::trim_start(rest.substr(mark + kCalendarEmoji.size()));
  if (after.size() < 10) return std::nullopt;
  auto date = EventTime::parse(after.substr(0, 10));
  if (!date || date->is_timed()) return std::nullopt;
  std::string title(text::trim(rest.substr(0, mark)));
  const std::string_view tail = text::trim(after.substr(10));
  if (!tail.empty()) {
    if (!title.empty()) title.push_back(' ');
    title += tail;
  }
  title = std::string(::calendar::error::first_chars(text::trim(title), kMaxTaskTitleChars));
  if (title.empty()) return std::nullopt;
  return tasks::task(fmt::format("{}:{}", path, number), std::move(title), *date, box != "[ ]", std::string(path));
}

}  // namespace

std::string folder_prefix(std::string_view folder) {
  while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
  while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
  return std::string(folder) + "/";
}

std::optional<EventTime> shifted_end(const EventTime& start, const EventTime& end, const EventTime& new_start) {
  if (start.is_timed() != end.is_timed() || start.is_timed() != new_start.is_timed()) return std::nullopt;
  constexpr std::int64_t kDay = 1440;
  if (start.is_timed()) {
    const std::int64_t at = ::calendar::time::minute_stamp(new_start) +
                            (::calendar::time::minute_stamp(end) - ::calendar::time::minute_stamp(start));
    const std::int64_t days = at >= 0 ? at / kDay : -((-at + kDay - 1) / kDay);
    if (days < INT32_MIN || days > INT32_MAX) return std::nullopt;
    auto d = Date::from_days_since_epoch(static_cast<std::int32_t>(days));
    if (!d) return std::nullopt;
    const std::int64_t m = at - days * kDay;
    return EventTime::at(*d, static_cast<std::uint8_t>(m / 60), static_cast<std::uint8_t>(m % 60));
  }
  const std::int64_t days = static_cast<std::int64_t>(new_start.date().to_days_since_epoch()) +
                            end.date().to_days_since_epoch() - start.date().to_days_since_epoch();
  if (days < INT32_MIN || days > INT32_MAX) return std::nullopt;
  auto d = Date::from_days_since_epoch(static_cast<std::int32_t>(days));
  if (!d) return std::nullopt;
  return EventTime::all_day(*d);
}

std::expected<std::vector<Item>, std::string> expand_event(std::string_view id, const ::calendar::model::Event& e,
                                                           Date from, Date to) {
  // The item's texts are made only for an event that has items here.
  std::vector<Item> out;
  if (!e.repeat) {
    const Date last = e.end ? e.end->date() : e.start.date();
    if (!(last < from) && !(to < e.start.date())) out.push_back(template_of(id, e));
    return out;
  }
  auto rule = ::calendar::recur::Rule::parse(*e.repeat);
  if (!rule) return std::unexpected(rule.error().message());
  auto starts = rule->occurrences(e.start, e.exceptions, from, to);
  if (!starts) return std::unexpected(starts.error().message());
  if (starts->empty()) return out;
  const Item base = template_of(id, e);
  out.reserve(starts->size());
  for (const auto& s : *starts) {
    Item it = base;
    it.start = s;
    it.end = e.end ? shifted_end(e.start, *e.end, s) : std::nullopt;
    out.push_back(std::move(it));
  }
  return out;
}

std::vector<Item> note_items(std::string_view path, std::string_view text) {
  std::vector<Item> items;
  if (auto due = due_item(path, text)) items.push_back(std::move(*due));
  if (text.find(kCalendarEmoji) == std::string_view::npos) return items;
  std::size_t number = 0;
  for (std::size_t pos = 0; pos <= text.size();) {
    if (items.size() >= kMaxItemsPerNote) break;
    auto nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (auto t = task_line(path, number, line)) items.push_back(std::move(*t));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return items;
}

namespace {

// What one read note gives: its items in the window, or a skip message.
struct NoteResult {
  std::vector<Item> items;
  std::optional<std::string> message;
};

using Entry = NoteCache::Entry;

// The folders of the notes to read that hold no link on their way from the
// vault root: a note in one of them is read and examined straight from its
// folder (a link at the file itself is refused by the reader), without
// walking its path again for every note. Any failure reads the note the
// checked way, for the same text and the same message.
class Folders {
 public:
  explicit Folders(const vault::session::Session& session) : root_(session.vault.root()) {
    root_fd_ = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    now_ns_ = std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
  }
  ~Folders() {
    for (const auto& [name, f] : folders_)
      if (f.fd >= 0) ::close(f.fd);
    if (root_fd_ >= 0) ::close(root_fd_);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // Where a note is: in a plain folder, and that folder opened when it could
  // be (-1 otherwise). Asked in path order, a run of notes in one folder
  // looks it up once.
  struct Place {
    bool plain = false;
    int fd = -1;
  };
  Place place(const vault::session::Session& session, std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return Place{true, root_fd_};
    const std::string_view folder = path.substr(0, slash);
    if (last_ && folder == last_->first) return last_->second;
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      auto where = session.vault.resolve(folder);
      Place p;
      p.plain = where && *where == root_ / folder;
      // Open folders are few: a vault of many folders opens the first ones.
      if (p.plain && root_fd_ >= 0 && opened_ < kMaxOpenFolders) {
        p.fd = ::openat(root_fd_, std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (p.fd >= 0) ++opened_;
      }
      it = folders_.emplace(std::string(folder), p).first;
    }
    last_ = &*it;
    return it->second;
  }
  std::expected<std::string, engine::error::Error> read(const vault::session::Session& session, std::string_view path,
                                                        Place place) const {
    if (!place.plain) return session.read_text(path);
    // The reader's message is never shown: a failure reads the checked way.
    static const std::filesystem::path kUnshown;
    auto bytes = place.fd >= 0 ? ::vault::read_file_at(place.fd, std::string(name_of(path)), kUnshown)
                               : ::vault::read_file(root_ / path);
    if (!bytes || !text::validate_utf8(*bytes)) return session.read_text(path);
    return std::move(*bytes);
  }
  // The state of a note's file in a plain folder, to tell later whether it
  // changed; none for anything else, and for a file changed in the last two
  // seconds, which a change within the same tick of a coarse file clock
  // could still leave with the same size and times.
  std::optional<Entry> state(std::string_view path, Place place, bool in_calendar) const {
    if (!place.plain) return std::nullopt;
    struct stat st {};
    const std::string_view name = name_of(path);
    char at[NAME_MAX + 1];
    int got = -1;
    if (place.fd >= 0 && name.size() <= NAME_MAX) {
      name.copy(at, name.size());
      at[name.size()] = '\0';
      got = ::fstatat(place.fd, at, &st, AT_SYMLINK_NOFOLLOW);
    } else {
      got = ::lstat((root_ / path).c_str(), &st);
    }
    if (got != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    Entry e;
    e.size = static_cast<std::uint64_t>(st.st_size);
    e.inode = static_cast<std::uint64_t>(st.st_ino);
    e.modified_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    e.changed_ns = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    e.in_calendar = in_calendar;
    if (std::max(e.modified_ns, e.changed_ns) > now_ns_ - 2000000000) return std::nullopt;
    return e;
  }

 private:
  static constexpr std::size_t kMaxOpenFolders = 256;
  static std::string_view name_of(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  std::filesystem::path root_;
  int root_fd_ = -1;
  std::map<std::string, Place, std::less<>> folders_;
  const std::pair<const std::string, Place>* last_ = nullptr;
  std::size_t opened_ = 0;
  std::int64_t now_ns_ = 0;
};

bool same_file(const Entry& a, const Entry& b) {
  return a.size == b.size && a.inode == b.inode && a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns &&
         a.in_calendar == b.in_calendar;
}

// What a note gives in the window, from what was read of it.
NoteResult from_entry(const Entry& e, std::string_view path, Date from, Date to, bool show_completed) {
  NoteResult out;
  if (!e.in_calendar) {
    for (const auto& it : e.items)
      if (in_window(it, from, to) && (show_completed || !it.done)) out.items.push_back(it);
    return out;
  }
  if (!e.event) {
    out.message = e.message;
    return out;
  }
  auto items = expand_event(path, *e.event, from, to);
  if (!items) {
    out.message = fmt::format("{}: {}", path, items.error());
    return out;
  }
  out.items = std::move(*items);
  return out;
}

// One note to read, decided by its path alone.
struct Step {
  std::string_view path;
  bool in_calendar = false;
  bool over_cap = false;
  Folders::Place place;
};

struct Read {
  NoteResult result;
  std::unique_ptr<Entry> fresh;  // what to keep of a note read afresh
  bool kept = false;             // or: the kept entry still holds
};

// `old`: what was kept of the note, if anything; `keep`: whether the
// session keeps what its notes give.
Read read_note(const vault::session::Session& session, const Folders& folders, const Entry* old, const Step& step,
               bool keep, Date from, Date to, bool show_completed) {
  Read out;
  const std::string_view path = step.path;
  std::optional<Entry> state = keep ? folders.state(path, step.place, step.in_calendar) : std::nullopt;
  if (state && old && same_file(*old, *state)) {
    out.result = from_entry(*old, path, from, to, show_completed);
    out.kept = true;
    return out;
  }
  auto text = folders.read(session, path, step.place);
  if (!text) {
    if (step.in_calendar) out.result.message = fmt::format("{}: {}", path, text.error().message());
    return out;
  }
  Entry e = state ? std::move(*state) : Entry{};
  e.in_calendar = step.in_calendar;
  if (step.in_calendar) {
    if (auto event = ::calendar::file::parse_event(*text)) {
      e.event = std::move(*event);
    } else {
      e.message = fmt::format("{}: {}", path, event.error().message());
    }
  } else {
    e.items = note_items(path, *text);
  }
  out.result = from_entry(e, path, from, to, show_completed);
  if (state) out.fresh = std::make_unique<Entry>(std::move(e));
  return out;
}

// The note paths in byte order: the note index's, or, before the session
// has indexed the vault, the notes of a listing (the files the index would
// hold), so that loading never waits for a whole index build.
struct NotePaths {
  std::vector<std::string> listed;  // holds the paths of a listing
  std::vector<std::string_view> paths;
};

NotePaths note_paths(vault::session::Session& session) {
  NotePaths out;
  if (!session.indexes_deferred()) {
    out.paths = session.index.notes();
    return out;
  }
  auto listing = ::vault::Vault::list_entries(session.vault.root(), false);
  if (!listing) return out;
  out.listed.reserve(listing->entries.size());
  for (auto& e : listing->entries)
    if (!e.is_dir && vault::session::is_markdown(e.path)) out.listed.push_back(std::move(e.path));
  std::sort(out.listed.begin(), out.listed.end());
  out.paths.assign(out.listed.begin(), out.listed.end());
  return out;
}

// Sorts items by start, then id, keeping the order of equal ones: their
// keys are sorted and the items moved once.
void sort_items(std::vector<Item>& items) {
  struct Key {
    std::int64_t start;
    std::uint32_t index;
  };
  std::vector<Key> keys(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const EventTime& t = items[i].start;
    keys[i] = Key{std::int64_t(t.date().to_days_since_epoch()) * 1441 + (t.is_timed() ? 1 + t.minute_of_day() : 0),
                  static_cast<std::uint32_t>(i)};
  }
  std::stable_sort(keys.begin(), keys.end(), [&items](const Key& a, const Key& b) {
    if (a.start != b.start) return a.start < b.start;
    return items[a.index].id() < items[b.index].id();
  });
  std::vector<Item> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keys) sorted.push_back(std::move(items[k.index]));
  items = std::move(sorted);
}

}  // namespace

Loaded load(vault::session::Session& session, Date from, Date to) {
  Loaded out;
  const std::string prefix = folder_prefix(session.config.calendar_folder);
  const bool scan_others = session.config.calendar.tasks;
  const bool show_completed = session.config.calendar.show_completed;
  std::size_t calendar_notes = 0, other_notes = 0, note_messages = 0;
  auto skip = [&](std::string message) {
    if (note_messages < kMaxNoteMessages) {
      out.skipped.push_back(std::move(message));
      ++note_messages;
    }
  };
  // Which notes are read is decided by their paths alone; the notes are
  // then read on the session's workers and their results taken in order.
  const NotePaths listed = note_paths(session);
  Folders folders(session);
  std::vector<Step> steps;
  steps.reserve(listed.paths.size());
  std::vector<std::size_t> reads;
  reads.reserve(listed.paths.size());
  for (const auto path : listed.paths) {
    const bool in_calendar = path.starts_with(prefix);
    if (!in_calendar && !scan_others) continue;
    // Each cap stops only notes of its own kind.
    const bool over = in_calendar ? ++calendar_notes > kMaxCalendarNotes : ++other_notes > kMaxOtherNotes;
    if (!over) reads.push_back(steps.size());
    steps.push_back(Step{path, in_calendar, over, over ? Folders::Place{} : folders.place(session, path)});
  }
  // A session that loads once (a command-line run) keeps nothing; from its
  // second load on, it keeps what each note gave and reads again only the
  // notes whose files changed. The kept notes are in path order, as the
  // notes to read: one walk through both finds what was kept of each.
  std::shared_ptr<NoteCache> cache = session.calendar_notes;
  if (!session.calendar_notes) session.calendar_notes = std::make_shared<NoteCache>();
  constexpr std::size_t kNone = SIZE_MAX;
  std::vector<std::size_t> prior;
  if (cache) {
    prior.assign(reads.size(), kNone);
    const auto& notes = cache->notes;
    for (std::size_t k = 0, j = 0; k < reads.size() && j < notes.size(); ++k) {
      const std::string_view path = steps[reads[k]].path;
      while (j < notes.size() && std::string_view(notes[j].path) < path) ++j;
      if (j < notes.size() && notes[j].path == path) prior[k] = j;
    }
  }
  std::vector<Read> results(reads.size());
  engine::vault::spread::for_each(reads.size(), session.workers(), [&](std::size_t k) {
    const Entry* old = cache && prior[k] != kNone ? cache->notes[prior[k]].entry.get() : nullptr;
    results[k] = read_note(session, folders, old, steps[reads[k]], cache != nullptr, from, to, show_completed);
  });
  std::size_t total = 0;
  for (const auto& r : results) total += r.result.items.size();
  out.items.reserve(total);
  std::vector<NoteCache::Note> kept;
  if (cache) kept.reserve(reads.size());
  std::size_t k = 0;
  for (const auto& step : steps) {
    if (step.over_cap) {
      skip(fmt::format("{}: over the scan cap, not read", step.path));
      continue;
    }
    Read& r = results[k];
    if (r.result.message) skip(std::move(*r.result.message));
    for (auto& it : r.result.items) out.items.push_back(std::move(it));
    if (cache) {
      // Notes gone since, or not kept this time, are forgotten.
      if (r.fresh) kept.push_back(NoteCache::Note{std::string(step.path), std::move(r.fresh)});
      else if (r.kept) kept.push_back(std::move(cache->notes[prior[k]]));
    }
    ++k;
  }
  if (cache) cache->notes = std::move(kept);
  results.clear();
  steps.clear();
  // Feed messages are not counted against the note messages' cap.
  feeds::feed_items(session, from, to, out.items, out.skipped);
  sort_items(out.items);
  return out;
}

}  // namespace engine::calendar::load

namespace engine::calendar::tasks {

::calendar::item::Item task(std::string id, std::string title, ::calendar::time::EventTime start, bool done,
                            std::string note_path) {
  ::calendar::item::ItemText text;
  text.id = std::move(id);
  text.title = std::move(title);
  text.note = std::move(note_path);
  auto it = ::calendar::item::make_item(std::move(text), ::calendar::item::Kind::Task, start);
  it.done = done;
  return it;
}

}  // namespace engine::calendar::tasks
