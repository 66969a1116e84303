/*
 * Turns the text git prints for status, diff and history into model values that own their strings.
 * Each parser walks its records or lines once and fails as a whole on a malformed record, though
 * status paths that are not UTF-8 are only counted. Status and diff also take a flag for output
 * cut at a limit: they drop the partial tail first and mark the result as truncated. They set the
 * same mark on reaching a model maximum, while history just stops there.
 */
#include "git/parse.hpp"

#include <charconv>
#include <limits>

#include "git/guard.hpp"
#include "text/utf8.hpp"

namespace git::model {

std::string_view name(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::None: return "None";
    case ChangeKind::Modified: return "Modified";
    case ChangeKind::Added: return "Added";
    case ChangeKind::Deleted: return "Deleted";
    case ChangeKind::Renamed: return "Renamed";
    case ChangeKind::Copied: return "Copied";
    case ChangeKind::TypeChanged: return "TypeChanged";
    case ChangeKind::Untracked: return "Untracked";
    case ChangeKind::Conflicted: return "Conflicted";
  }
  return "None";
}

std::string_view name(LineKind kind) {
  switch (kind) {
    case LineKind::Context: return "Context";
    case LineKind::Add: return "Add";
    case LineKind::Del: return "Del";
  }
  return "Context";
}

}  // namespace git::model

