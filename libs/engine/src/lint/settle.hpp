// Writes the lint state file once at the end of an operation that may move
// or drop dismissed issues (renames and deletions), whatever way it ends.
#pragma once

#include "engine/vault/session.hpp"

namespace engine::lint {

class SettleState {
 public:
  explicit SettleState(vault::session::Session& s) : s_(s) {}
  SettleState(const SettleState&) = delete;
  SettleState& operator=(const SettleState&) = delete;
  ~SettleState() { s_.lint_settle_state(); }

 private:
  vault::session::Session& s_;
};

}  // namespace engine::lint
