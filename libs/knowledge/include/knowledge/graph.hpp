// What knowledge ranking asks about a note's place in the vault: the notes
// it links to, its tags and when its file was modified. Implemented by the
// engine over an open vault; none of the operations fails (an unknown note
// gives an empty list or no time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace knowledge::graph {

class Signals {
 public:
  virtual ~Signals() = default;
  // Vault-relative paths of the notes this note links to, in link order.
  virtual std::vector<std::string> links(std::string_view path) const = 0;
  // The note's tags as the note index records them.
  virtual std::vector<std::string> tags(std::string_view path) const = 0;
  // Modification time in whole seconds since the Unix epoch.
  virtual std::optional<std::uint64_t> modified(std::string_view path) const = 0;
};

}  // namespace knowledge::graph