namespace git {
namespace {

// A decimal u32 with an optional leading "+", nothing else.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first non-digit, so "12x" is refused by the end check and
  // 4294967296 by the error code.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Output cut at its limit: what comes after the last `sep` is a partial
// record and is dropped (all of it when there is no `sep`).
std::string_view complete_records(std::string_view out, char sep) {
  // With ';' as the separator "a;b;c" becomes "a;b;", since "c" may be half a record.
  auto last = out.rfind(sep);
  return last == std::string_view::npos ? std::string_view() : out.substr(0, last + 1);
}

// Splits at `sep`, skipping empty pieces.
std::vector<std::string_view> split_nonempty(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < s.size()) {
    auto end = s.find(sep, start);
    if (end == std::string_view::npos) end = s.size();
    // The pieces are views into `s`, which must outlive them. None is empty, so callers may read a
    // piece's first byte unchecked.
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

namespace status {
namespace {

std::expected<model::ChangeKind, Error> kind(char letter) {
  using K = model::ChangeKind;
  switch (letter) {
    case '.': return K::None;
    case 'M': return K::Modified;
    case 'A': return K::Added;
    case 'D': return K::Deleted;
    case 'R': return K::Renamed;
    case 'C': return K::Copied;
    case 'T': return K::TypeChanged;
    case 'U': return K::Conflicted;
    default: return std::unexpected(Error::invalid_output("invalid change kind"));
  }
}

std::expected<void, Error> header(std::string_view rec, model::Status& st) {
  if (auto ok = text::validate_utf8(rec); !ok) return std::unexpected(Error::invalid_output(ok.error().message()));
  constexpr std::string_view head = "# branch.head ", upstream = "# branch.upstream ", ab = "# branch.ab ";
  if (rec.starts_with(head)) {
    auto name = rec.substr(head.size());
    if (name == "(detached)") {
      st.branch.reset();
    } else {
      st.branch = std::string(name);
    }
  } else if (rec.starts_with(upstream)) {
    st.upstream = std::string(rec.substr(upstream.size()));
  } else if (rec.starts_with(ab)) {
    auto rest = rec.substr(ab.size());
    auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::unexpected(Error::invalid_output("invalid branch counts"));
    auto a = rest.substr(0, space), b = rest.substr(space + 1);
    std::optional<std::uint32_t> ahead, behind;
    // The signs are required: "+2 -1" gives ahead 2 and behind 1, while "2 1" is refused.
    if (a.starts_with('+')) ahead = read_u32(a.substr(1));
    if (b.starts_with('-')) behind = read_u32(b.substr(1));
    if (!ahead || !behind) return std::unexpected(Error::invalid_output("invalid branch count"));
    st.ahead = *ahead;
    st.behind = *behind;
  }
  return {};
}

// The text after `fields` space-terminated fields of `rest`.
std::optional<std::string_view> after_fields(std::string_view rest, int fields) {
  for (int i = 0; i < fields; ++i) {
    // Only the leading separators are consumed, so a path keeps its own spaces: with 2 fields, "M.
    // N... my note.md" leaves "my note.md".
    auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(space + 1);
  }
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::expected<model::Status, Error> parse(std::string_view out, bool truncated) {
  model::Status st;
  st.truncated = truncated;
  if (truncated) out = complete_records(out, '\0');
  auto records = split_nonempty(out, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto rec = records[i];
    if (rec.size() >= 2 && rec.starts_with("# ")) {
      if (auto ok = header(rec, st); !ok) return std::unexpected(ok.error());
      continue;
    }
    char type = rec[0];
    if (type == '!') continue;
    // Fields between the type letter and the path: the XY codes, submodule state, modes and
    // hashes, plus a score for renames. An untracked record has its path right after the letter.
    int fields = 0;
    switch (type) {
      case '1': fields = 7; break;
      case '2': fields = 8; break;
      case 'u': fields = 9; break;
      case '?': fields = 0; break;
      default: return std::unexpected(Error::invalid_output("unknown status record"));
    }
    if (rec.size() < 2 || rec[1] != ' ') return std::unexpected(Error::invalid_output("missing status path"));
    auto rest = rec.substr(2);
    auto path = after_fields(rest, fields);
    if (!path) return std::unexpected(Error::invalid_output("missing status path"));
    std::optional<std::string_view> orig;
    if (type == '2') {
      if (i + 1 >= records.size()) return std::unexpected(Error::invalid_output("missing rename source"));
      // In NUL-separated output the source path is a record of its own. Stepping over it here,
      // before any skip below, keeps it from being read as the next status record.
      orig = records[++i];
    }
    if (!text::is_utf8(*path) || (orig && !text::is_utf8(*orig))) {
      if (st.skipped_non_utf8 != std::numeric_limits<std::uint64_t>::max()) ++st.skipped_non_utf8;
      continue;
    }
    // A rename is left out when either end is hidden, so a hidden name can't show through
    // orig_path.
    if (guard::hidden(*path) || (orig && guard::hidden(*orig))) continue;
    if (st.changes.size() >= model::kMaxChanges) {
      st.truncated = true;
      // Going on instead of stopping keeps the skipped count complete and still lets a later
      // unknown record fail the parse.
      continue;
    }
    model::Change change;
    change.path = std::string(*path);
    if (orig) change.orig_path = std::string(*orig);
    if (type == '?') {
      change.worktree = model::ChangeKind::Untracked;
    } else if (type == 'u') {
      change.index = change.worktree = model::ChangeKind::Conflicted;
    } else {
      // XY holds the index letter and then the worktree letter: "R." means Renamed in the index
      // and None in the worktree.
      auto xy = rest.substr(0, rest.find(' '));
      if (xy.size() < 2) return std::unexpected(Error::invalid_output("invalid change kind"));
      auto x = kind(xy[0]);
      if (!x) return std::unexpected(x.error());
      auto y = kind(xy[1]);
      if (!y) return std::unexpected(y.error());
      change.index = *x;
      change.worktree = *y;
    }
    st.changes.push_back(std::move(change));
  }
  return st;
}

}  // namespace status

namespace diff {
namespace {

// The start line of one side of a hunk range ("-12,3" or "+7").
std::optional<std::uint32_t> start(std::string_view field, char sign) {
  if (!field.starts_with(sign)) return std::nullopt;
  field.remove_prefix(1);
  // Without a comma find gives npos and substr takes the rest: "-12,3" gives 12 and "+7" gives 7.
  return read_u32(field.substr(0, field.find(',')));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < 3) {
    while (i < s.size() && is_space(s[i])) ++i;
    std::size_t j = i;
    while (j < s.size() && !is_space(s[j])) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

std::expected<model::Diff, Error> parse(std::string_view out, bool truncated) {
  model::Diff d;
  d.truncated = truncated;
  if (truncated) out = complete_records(out, '\n');
  // This string owns the bytes that `rest` and `line` point into, so it has to live to the end of
  // the loop. The name before :: is still looked up as the namespace.
  std::string text = text::decode_lossy(out);
  std::string_view rest = text;
  std::uint64_t old_no = 0, new_no = 0;
  std::size_t lines = 0;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    auto line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    // Lines inside a hunk begin with a space, "-", "+" or "\", so file content can't match here or
    // pass for a hunk header below.
    if ((line.size() > 12 && line.starts_with("Binary files ")) || line == "GIT binary patch") d.binary = true;
    if (line.size() >= 3 && line.starts_with("@@ ")) {
      if (d.hunks.size() >= model::kMaxHunks) {
        d.truncated = true;
        break;
      }
      auto f = fields(line);
      std::optional<std::uint32_t> o, n;
      if (f.size() >= 3) {
        o = start(f[1], '-');
        n = start(f[2], '+');
      }
      if (!o || !n) return std::unexpected(Error::invalid_output("invalid hunk range"));
      // Take "@@ -5,2 +5,2 @@" followed by a context, a deleted and an added line: the context
      // line gets old 5 and new 5, the deleted one old 6, the added one new 6.
      old_no = *o;
      new_no = *n;
      d.hunks.push_back({std::string(line), {}});
      continue;
    }
    // Before the first hunk come the file headers; their "---" and "+++" would otherwise count as
    // a deleted and an added line.
    if (d.hunks.empty() || line.empty()) continue;
    model::LineKind kind;
    switch (line[0]) {
      case ' ': kind = model::LineKind::Context; break;
      case '-': kind = model::LineKind::Del; break;
      case '+': kind = model::LineKind::Add; break;
      default: continue;
    }
    if (lines >= model::kMaxDiffLines) {
      d.truncated = true;
      break;
    }
    model::DiffLine dl;
    dl.kind = kind;
    if (kind != model::LineKind::Add) {
      // The counters are 64-bit so that this test sees the limit before the cast could cut the
      // value; 4294967294 is the largest number given out.
      if (old_no >= 4294967295ULL) return std::unexpected(Error::invalid_output("old line number overflow"));
      dl.old_no = static_cast<std::uint32_t>(old_no++);
    }
    if (kind != model::LineKind::Del) {
      if (new_no >= 4294967295ULL) return std::unexpected(Error::invalid_output("new line number overflow"));
      dl.new_no = static_cast<std::uint32_t>(new_no++);
    }
    dl.text = std::string(line.substr(1));
    d.hunks.back().lines.push_back(std::move(dl));
    ++lines;
  }
  return d;
}

}  // namespace diff

namespace history {

std::expected<std::vector<model::Commit>, Error> parse(std::string_view text) {
  std::vector<model::Commit> commits;
  for (auto rec : split_nonempty(text, '\0')) {
    if (commits.size() >= model::kMaxCommits) break;
    std::string_view parts[3];
    for (auto& part : parts) {
      auto sep = rec.find('\x1f');
      if (sep == std::string_view::npos) return std::unexpected(Error::invalid_output("incomplete commit record"));
      part = rec.substr(0, sep);
      rec.remove_prefix(sep + 1);
    }
    // Just the first three separators split the record, so the last field may contain 0x1f itself.
    // Fewer than three fail the whole parse.
    commits.push_back({std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(rec)});
  }
  return commits;
}

}  // namespace history
}  // namespace git
