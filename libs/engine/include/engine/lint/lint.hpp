// The session's linter state: the issues dismissed per note. Only the state
// the session reads or sets lives here; it cannot fail.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace engine::lint {

struct Lint {
  // Dismissed issue keys per note path; no entry holds an empty list.
  std::map<std::string, std::vector<std::string>, std::less<>> dismissed;
};

}  // namespace engine::lint
