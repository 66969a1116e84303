/*
 * Scans a fence's opening line byte by byte, both to read the label it carries and to find the
 * offset where a missing one can be inserted.
 */
#include "batch/labels.hpp"

#include "text/unicode.hpp"

namespace engine::batch::labels {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::string_view> fence_label(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char first = line[0];
  if (first != '`' && first != '~') return std::nullopt;
  std::size_t run = 0;
  while (run < line.size() && line[run] == first) ++run;
  if (run < 3) return std::nullopt;
  // For "```  js title" the run is 3, the rest trims to "js title" and the result is "js".
  std::string_view rest = text::trim(line.substr(run));
  if (rest.empty()) return std::nullopt;
  std::size_t end = 0;
  while (end < rest.size() && !is_space(rest[end])) ++end;
  return rest.substr(0, end);
}

std::size_t label_point(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  while (i < line.size() && (line[i] == '`' || line[i] == '~')) ++i;
  return i;
}

}  // namespace engine::batch::labels
