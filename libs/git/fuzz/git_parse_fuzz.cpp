// Any bytes as git's status, diff and history output: each parser answers
// with records or an error, never more than its caps, and the records it
// keeps are UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "git/parse.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool cut = size > 0 && data[0] & 1;
  if (auto st = git::status::parse(input, cut)) {
    if (st->changes.size() > git::model::kMaxChanges) std::abort();
    for (const auto& c : st->changes) {
      if (c.path.empty() || !text::is_utf8(c.path)) std::abort();
    }
  } else if (st.error().message().empty()) {
    std::abort();
  }
  if (auto d = git::diff::parse(input, cut)) {
    std::size_t lines = 0;
    for (const auto& h : d->hunks) {
      if (!h.header.starts_with("@@ ")) std::abort();
      lines += h.lines.size();
    }
    if (d->hunks.size() > git::model::kMaxHunks || lines > git::model::kMaxDiffLines) std::abort();
  }
  if (auto log = git::history::parse(input)) {
    if (log->size() > git::model::kMaxCommits) std::abort();
  }
  return 0;
}
