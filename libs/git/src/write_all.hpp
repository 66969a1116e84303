// Every byte of a text written to a descriptor, with the descriptor's
// failure as a git error.
#pragma once

#include <expected>
#include <string_view>

#include "atomic/fs.hpp"
#include "git/error.hpp"

namespace git {

// Interrupted and short writes are retried; a failure keeps its errno, a
// write that accepts no byte is "failed to write whole buffer".
inline std::expected<void, Error> write_all(int fd, std::string_view bytes) {
  auto written = quarn_atomic::write_all(fd, bytes);
  if (!written) {
    const auto& e = written.error();
    return std::unexpected(e.code != 0 ? Error::io(e.code) : Error::io_text(e.text));
  }
  return {};
}

}  // namespace git
