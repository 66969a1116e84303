// Size-limited reading of one whole file. A read never blocks on a pipe or a
// device and never holds more than the limit plus one byte.
//
// `read_file`, `read_file_at` and `open_file` keep no state: several threads may call them at once.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "atomic/fs.hpp"
#include "vault/error.hpp"

namespace vault {

inline constexpr std::uint64_t kReadLimit = 67108864;  // 64 MiB

// The bytes of the regular file at `path`, which is taken as it is (no vault
// checks; a symbolic link at its end is refused). One non-blocking open, one
// fstat and, for a file that does not change meanwhile, one read. Failures:
// `Io` "stat" when nothing can be found at the path, `Io` "read" for a file
// that is not regular or cannot be read, `TooLarge` over 67108864 bytes (the
// size seen, or 67108865 when the file grew while it was read).
std::expected<std::string, Error> read_file(const std::filesystem::path& path);
// A regular file open for reading, with the size it had then.
struct OpenFile {
  quarn_atomic::File file;
  std::uint64_t size = 0;
  std::filesystem::path path;  // as errors name it
};
// The opening and checks of `read_file`, with its failures (`TooLarge` for
// the size seen), and nothing read yet.
std::expected<OpenFile, Error> open_file(const std::filesystem::path& path);
// The same for the entry `name` of the folder open as `dir` (or a relative
// path below it), no link followed at its end. `shown` is the path errors name.
std::expected<std::string, Error> read_file_at(int dir, const std::string& name, const std::filesystem::path& shown);

}  // namespace vault
