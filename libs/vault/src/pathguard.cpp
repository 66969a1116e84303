/*
 * Checks a vault-relative text and brings it to the form `a/b/c`, working on the text alone, so
 * symbolic links play no part here.
 */
#include "vault/pathguard.hpp"

namespace vault::pathguard {

namespace {

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::expected<std::string, Error> normalise(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::unexpected(Error::outside(path));
  if (path[0] == '/' || path[0] == '\\') return std::unexpected(Error::outside(path));
  if (path.size() >= 2 && path[1] == ':' && is_ascii_letter(path[0])) return std::unexpected(Error::outside(path));

  std::string out;
  out.reserve(path.size());
  std::size_t start = 0;
  // With `<=` a trailing slash gives one last empty part, which is dropped like `.` parts:
  // `a\b//./c/` becomes `a/b/c`.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") return std::unexpected(Error::outside(path));
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out.append(part);
    }
    start = end + 1;
  }
  if (out.empty()) return std::unexpected(Error::outside(path));
  return out;
}

// Compares the whole first component, so `ab/c` does not start in `a`. A path that `normalise`
// refuses starts in nothing.
bool starts_in(std::string_view path, std::string_view name) {
  auto normal = normalise(path);
  if (!normal) return false;
  std::string_view first = *normal;
  first = first.substr(0, first.find('/'));
  return first == name;
}

}  // namespace vault::pathguard
