/*
 * Checks how a vault turns a relative path into a real one. resolve serves reading and refuses
 * what leaves the vault, while resolve_mutating also refuses the reserved folders and the root.
 * Symbolic links are followed before either decision, so the tests build links that point inside,
 * outside, nowhere and at each other.
 */
#include <gtest/gtest.h>

#include "vault_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using vault::ErrorKind;

using Resolve = VaultTest;

TEST_F(Resolve, JoinsNewPathsAndCanonicalisesExistingOnes) {
  file("notes/a.md");
  link("notes", "alias");
  EXPECT_EQ(*v->resolve("notes\\a.md"), root / "notes/a.md");
  EXPECT_EQ(*v->resolve("alias/a.md"), root / "notes/a.md");
  // The file doesn't exist yet, so the path is just joined and the link stays in it, unlike the
  // existing file above.
  EXPECT_EQ(*v->resolve("alias/new/b.md"), root / "alias/new/b.md");
  EXPECT_EQ(*v->resolve("missing/x.md"), root / "missing/x.md");
  EXPECT_EQ(v->root(), fs::canonical(root));
}

TEST_F(Resolve, LinksThatLeadOutOfTheVaultOrNowhereAreOutside) {
  fs::create_directories(dir / "elsewhere");
  // This name begins with the root's own name, "vault", so a plain string prefix test would
  // wrongly take it for inside.
  fs::create_directories(dir / "vault2");
  scratch::write(dir / "vault2/n.md", "x");
  link(dir / "elsewhere", "out");
  link(dir / "vault2", "sibling");
  link("../vault2/n.md", "file-out.md");
  link("nowhere", "dangling.md");
  link("loop2", "loop1");
  link("loop1", "loop2");
  for (const char* p : {"out", "out/new.md", "sibling/n.md", "file-out.md", "dangling.md", "loop1/x"}) {
    auto r = v->resolve(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, ErrorKind::Outside) << p;
    EXPECT_EQ(r.error().path, p);
  }
}

TEST_F(Resolve, ReservedFoldersAreReadableButNotChangeable) {
  file(".obsidian/types.json", "{}");
  file("notes/.obsidian/x.md");
  EXPECT_TRUE(v->resolve(".obsidian/types.json"));
  const std::pair<const char*, const char*> cases[] = {
      {".obsidian/types.json", "\".obsidian/types.json\" is a reserved path"},
      {".vellumtide/lock", "\".vellumtide/lock\" is a reserved path"},
      {"./.vellumtide", "\"./.vellumtide\" is a reserved path"},
      {".vellumtide\\x", "\".vellumtide\\\\x\" is a reserved path"},
  };
  for (const auto& [p, message] : cases) {
    auto r = v->resolve_mutating(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, ErrorKind::Reserved) << p;
    EXPECT_EQ(r.error().message(), message);
  }
  // Reserved names match by exact case and just at the top of the vault.
  EXPECT_TRUE(v->resolve_mutating(".Obsidian/types.json"));
  EXPECT_TRUE(v->resolve_mutating("notes/.obsidian/x.md"));
  // Leaving the vault is reported before the reserved name is considered.
  EXPECT_EQ(v->resolve_mutating(".vellumtide/../a.md").error().kind, ErrorKind::Outside);
}

TEST_F(Resolve, LinksIntoTheReservedFoldersOrToTheRootAreReservedForChanges) {
  fs::create_directories(root / ".obsidian");
  link(".vellumtide", "state");
  link(".obsidian", "other");
  link(".", "self");
  // Seen from notes, ".." is the vault's root, so this link leads to the root just as "self" does.
  link("..", "notes/up");
  for (const char* p : {"state", "state/lock", "state/new.md", "other/new/deep.md", "self", "notes/up",
                        "self/.vellumtide/x"}) {
    auto r = v->resolve_mutating(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error().kind, ErrorKind::Reserved) << p;
    EXPECT_EQ(r.error().path, p);
  }
  EXPECT_TRUE(v->resolve("state/lock"));
  // Passing through a link to the root is allowed as long as the path ends up somewhere
  // unreserved.
  auto through_self = v->resolve_mutating("self/a.md");
  ASSERT_TRUE(through_self);
  EXPECT_EQ(*through_self, root / "self/a.md");
}

}  // namespace
