// How grammar files are fetched and checked. `Transport` is the seam the
// grammar commands download through, so tests can put a fake in its place;
// `Curl` runs the `curl` program from an argument vector under fixed
// options (https only, no redirects, size and time bounds). A `get` holds at
// most `max_bytes` + 1 bytes and has reaped its child when it returns.
// `download_grammar` runs the checks in a fixed order and stops at the first
// failure; nothing here writes a file.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/error.hpp"

namespace syntax::fetch {

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void debug_name(std::ostream& out) const = 0;
  // The body; more than `max_bytes` is `TooLarge`, an unreachable host
  // `Offline`, anything else `DownloadFailed`.
  virtual std::expected<std::string, error::Error> get(std::string_view url, std::size_t max_bytes) = 0;
};

class Curl final : public Transport {
 public:
  void debug_name(std::ostream& out) const override { out << "Curl"; }
  std::expected<std::string, error::Error> get(std::string_view url, std::size_t max_bytes) override;
};

// The arguments after the program name, `--` and the link last so that no
// link is ever read as an option, and `--globoff` so that brackets and
// braces in it are not ranges.
std::vector<std::string> curl_args(std::string_view url, std::size_t max_bytes);

struct GrammarRequest {
  std::string_view url;
  std::string_view sample;
  std::optional<std::string_view> registry_host;
  std::optional<std::string_view> sha256;
};

struct DownloadedGrammar {
  std::string text;
  std::string name;
};

std::expected<DownloadedGrammar, error::Error> download_grammar(Transport& transport, const GrammarRequest& request);

}  // namespace syntax::fetch
