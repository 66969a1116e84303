/*
 * Plain string checks that match path components against fixed names, ignoring ASCII case, and
 * accept three forms of revision: HEAD, HEAD~n and plain hex of 4 to 64 digits.
 */
#include "git/guard.hpp"

#include "text/ascii.hpp"

namespace git::guard {

bool reserved(std::string_view component) {
  return text::ascii_iequals(component, ".obsidian") || text::ascii_iequals(component, ".vellumtide");
}

bool hidden(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (text::ascii_iequals(path.substr(start, end - start), ".vellumtide")) return true;
    // For "a/b" `start` takes the values 0, 2 and 4; 4 is past the size of 3 and ends the loop, so
    // an empty last component is still looked at.
    start = end + 1;
  }
  return false;
}

namespace {
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
}  // namespace

std::expected<void, Error> revision(std::string_view rev) {
  if (rev.size() > 64) return std::unexpected(Error::invalid_revision("revision exceeds 64 bytes"));
  if (rev == "HEAD") return {};
  if (rev.size() < 4) return std::unexpected(Error::invalid_revision(std::string(rev)));
  bool all_hex = true;
  for (char c : rev) all_hex = all_hex && is_hex(c);
  if (all_hex) return {};
  if (rev.size() > 5 && rev.starts_with("HEAD~")) {
    std::uint64_t value = 0;
    bool digits = true;
    for (char c : rev.substr(5)) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      // Testing after each digit keeps the 64-bit sum from wrapping: HEAD~4294967295 passes,
      // HEAD~4294967296 does not.
      if (value > 4294967295ULL) {
        digits = false;
        break;
      }
    }
    if (digits) return {};
  }
  return std::unexpected(Error::invalid_revision(std::string(rev)));
}

}  // namespace git::guard
