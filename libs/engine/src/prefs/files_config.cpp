/*
 * Stores the file settings and builds the text of links between notes. Enumeration settings travel
 * as words, whose position in a word table is the value of the enumeration, so the reader and the
 * writers share the same tables. `link_text` combines two of these settings: the path style
 * decides how the target is named, and the link format decides how that name is wrapped. The check
 * and the repair here cover only the folder for new notes.
 */
#include "engine/prefs/files_config.hpp"

#include <fmt/format.h>

#include <array>

#include "engine/prefs/folder_rule.hpp"

namespace engine::prefs::files_config {

namespace {

// The order in these three tables must follow the enumerations. Swapping two words would change
// the meaning of stored settings without any error.
constexpr std::array<std::string_view, 2> kFormatWords = {"wikilink", "markdown"};
constexpr std::array<std::string_view, 3> kPathWords = {"shortest", "relative", "absolute"};
constexpr std::array<std::string_view, 2> kDeletedWords = {"trash", "permanent"};

// Reads one enumeration word into its field; built inside the read_record
// call so that the field's callback outlives the reading.
template <class E, std::size_t N>
struct EnumInto {
  // Refers to the field of the record being read, and is written only once the word is recognised,
  // so an unknown word leaves the default there.
  E& target;
  const std::array<std::string_view, N>& words;
  json::ReadResult operator()(const json::View& v) const {
    // Only the word itself is stored; the one-key table form that the shared
    // enumeration reader also knows is not a form of these settings.
    if (v.kind() != json::Kind::String) return std::unexpected(json::invalid_type(v, "a string"));
    std::size_t index = 0;
    auto r = json::read_enum(v, words, index);
    if (r) target = static_cast<E>(index);
    return r;
  }
};

// The loop runs one step past the end to emit the last part, so the result has at least one
// element: `a//b` gives `a`, an empty part and `b`, and an empty string gives one empty part.
// `relative_path` relies on this when it subtracts one from the size.
std::vector<std::string_view> split(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '/') {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The ending is matched with its case, so `Note.MD` keeps it. The result views the argument's
// text.
std::string_view without_md(std::string_view s) {
  if (s.size() >= 3 && s.ends_with(".md")) s.remove_suffix(3);
  return s;
}

// Drops the leading folders both paths share, climbs out of the holder's remaining folders and
// then descends to the target. From `notes/daily/a.md` to `notes/ref/b.md` one folder is shared,
// so `daily` costs one `..` and the result is `../ref/b.md`. A holder in the vault root has no
// folders, and the target comes back unchanged.
std::string relative_path(std::string_view holder, std::string_view target) {
  std::vector<std::string_view> folder;
  if (auto slash = holder.rfind('/'); slash != std::string_view::npos) folder = split(holder.substr(0, slash));
  auto segments = split(target);
  std::size_t shared = 0;
  while (shared < folder.size() && shared < segments.size() && folder[shared] == segments[shared]) ++shared;
  // The target's own name always stays in the path.
  shared = std::min(shared, segments.size() - 1);
  std::string out;
  for (std::size_t i = shared; i < folder.size(); ++i) {
    if (!out.empty()) out += '/';
    out += "..";
  }
  for (std::size_t i = shared; i < segments.size(); ++i) {
    if (!out.empty()) out += '/';
    out += segments[i];
  }
  return out;
}

}  // namespace

// The value is used as an index without a bounds check, so it must be one of the enumeration's own
// values. The same holds for the two overloads below.
std::string_view word(LinkFormat v) { return kFormatWords[static_cast<std::size_t>(v)]; }
std::string_view word(LinkPath v) { return kPathWords[static_cast<std::size_t>(v)]; }
std::string_view word(DeletedFiles v) { return kDeletedWords[static_cast<std::size_t>(v)]; }

std::expected<void, error::Error> FilesConfig::validate() const {
  // An empty folder is a valid setting and stands for the vault root.
  if (new_note_folder.empty()) return {};
  if (auto ok = config::check_folder_path(new_note_folder); !ok) {
    return std::unexpected(error::Error::config(fmt::format("files.new_note_folder: {}", ok.error())));
  }
  return {};
}

std::vector<std::string> FilesConfig::repair() {
  if (new_note_folder.empty()) return {};
  auto ok = config::check_folder_path(new_note_folder);
  if (ok) return {};
  // The note is built first because it quotes the folder that is cleared next.
  std::string note = fmt::format(
      "files.new_note_folder: the bad `{}` is cleared, so new notes land in the vault root ({})", new_note_folder,
      ok.error());
  new_note_folder.clear();
  return {std::move(note)};
}

// For the target `ref/My Note.md` with the shortest path and no display text, the wikilink form
// gives `[[My Note]]` and the Markdown form gives `[My Note](My%20Note.md)`. Only the Markdown
// form keeps the `.md` ending.
std::string FilesConfig::link_text(std::string_view holder, std::string_view target,
                                   std::optional<std::string_view> display) const {
  auto slash = target.rfind('/');
  std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
  std::string_view stem = without_md(name);

  // Owns the text that `wiki` may view below, so it has to live until the link is formatted.
  std::string path;
  switch (link_path) {
    case LinkPath::Shortest: path = name; break;
    case LinkPath::Absolute: path = target; break;
    case LinkPath::Relative: path = relative_path(holder, target); break;
  }

  if (link_format == LinkFormat::Wikilink) {
    std::string_view wiki = link_path == LinkPath::Shortest ? stem : without_md(path);
    // A display text equal to the link's own name adds nothing, so the shorter form without `|` is
    // used.
    if (!display || *display == wiki) return fmt::format("[[{}]]", wiki);
    return fmt::format("[[{}|{}]]", wiki, *display);
  }
  std::string destination;
  destination.reserve(path.size());
  // A plain Markdown link destination cannot contain spaces, so they are percent-encoded; other
  // characters are copied as they are.
  for (char c : path) {
    if (c == ' ') {
      destination += "%20";
    } else {
      destination += c;
    }
  }
  // Without a display text the label is the bare file name, even when the destination holds a
  // longer path.
  return fmt::format("[{}]({})", display ? *display : stem, destination);
}

json::ReadResult read(const json::View& v, FilesConfig& out) {
  FilesConfig c;
  auto r = json::read_record(v, "FilesConfig",
                             {
                                 json::defaulted("max_attachment_mib", c.max_attachment_mib),
                                 json::defaulted("new_note_folder", c.new_note_folder),
                                 json::custom("link_format", false, EnumInto{c.link_format, kFormatWords}),
                                 json::custom("link_path", false, EnumInto{c.link_path, kPathWords}),
                                 json::custom("deleted_files", false, EnumInto{c.deleted_files, kDeletedWords}),
                                 json::defaulted("show_hidden_files", c.show_hidden_files),
                             });
  // `out` is replaced only after the whole record was read, so an error in one field does not
  // leave a mix of old and new settings.
  if (r) out = std::move(c);
  return r;
}

tomldoc::Item to_toml(const FilesConfig& c) {
  auto t = tomldoc::Item::inline_table();
  t.set("max_attachment_mib", tomldoc::Item::integer(c.max_attachment_mib));
  t.set("new_note_folder", tomldoc::Item::string(c.new_note_folder));
  t.set("link_format", tomldoc::Item::string(std::string(word(c.link_format))));
  t.set("link_path", tomldoc::Item::string(std::string(word(c.link_path))));
  t.set("deleted_files", tomldoc::Item::string(std::string(word(c.deleted_files))));
  t.set("show_hidden_files", tomldoc::Item::boolean(c.show_hidden_files));
  return t;
}

json::Value to_json(const FilesConfig& c) {
  return json::Value{{"max_attachment_mib", c.max_attachment_mib},
                     {"new_note_folder", c.new_note_folder},
                     {"link_format", word(c.link_format)},
                     {"link_path", word(c.link_path)},
                     {"deleted_files", word(c.deleted_files)},
                     {"show_hidden_files", c.show_hidden_files}};
}

}  // namespace engine::prefs::files_config
