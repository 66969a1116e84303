/*
 * Takes vault paths apart as plain text, without touching the file system, and decides which are
 * acceptable. The helpers return views into the caller's string, which must outlive them.
 * `validate` instead returns its own trimmed copy, or the first error it meets.
 */
#include "index/reading/path.hpp"

#include "text/unicode.hpp"

namespace vt::index::reading::path {

namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Looks at the first segment only: "C:" and "c:x/y" count, "a/b:c" does not.
bool is_drive_prefix(std::string_view path) {
  std::string_view first = path.substr(0, path.find('/'));
  return first.size() >= 2 && first[1] == ':' && ascii_letter(first[0]);
}

// The name before the ending may be empty, so ".md" counts and its `base` is "".
bool has_md(std::string_view path) {
  if (path.size() < 3) return false;
  std::string_view e = path.substr(path.size() - 3);
  return e[0] == '.' && (e[1] == 'm' || e[1] == 'M') && (e[2] == 'd' || e[2] == 'D');
}

std::optional<std::string_view> strip_md(std::string_view path) {
  if (!has_md(path)) return std::nullopt;
  return path.substr(0, path.size() - 3);
}

std::string_view base(std::string_view path) { return has_md(path) ? path.substr(0, path.size() - 3) : path; }

std::string_view stem(std::string_view path) {
  std::string_view b = base(path);
  std::size_t slash = b.rfind('/');
  return slash == std::string_view::npos ? b : b.substr(slash + 1);
}

// "a/b/c" gives "a/b/c", "b/c" and "c", longest first.
std::vector<std::string_view> suffixes(std::string_view path) {
  std::vector<std::string_view> out;
  out.push_back(path);
  for (std::size_t i = 0; i < path.size(); ++i)
    if (path[i] == '/') out.push_back(path.substr(i + 1));
  return out;
}

// The order of the checks decides which error is reported, and some checks rely on earlier ones:
// `back` and `front` need the path to be non-empty.
std::expected<std::string, error::Error> validate(std::string_view raw, bool is_file) {
  std::string_view p = text::trim(raw);
  if (p.size() > MAX_PATH_BYTES) return std::unexpected(error::Error::too_long(std::string(p), MAX_PATH_BYTES));
  if (p.empty()) return std::unexpected(error::Error::invalid({}));
  if (p.find('\0') != std::string_view::npos || p.find('\\') != std::string_view::npos || p.back() == '/')
    return std::unexpected(error::Error::invalid(std::string(p)));
  if (p.front() == '/' || is_drive_prefix(p)) return std::unexpected(error::Error::escapes(std::string(p)));
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view seg = p.substr(start, end - start);
    if (seg.empty() || seg == ".") return std::unexpected(error::Error::invalid(std::string(p)));
    if (seg == "..") return std::unexpected(error::Error::escapes(std::string(p)));
    // Comes after the tests for empty, "." and "..": reading the front needs a byte, and the dot
    // names would otherwise be reported as hidden.
    if (seg.front() == '.') return std::unexpected(error::Error::hidden(std::string(p)));
    start = end + 1;
  }
  // Notes must end in ".md" in any case, and files must not.
  if (!is_file && !has_md(p)) return std::unexpected(error::Error::not_note(std::string(p)));
  if (is_file && has_md(p)) return std::unexpected(error::Error::not_attachment(std::string(p)));
  return std::string(p);
}

}  // namespace vt::index::reading::path
