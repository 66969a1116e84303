/*
 * Reads, writes, creates, deletes, splits and merges the notes and files of a session, keeping
 * disk, index and open buffers in step. A change runs its path checks first, then touches the
 * disk, and updates the index last, so a refused path leaves no trace and an index error can be
 * returned with the file already saved. Larger operations are built from the smaller ones:
 * extracting creates a note and then replaces a passage, merging replaces and then deletes. Text
 * that is open in a buffer takes precedence over the stored file there. A batch of notes can be
 * saved on one thread while its index records are built and taken on others.
 */
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "atomic/signal_hold.hpp"

#include "convert.hpp"
#include "lint/settle.hpp"
#include "engine/size.hpp"
#include "engine/vault/indexing.hpp"
#include "engine/vault/session.hpp"
#include "index/reading/path.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"
#include "vault/read.hpp"
#include "vault/spread.hpp"

namespace engine::vault::session {

namespace {

using error::Error;

// Sets how many notes are analysed ahead for each worker. A larger value keeps more finished
// analyses in memory, since up to two windows exist at once in `index_written`.
constexpr std::size_t kAnalysedPerWorker = 32;

// Callers pass false for notes and true for other files, and run this before saving, because a
// file already on disk could not be undone by a later refusal from the index.
std::expected<void, Error> index_accepts(std::string_view path, bool is_file) {
  if (auto ok = vt::index::reading::path::validate(path, is_file); !ok) {
    return std::unexpected(error::from_index(std::move(ok.error())));
  }
  return {};
}

// Whether something exists at the resolved path (links followed). Only a
// missing entry counts as free; any other failure to look is reported.
std::expected<bool, Error> occupied(const std::filesystem::path& resolved, std::string_view shown) {
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) return true;
  // Copied at once, since a later library call may overwrite `errno`.
  const int e = errno;
  if (::vault::missing_errno(e)) return false;
  return std::unexpected(error::from_vault(::vault::io("inspect the file", std::filesystem::path(shown), e)));
}

// A path that exists (links followed) and is not a regular file: a FIFO, a
// device or a folder named like a note is never read or replaced.
std::expected<void, Error> regular_or_absent(const std::filesystem::path& resolved, std::string_view shown) {
  struct stat st {};
  // A failed `stat` passes as well: a missing file is fine for a write, and other failures are
  // left to the read or save that follows.
  if (::stat(resolved.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return std::unexpected(Error::vault(fmt::format("`{}` is not a regular file", shown)));
}

}  // namespace

// Returns the trimmed spelling, not the resolved location: " a.md " gives "a.md". Resolving serves
// here as a check alone, and callers use the returned text as the key for the index and the
// buffers.
std::expected<std::string, Error> Session::note_path(std::string_view path) const {
  const std::string trimmed(text::trim(path));
  if (!is_markdown(trimmed)) {
    return std::unexpected(Error::invalid_path(fmt::format("`{}` is not a note: it must end in `.md`", trimmed)));
  }
  if (auto r = vault.resolve(trimmed); !r) return std::unexpected(error::from_vault(std::move(r.error())));
  return trimmed;
}

std::expected<std::string, Error> Session::file_path(std::string_view path) const {
  const std::string trimmed(text::trim(path));
  // `note_path` catches an empty path through its suffix test; without that test it needs a check
  // of its own.
  if (trimmed.empty()) return std::unexpected(Error::invalid_path("the path is empty"));
  if (auto r = vault.resolve(trimmed); !r) return std::unexpected(error::from_vault(std::move(r.error())));
  return trimmed;
}

// Expects a path that is already trimmed and checked, as `note_path` returns it; neither is
// repeated here.
std::expected<std::string, Error> Session::read_text(std::string_view path) const {
  // One walk of the path: the read goes to the file it resolved to.
  auto resolved = vault.resolve(path);
  if (resolved) {
    // Must come before the read, because opening a FIFO can block until something writes to it.
    if (auto ok = regular_or_absent(*resolved, path); !ok) return std::unexpected(ok.error());
  }
  // A failure to resolve is carried into the same result as a failure to read, so a missing entry
  // found by either step ends as `not_found` below.
  auto bytes = resolved ? ::vault::read_file(*resolved)
                        : std::expected<std::string, ::vault::Error>(std::unexpected(std::move(resolved.error())));
  if (!bytes) {
    auto& e = bytes.error();
    if (e.is_missing()) {
      return std::unexpected(Error::not_found(fmt::format("`{}` does not exist", path)));
    }
    return std::unexpected(error::from_vault(std::move(e)));
  }
  if (auto valid = text::validate_utf8(*bytes); !valid) {
    return std::unexpected(Error::vault(fmt::format("{} is not valid UTF-8: {}", path, valid.error().message())));
  }
  // Moved out explicitly: returning `*bytes` would copy the whole text out of the `expected`.
  return std::move(*bytes);
}

std::expected<std::string, Error> Session::read_note(std::string_view path) const {
  auto p = note_path(path);
  if (!p) return std::unexpected(p.error());
  return read_text(*p);
}

// An open buffer wins over the stored file, so unsaved edits are seen, and byte offsets given by a
// caller refer to that text.
std::expected<std::string, Error> Session::current_text(std::string_view path) const {
  if (const auto* b = buffer(path)) return b->text;
  return read_note(path);
}

// Returns true when the stored bytes changed and false when they were already the same. The index
// is updated in both cases. If that update fails, the error is returned although the file has been
// saved.
std::expected<bool, Error> Session::write_note(std::string_view path, std::string_view text) {
  auto p = note_path(path);
  if (!p) return std::unexpected(p.error());
  if (read_only()) return std::unexpected(Error::read_only());
  // A note the vault could not read back is never written.
  if (text.size() > size::kMaxNoteBytes) return std::unexpected(Error::note_too_large(*p, text.size(), size::kMaxNoteBytes));
  auto resolved = vault.resolve_mutating(*p);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  // The index's own path rule is checked first so that a path it would
  // refuse is never written.
  if (auto ok = index_accepts(*p, false); !ok) return std::unexpected(ok.error());
  if (auto ok = regular_or_absent(*resolved, *p); !ok) return std::unexpected(ok.error());
  auto unchanged = vault.save(*resolved, text);
  if (!unchanged) return std::unexpected(error::from_vault(std::move(unchanged.error())));
  if (auto r = update_indexes(*p, text); !r) return std::unexpected(r.error());
  return !*unchanged;
}

// Checks every item before the first one is saved, so one bad path stops the whole batch with
// nothing written. A failure during saving is different: notes saved before it stay on disk and
// are still indexed. `batch` holds views into `items`, which must stay unchanged until saving
// ends.
std::expected<std::vector<std::string>, Error> Session::write_notes(const notes::Plan& items) {
  std::vector<std::string> paths;
  std::vector<std::pair<std::filesystem::path, std::string_view>> batch;
  paths.reserve(items.size());
  batch.reserve(items.size());
  for (const auto& [path, text] : items) {
    const std::string_view trimmed = text::trim(path);
    // The checks of `note_path`, then the read-only vault, come first; on a
    // writable vault `resolve_mutating` makes the path's checks itself.
    if (!is_markdown(trimmed) || read_only()) {
      // Repeats the check to get the right error: a bad path is reported ahead of the read-only
      // vault, the same order as in `write_note`.
      auto p = note_path(path);
      if (!p) return std::unexpected(p.error());
      return std::unexpected(Error::read_only());
    }
    auto resolved = vault.resolve_mutating(trimmed);
    if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
    if (auto ok = index_accepts(trimmed, false); !ok) return std::unexpected(ok.error());
    if (auto ok = regular_or_absent(*resolved, trimmed); !ok) return std::unexpected(ok.error());
    // Entry i of `paths`, `batch` and `items` is the same note; the progress counts below rely on
    // that.
    paths.emplace_back(trimmed);
    batch.emplace_back(std::move(*resolved), text);
  }
  // A session with every part built and workers to spare writes on a thread
  // of its own while the notes are analysed here and taken in order, each
  // as soon as it is written; otherwise one after the other.
  if (pending_ == 0 && workers_ > 1 && items.size() > 1) {
    std::optional<std::expected<void, ::vault::Vault::SaveAllFailure>> saved;
    std::exception_ptr thrown;
    // Guards `settled` and `finished` while both threads run. `settled` counts saved notes from
    // the front: at 3, items 0, 1 and 2 can be indexed.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t settled = 0;
    bool finished = false;
    // Exceptions are caught because one leaving a thread's function ends the program. `finished`
    // is set on this path too, otherwise the indexing side would wait forever for a note that is
    // not coming.
    auto write = [&] {
      std::expected<void, ::vault::Vault::SaveAllFailure> result;
      try {
        result = vault.save_all(batch, [&](std::size_t n) {
          const std::lock_guard hold(lock);
          settled = n;
          changed.notify_one();
        });
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard hold(lock);
      saved = std::move(result);
      finished = true;
      changed.notify_one();
    };
    // Declared after the state that `write` refers to, so it is destroyed first: if indexing
    // throws, the thread is joined while the mutex, the counters and `batch` still exist.
    std::optional<std::jthread> writer;
    try {
      writer.emplace(write);
    } catch (const std::system_error&) {
      // No thread to spare: written first, then taken.
    }
    if (writer) {
      // Waits until note i is saved or the writer has stopped. If saving ends with `settled` at 2,
      // items 0 and 1 give true and item 2 gives false, which ends the indexing.
      auto written = [&](std::size_t i) {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return settled > i || finished; });
        return settled > i;
      };
      auto indexed = index_written(paths, items, written);
      // The join makes `saved` and `thrown` readable without the lock and guarantees that `saved`
      // holds a value. It also lets the remaining saves finish when indexing failed early.
      writer.reset();  // joined
      // Checked first, because after an exception `saved` holds a default success that means
      // nothing.
      if (thrown) std::rethrow_exception(thrown);
      if (!indexed) return std::unexpected(indexed.error());
      if (!*saved) return std::unexpected(error::from_vault(std::move(saved->error().error)));
      return paths;
    }
  }
  auto saved = vault.save_all(batch);
  // On failure `done` is the number of notes saved before it: with 3, items 0 to 2 are indexed and
  // the save error is returned afterwards.
  const std::size_t done = saved ? items.size() : saved.error().done;
  if (auto r = index_written(paths, items, [done](std::size_t i) { return i < done; }); !r) {
    return std::unexpected(r.error());
  }
  if (!saved) return std::unexpected(error::from_vault(std::move(saved.error().error)));
  return paths;
}

// Takes notes into the index in item order and stops at the first one `written` reports as
// unsaved. This suits both callers, where saved notes form an unbroken run from the front.
// `written` may block, so it is asked just before each note is taken.
std::expected<void, Error> Session::index_written(const std::vector<std::string>& paths, const notes::Plan& items,
                                                  const std::function<bool(std::size_t)>& written) {
  if (unbuilt_for_change()) return {};
  // A note whose indexed text is already this one keeps its records.
  auto indexed = [&](std::size_t i) {
    const auto* n = index.note(paths[i]);
    return n && n->path == paths[i] && n->text && *n->text == items[i].second;
  };
  // The records are built on the workers a window at a time and taken in
  // order, each note looked at again when its turn comes (a path may be
  // written twice). While one window is taken here, the next is built.
  const std::size_t window = kAnalysedPerWorker * workers_;
  const ::knowledge::SharedLexicon lexicon = knowledge.enabled ? knowledge.lexicon : nullptr;
  // The workers intern the words (also those of a note analysed here, as
  // a window may be built meanwhile); taking a note only counts them.
  lint::ParallelInterner words(lint.words);
  auto analyse = [&](std::size_t i) {
    return indexing::analyse_text(paths[i], items[i].second, parts::kAll, lexicon, &words);
  };
  // Covers items `begin` up to but not including `end`. The analysis of item i sits in slot i -
  // `begin`, and an empty slot means it was not built ahead.
  struct Window {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::size_t> ahead;  // the notes to build, as far as can be told now
    std::vector<std::optional<indexing::NoteAnalysis>> analyses;
  };
  // Reads the index, so it runs on the calling thread before the builder starts. Its choice can go
  // stale, since the notes of the window before it may not have been taken yet.
  auto plan = [&](std::size_t begin) {
    Window w;
    w.begin = begin;
    w.end = std::min(items.size(), begin + window);
    w.analyses.resize(w.end - begin);
    for (std::size_t i = begin; i < w.end; ++i) {
      if (!indexed(i)) w.ahead.push_back(i);
    }
    return w;
  };
  auto build = [&](Window& w, std::size_t threads) {
    // Each task fills a different slot of a vector already sized by `plan`, so the workers need no
    // lock among themselves.
    spread::for_each(w.ahead.size(), threads, [&](std::size_t k) { w.analyses[w.ahead[k] - w.begin] = analyse(w.ahead[k]); });
  };
  if (items.empty()) return {};
  Window current = plan(0);
  build(current, workers_);
  for (;;) {
    // `next` and `failed` come before `builder`, so an early return joins the thread before the
    // window it is filling is destroyed.
    std::optional<Window> next;
    std::exception_ptr failed;
    std::optional<std::jthread> builder;
    if (current.end < items.size()) {
      next = plan(current.end);
      if (workers_ > 1) {
        try {
          builder.emplace([&] {
            try {
              // One worker fewer, as the calling thread is busy taking the current window.
              build(*next, workers_ - 1);
            } catch (...) {
              failed = std::current_exception();
            }
          });
        } catch (const std::system_error&) {
          // Built below, after this window.
        }
      }
    }
    for (std::size_t i = current.begin; i < current.end; ++i) {
      if (!written(i)) return {};
      // Asked again because an earlier item may have changed the same path. If the index holds
      // text A and the batch writes B and then A to one path, the second item looked indexed when
      // planned, but by now the index holds B. Its slot is empty, so it is analysed here.
      if (indexed(i)) continue;
      auto& a = current.analyses[i - current.begin];
      if (!a) a = analyse(i);
      if (auto r = take_analysis(paths[i], items[i].second, std::move(*a)); !r) return r;
      // Frees the analysis at once instead of holding it until the window ends.
      a.reset();
    }
    if (!next) return {};
    if (builder) {
      builder.reset();  // joined
      // Read after the join, so the builder can no longer be writing it.
      if (failed) std::rethrow_exception(failed);
    } else {
      // Reached with a single worker or when no thread could be started; the calling thread is
      // free by now, so the full worker count is used.
      build(*next, workers_);
    }
    current = std::move(*next);
  }
}

// Markdown goes through `write_note`, which indexes its text; other files enter the index by path
// alone. The result has the same meaning in both cases: true when the stored bytes changed.
std::expected<bool, Error> Session::write_file(std::string_view path, std::string_view text) {
  if (is_markdown(path)) return write_note(path, text);
  if (read_only()) return std::unexpected(Error::read_only());
  auto resolved = vault.resolve_mutating(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  if (auto ok = index_accepts(path, true); !ok) return std::unexpected(ok.error());
  if (auto ok = regular_or_absent(*resolved, path); !ok) return std::unexpected(ok.error());
  auto unchanged = vault.save(*resolved, text);
  if (!unchanged) return std::unexpected(error::from_vault(std::move(unchanged.error())));
  if (unbuilt_for_change()) return !*unchanged;
  if (auto r = index.add_file(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  return !*unchanged;
}

// Leaves the existence test to `save_new`, whose `Exists` error is translated, so there is no
// separate look at the path beforehand.
std::expected<void, Error> Session::create_file(std::string_view path, std::string_view bytes) {
  if (read_only()) return std::unexpected(Error::read_only());
  auto resolved = vault.resolve_mutating(path);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  if (auto ok = index_accepts(path, true); !ok) return std::unexpected(ok.error());
  if (auto saved = vault.save_new(*resolved, bytes); !saved) {
    if (saved.error().kind == ::vault::ErrorKind::Exists) return std::unexpected(Error::exists(path));
    return std::unexpected(error::from_vault(std::move(saved.error())));
  }
  if (auto r = index.add_file(path); !r) return std::unexpected(error::from_index(std::move(r.error())));
  return {};
}

// Looks for an existing entry before asking whether the vault is read-only, so a taken path is
// reported as such even there. That is why the path is resolved once for looking and again for
// writing.
std::expected<void, Error> Session::create_note(std::string_view path, std::string_view text) {
  auto p = note_path(path);
  if (!p) return std::unexpected(p.error());
  auto resolved = vault.resolve(*p);
  if (!resolved) return std::unexpected(error::from_vault(std::move(resolved.error())));
  auto taken = occupied(*resolved, *p);
  if (!taken) return std::unexpected(taken.error());
  if (*taken) return std::unexpected(Error::exists(*p));
  if (read_only()) return std::unexpected(Error::read_only());
  auto target = vault.resolve_mutating(*p);
  if (!target) return std::unexpected(error::from_vault(std::move(target.error())));
  if (auto ok = index_accepts(*p, false); !ok) return std::unexpected(ok.error());
  auto saved = vault.save(*target, text);
  if (!saved) return std::unexpected(error::from_vault(std::move(saved.error())));
  return update_indexes(*p, text);
}

// Deletes notes and other files alike, on disk first. The buffer and the index entry go after that
// succeeded, so a failed deletion keeps unsaved edits and leaves the index matching the disk.
std::expected<void, Error> Session::delete_note(std::string_view path) {
  const std::string trimmed(text::trim(path));
  auto p = is_markdown(trimmed) ? note_path(trimmed) : file_path(trimmed);
  if (!p) return std::unexpected(p.error());
  std::expected<void, ::vault::Error> deleted;
  if (config.files.deleted_files == prefs::files_config::DeletedFiles::Permanent) {
    deleted = vault.delete_permanently(*p);
  } else if (auto moved = vault.delete_to_trash(*p); !moved) {
    deleted = std::unexpected(std::move(moved.error()));
  }
  if (!deleted) {
    auto& e = deleted.error();
    if (e.is_missing()) {
      return std::unexpected(Error::not_found(fmt::format("`{}` does not exist", *p)));
    }
    return std::unexpected(error::from_vault(std::move(e)));
  }
  buffers.erase(*p);
  if (unbuilt_for_change()) return {};
  // Lives until the function returns, so its scope spans the index removals below.
  const lint::SettleState settle(*this);
  // A lookup result stored under a different path is not removed. A deleted note without an index
  // entry still counts as success.
  if (const auto* n = index.note(*p); n && n->path == *p) return remove_from_indexes(*p);
  if (!is_markdown(*p)) {
    for (auto f : index.files()) {
      if (f == *p) {
        if (auto r = index.remove_file(*p); !r) return std::unexpected(error::from_index(std::move(r.error())));
        // Leaves the loop right after the removal, so the list is not walked further once it has
        // changed.
        break;
      }
    }
  }
  return {};
}

namespace {

// Offsets are bytes and `end` is exclusive. An empty range is accepted, also at the very end,
// which is how text is inserted. Bounds are tested before the character boundaries. In "é", two
// bytes long, offset 1 is refused because it would split the character.
std::expected<void, Error> check_passage(std::string_view text, std::size_t start, std::size_t end,
                                         std::string_view detail) {
  if (start > end || end > text.size() || !text::is_char_boundary(text, start) ||
      !text::is_char_boundary(text, end)) {
    return std::unexpected(Error::invalid_range(detail));
  }
  return {};
}

bool all_white(std::string_view s) {
  return text::trim(s).empty();
}

}  // namespace

// With an open buffer this is a buffer edit and the file stays as it is; otherwise the whole note
// is rebuilt and written. Replacing 2..4 of "abcdef" with "X" joins "ab", "X" and "ef" into
// "abXef".
std::expected<void, Error> Session::replace_in_note(std::string_view path, std::size_t start, std::size_t end,
                                                    std::string_view replacement) {
  if (auto it = buffers.find(text::trim(path)); it != buffers.end()) {
    return it->second.apply(start, end, replacement);
  }
  auto p = note_path(path);
  if (!p) return std::unexpected(p.error());
  auto current = read_text(*p);
  if (!current) return std::unexpected(current.error());
  if (auto ok = check_passage(*current, start, end, fmt::format("{}..{} is not a range of `{}`", start, end, path));
      !ok) {
    return std::unexpected(ok.error());
  }
  std::string next;
  // The subtraction cannot wrap, since `check_passage` has established start <= end <= size.
  next.reserve(current->size() - (end - start) + replacement.size());
  next.append(std::string_view(*current).substr(0, start));
  next.append(replacement);
  next.append(std::string_view(*current).substr(end));
  auto written = write_note(*p, next);
  if (!written) return std::unexpected(written.error());
  return {};
}

// Creates the new note before the passage is replaced by a link, so the passage exists in at least
// one place throughout. `passage` is a view into the local copy `source` and stays valid while
// notes and buffers change.
std::expected<Extracted, Error> Session::extract_to_note(std::string_view path, std::size_t start, std::size_t end,
                                                         std::string_view to) {
  auto source = current_text(path);
  if (!source) return std::unexpected(source.error());
  const std::string detail = fmt::format("{}..{} is not a passage of `{}`", start, end, path);
  if (auto ok = check_passage(*source, start, end, detail); !ok) return std::unexpected(ok.error());
  const std::string_view passage = std::string_view(*source).substr(start, end - start);
  // Refuses an empty passage too, which makes `passage.back()` below valid.
  if (all_white(passage)) return std::unexpected(Error::invalid_range(detail));
  auto target = note_path(to);
  if (!target) return std::unexpected(target.error());
  // Held until return, so creating, replacing and undoing all fall within its scope.
  const quarn_atomic::SignalHold hold;
  const std::string source_path(text::trim(path));
  const std::string link = config.files.link_text(source_path, *target);
  std::string replacement = link;
  // Keeps the line break of a passage that ended in one; otherwise the following line would run on
  // behind the link.
  if (passage.back() == '\n') replacement.push_back('\n');
  // A source open in a buffer takes the link as an edit; refuse an edit the
  // buffer would refuse before the new note is written.
  if (const auto* b = buffer(source_path)) {
    // For a buffer of 1000 bytes, the passage 100..300 and a link of 12 bytes, this is 1000 - 200
    // + 12 = 812.
    const std::size_t after = b->text.size() - (end - start) + replacement.size();
    if (after > buffers::kMaxBufferBytes) {
      return std::unexpected(Error::buffer_too_large(b->path, after, buffers::kMaxBufferBytes));
    }
  }
  // The new note ends in exactly one line break: "text \n\n" becomes "text\n".
  std::string body(text::trim_end(passage));
  body.push_back('\n');
  if (auto created = create_note(*target, body); !created) return std::unexpected(created.error());
  // Takes the new note away again when the source could not be changed. The result of that
  // deletion is ignored so that the caller gets the original error.
  if (auto replaced = replace_in_note(path, start, end, replacement); !replaced) {
    (void)delete_note(*target);
    return std::unexpected(replaced.error());
  }
  return Extracted{*target, link};
}

// Appends first and deletes second: if the append fails, the source is untouched, and if the
// deletion fails, the text is in both notes rather than in neither.
std::expected<void, Error> Session::merge_into_note(std::string_view from, std::string_view into) {
  const quarn_atomic::SignalHold hold;
  auto source = note_path(from);
  if (!source) return std::unexpected(source.error());
  auto target = note_path(into);
  if (!target) return std::unexpected(target.error());
  // Without this the note would be appended to itself and then deleted.
  if (*source == *target) {
    return std::unexpected(Error::invalid_path(fmt::format("`{}` cannot be merged into itself", *source)));
  }
  // Takes unsaved edits from an open buffer, which `delete_note` later discards.
  auto source_text = current_text(*source);
  if (!source_text) return std::unexpected(source_text.error());
  auto target_text = current_text(*target);
  if (!target_text) return std::unexpected(target_text.error());
  std::string appended;
  const std::string_view t = *target_text;
  // Leaves one blank line between the texts: "a" gets two line breaks, "a\n" gets one, and an
  // empty target or one already ending in a blank line gets none.
  if (t.empty() || t.ends_with("\n\n")) {
  } else if (t.ends_with('\n')) {
    appended = "\n";
  } else {
    appended = "\n\n";
  }
  appended += *source_text;
  // Start and end are both the target's size, which makes the replacement an insertion at the end.
  if (auto r = replace_in_note(*target, t.size(), t.size(), appended); !r) return std::unexpected(r.error());
  return delete_note(*source);
}

}  // namespace engine::vault::session
