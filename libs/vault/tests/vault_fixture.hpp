// A writable vault in a scratch folder, with helpers for building its tree.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "scratch.hpp"
#include "vault/vault.hpp"

// Gives each test a new vault, open for writing and thus locked by this process until TearDown.
class VaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask = ::umask(022);
    root = dir / "vault";
    auto opened = vault::Vault::open(root);
    ASSERT_TRUE(opened) << opened.error().message();
    v.emplace(std::move(*opened));
  }
  void TearDown() override {
    // Closing the vault first gives its lock back while the scratch folder still exists.
    v.reset();
    ::umask(old_umask);
  }

  void file(const std::string& rel, const std::string& bytes = "x") { scratch::write(root / rel, bytes); }
  void link(const std::filesystem::path& target, const std::string& rel) {
    std::filesystem::create_directories((root / rel).parent_path());
    // The target is stored as given, so a relative one counts from the link's own folder.
    std::filesystem::create_symlink(target, root / rel);
  }

  scratch::Dir dir;
  std::filesystem::path root;
  std::optional<vault::Vault> v;
  mode_t old_umask = 0;
};
