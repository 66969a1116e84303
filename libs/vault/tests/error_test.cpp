/*
 * Pins the exact wording of vault errors and the system code they carry, so a changed message
 * fails here.
 */
#include "vault/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(VaultError, MessagesOfEveryKind) {
  using vault::Error;
  // Vault-relative paths appear quoted and escaped, full paths bare with invalid UTF-8 replaced.
  // The sizes are 64 MiB and one byte more.
  const std::pair<Error, std::string> cases[] = {
      {Error::outside("a/\"b\"\t"), "\"a/\\\"b\\\"\\t\" is outside the vault"},
      {Error::reserved(".obsidian/x"), "\".obsidian/x\" is a reserved path"},
      {Error::locked(4242), "the vault is locked by process 4242"},
      {vault::io("stat", "/v/a.md", ENOENT), "cannot stat /v/a.md: No such file or directory (os error 2)"},
      {vault::io("read", "/v/\xFF", EISDIR), "cannot read /v/\xEF\xBF\xBD: Is a directory (os error 21)"},
      {Error::too_large("/v/big.md", 67108865, 67108864), "/v/big.md is 67108865 bytes, over the 67108864 byte read limit"},
      {Error::read_only(), "the vault is open read-only"},
      {Error::watch("inotify limit"), "the file watcher failed: inotify limit"},
      {Error::trash_full(), "no free name left in the trash"},
      {Error::exists("b.md"), "\"b.md\" already exists"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
  EXPECT_EQ(vault::io("stat", "/x", ENOENT).os_code(), ENOENT);
  // An error that did not come from a system call has the code 0.
  EXPECT_EQ(Error::read_only().os_code(), 0);
}

}  // namespace
