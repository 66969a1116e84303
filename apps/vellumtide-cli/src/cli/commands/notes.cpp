#include "cli/commands/notes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "atomic/fs.hpp"
#include "atomic/write.hpp"
#include "text/quote.hpp"
#include "text/utf8.hpp"

namespace cli::commands::notes {

using error::Error;

std::expected<std::string, Error> read_stdin() {
  std::string data;
  constexpr std::size_t limit = kStdinCap + 1;
  std::size_t chunk = 1 << 16;
  while (data.size() < limit) {
    std::size_t want = std::min(chunk, limit - data.size());
    std::size_t old = data.size();
    data.resize(old + want);
    ssize_t n = ::read(STDIN_FILENO, data.data() + old, want);
    if (n < 0) {
      data.resize(old);
      if (errno == EINTR) continue;
      return std::unexpected(Error::stdin_failed(text::os_error_text(errno)));
    }
    data.resize(old + std::size_t(n));
    if (n == 0) break;
    if (chunk < (std::size_t(1) << 24)) chunk *= 2;
  }
  if (data.size() > kStdinCap) return std::unexpected(Error::stdin_too_large(data.size(), kStdinCap));
  if (auto v = text::validate_utf8(data); !v) {
    return std::unexpected(Error::stdin_failed(fmt::format("the content is not valid UTF-8: {}", v.error().message())));
  }
  return data;
}

bool is_host_path(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return true;
  return path.size() >= 2 && ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) &&
         path[1] == ':';
}

std::expected<json::Value, Error> write_host_file(const std::string& path, std::string_view bytes, bool replace) {
  namespace fs = std::filesystem;
  if (!replace) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
      return std::unexpected(Error::usage(fmt::format("`{}` already exists; refusing to overwrite", path)));
    }
  }
  fs::path target(path);
  fs::path parent = target.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      return std::unexpected(Error::usage(fmt::format("cannot create `{}`: {}", parent.string(), text::os_error_text(ec.value()))));
    }
  }
  quarn_atomic::RealFs real;
  if (auto w = quarn_atomic::atomic_write_custom(real, 0, 0, target, bytes); !w) {
    return std::unexpected(Error::usage(fmt::format("cannot write `{}`: {}", path, w.error().message())));
  }
  json::Value out = json::Value::object();
  out["bytes"] = std::uint64_t(bytes.size());
  out["path"] = path;
  return out;
}

}  // namespace cli::commands::notes
