// The vault's answers to knowledge ranking: a note's resolved links and tags
// from the note index, and its file's modification time read fresh from the
// file system. Borrows the session for one command; never fails.
#pragma once

#include "engine/vault/session.hpp"
#include "knowledge/graph.hpp"

namespace engine::knowledge::signals {

class VaultSignals final : public ::knowledge::graph::Signals {
 public:
  explicit VaultSignals(const vault::session::Session& session) : session_(session) {}
  std::vector<std::string> links(std::string_view path) const override;
  std::vector<std::string> tags(std::string_view path) const override;
  std::optional<std::uint64_t> modified(std::string_view path) const override;

 private:
  const vault::session::Session& session_;
};

}  // namespace engine::knowledge::signals
