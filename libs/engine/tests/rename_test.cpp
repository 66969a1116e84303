/*
 * Exercises renames at two levels: the functions that work out one link's new target and text,
 * then `rename_note` on temporary vaults. The vault tests write files, open a session, rename, and
 * compare the disk, the index and the open buffers with what is expected; refusals must leave the
 * notes where they were. Several share the vault of `write_linked_vault`, so a change to its text
 * shifts expected strings and link counts in all of them.
 */
#include <gtest/gtest.h>

#include "markdown/document.hpp"
#include "vault_fixture.hpp"

using engine::vault::notes::new_target;
using engine::vault::notes::rewrite_link;
using fixture::TempVault;

TEST(RenameLinks, NewTargets) {
  struct Case {
    const char* old_target;
    const char* from;
    const char* to;
    const char* expected;
  };
  // The new target keeps the shape of the old one: a bare name stays bare, a path becomes the new
  // path, and a leading slash or `.md` stays if it was there. Names are compared without regard to
  // case, so `old` still fits `OLD.md` and is not touched.
  const Case cases[] = {
      {"Old", "folder/Old.md", "other/New.md", "New"},
      {"Old.md", "folder/Old.md", "other/New.md", "New.md"},
      {"folder/Old", "folder/Old.md", "other/New.md", "other/New"},
      {"/folder/Old", "folder/Old.md", "other/New.md", "/other/New"},
      {"folder/Old.md", "folder/Old.md", "other/New.md", "other/New.md"},
      {"old", "a/Old.md", "b/OLD.md", "old"},  // same name in another folder: left as written
      {"  ", "a/Old.md", "b/New.md", ""},
      {"pic.png", "pic.png", "img/photo.png", "photo.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(new_target(c.old_target, c.from, c.to), c.expected) << c.old_target;
}

TEST(RenameLinks, EachLinkKeepsItsForm) {
  struct Case {
    const char* text;
    const char* to;
    const char* expected;
  };
  // Heading, shown text, size, title and inner spaces survive. In Markdown links spaces and
  // parentheses are escaped, so `New (1).md` becomes `New%20%281%29.md`; a bare parenthesis could
  // end the link early.
  const Case cases[] = {
      {"[[Old#Part 2|see here]]", "New.md", "[[New#Part 2|see here]]"},
      {"![[Old|300]]", "New.md", "![[New|300]]"},
      {"[[ Old ]]", "New.md", "[[ New ]]"},
      {"[label](folder/Old.md#part)", "my notes/New (1).md", "[label](my%20notes/New%20%281%29.md#part)"},
      {"[x](Old.md \"T\")", "a b.md", "[x](a%20b.md \"T\")"},
      {"[x](Old.md 'T')", "New.md", "[x](New.md 'T')"},
      {"[x](<my Old.md> \"T\")", "New.md", "[x](<New.md> \"T\")"},
      {"[x](<my Old.md#h>)", "N.md", "[x](<N.md#h>)"},
      // Links to the linking note itself stay as they are.
      {"[x]()", "N.md", "[x]()"},
      {"[x](#Old)", "N.md", "[x](#Old)"},
  };
  for (const auto& c : cases) {
    auto doc = markdown::parse(c.text);
    const markdown::Item* link = nullptr;
    // The parse may give nested or partial items too; the link wanted is the one that spans the
    // whole text. The pointer leads into `doc`, which has to outlive it.
    for (const auto& item : doc.items) {
      if (item.start == 0 && item.end == std::string_view(c.text).size()) link = &item;
    }
    ASSERT_NE(link, nullptr) << c.text;
    // The old path is the same for all rows, even where the text says `my Old.md`: the function
    // rewrites the link it is given, and does not check that it led to the old path. Links to the
    // note itself are the exception.
    auto r = rewrite_link(c.text, *link, "folder/Old.md", c.to, "n.md");
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.expected);
  }
}

namespace {

// Both pictures compared below have to be taken with the same queries.
const std::vector<std::string> kQueries = {"old", "new", "body", "link"};

// Seven links lead to `folder/Old.md`: one from itself, four from `a.md` and two from `b.md`.
// `c.md` has none, so it must never be rewritten.
void write_linked_vault(const TempVault& v) {
  v.write("folder/Old.md", "# Old\nbody [[Old]] self\n");
  v.write("a.md", "see [[Old]] and [[Old.md]] and [[folder/Old]] and [[/folder/Old]]\n");
  v.write("b.md", "embed ![[Old#Old|200]] and [md](folder/Old.md#old \"title\")\n");
  v.write("c.md", "no link here\n");
}

}  // namespace

TEST(RenameNote, RewritesEveryLinkingNoteAndMatchesAFreshOpen) {
  TempVault v;
  write_linked_vault(v);
  std::string renamed_picture;
  {
    auto s = v.open();
    auto r = s.rename_note("folder/Old.md", "other/New.md", true);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The moved note is listed under its new path, because its link to itself was rewritten too.
    EXPECT_EQ(r->rewritten, (std::vector<std::string>{"a.md", "b.md", "other/New.md"}));
    EXPECT_EQ(v.read("a.md"), "see [[New]] and [[New.md]] and [[other/New]] and [[/other/New]]\n");
    EXPECT_EQ(v.read("b.md"), "embed ![[New#Old|200]] and [md](other/New.md#old \"title\")\n");
    EXPECT_EQ(v.read("other/New.md"), "# Old\nbody [[New]] self\n");
    EXPECT_FALSE(v.exists("folder/Old.md"));
    // 1 + 4 + 2, the same links as before the rename.
    EXPECT_EQ(s.index.backlinks("other/New.md").size(), 7u);
    EXPECT_TRUE(s.index.unresolved().empty());
    // Kept as a string, since the session ends with this block, before the vault is opened again.
    renamed_picture = fixture::picture(s, kQueries);
  }
  auto fresh = v.open();
  EXPECT_EQ(fixture::picture(fresh, kQueries), renamed_picture);
}

TEST(RenameNote, AnEmbedInsideAMarkdownLinkIsRewrittenWithIt) {
  TempVault v;
  v.write("folder/Old.md", "x");
  v.write("n.md", "[![[Old]]](folder/Old.md) and [x](folder/Old.md)\n");
  auto s = v.open();
  // The embed, the Markdown link around it, and the second Markdown link.
  ASSERT_EQ(s.index.backlinks("folder/Old.md").size(), 3u);
  auto r = s.rename_note("folder/Old.md", "other/Newer.md", true);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  // The new name is longer than the old, so the inner rewrite shifts the outer link's destination
  // and everything after it; both edits have to land in one text.
  EXPECT_EQ(v.read("n.md"), "[![[Newer]]](other/Newer.md) and [x](other/Newer.md)\n");
}

TEST(RenameNote, ChecksComeFirst) {
  TempVault v;
  write_linked_vault(v);
  v.write("pic.png", "p");
  v.write("taken.md", "t");
  auto s = v.open();
  struct Case {
    const char* from;
    const char* to;
    const char* code;
    const char* message;
  };
  // `a` has no extension, which counts as a change of kind. A missing note and a missing plain
  // file get different messages.
  const Case cases[] = {
      {"a.md", "a", "invalid_path",
       "invalid note path ``a.md` cannot be renamed to `a`: the extension kind must stay the same`"},
      {"pic.png", "pic.md", "invalid_path",
       "invalid note path ``pic.png` cannot be renamed to `pic.md`: the extension kind must stay the same`"},
      {"nope.md", "x.md", "not_found", "`nope.md` is not a note of this vault"},
      {"nope.png", "x.png", "not_found", "`nope.png` does not exist"},
      {"a.md", "taken.md", "exists", "taken.md already exists"},
  };
  for (const auto& c : cases) {
    auto r = s.rename_note(c.from, c.to, true);
    ASSERT_FALSE(r.has_value()) << c.from;
    EXPECT_EQ(r.error().code(), c.code);
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The spaces are trimmed, so source and target are the same path: a success that rewrites
  // nothing, not an `exists` error.
  EXPECT_TRUE(s.rename_note(" a.md ", "a.md", true).value().rewritten.empty());
}

TEST(RenameNote, RefusesWhileIndexing) {
  TempVault v;
  v.write("a.md", "x");
  // A session made this way has not read its notes yet, so the links to rewrite are not known and
  // the rename has to wait.
  auto s = engine::vault::session::Session::with_vault(*vault::Vault::open(v.root()), {});
  auto r = s.rename_note("a.md", "b.md", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "still indexing the vault (0 of 1 notes read); try again when it finishes");
}

TEST(RenameNote, StaleLinkRangeAbortsWithNothingMoved) {
  TempVault v;
  write_linked_vault(v);
  auto s = v.open();
  // Written behind the session's back: the index still holds byte ranges from the old text.
  v.write("a.md", "changed on disk, links gone\n");
  auto r = s.rename_note("folder/Old.md", "New.md", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "rename_incomplete");
  // Only the start is compared, as the byte positions follow.
  EXPECT_TRUE(r.error().message().starts_with("rename aborted, [\"a.md: no link at bytes ")) << r.error().message();
  EXPECT_TRUE(v.exists("folder/Old.md"));
  // The links in `b.md` were still good, yet it was not rewritten: one stale note stops the whole
  // rename.
  EXPECT_EQ(v.read("b.md"), "embed ![[Old#Old|200]] and [md](folder/Old.md#old \"title\")\n");
}

TEST(RenameNote, BuffersMoveResetOrConflict) {
  TempVault v;
  write_linked_vault(v);
  auto s = v.open();
  // Four buffers, four situations: the moved note with unsaved text, a clean linking note, a dirty
  // linking note, and a dirty note without links.
  ASSERT_TRUE(s.open_buffer("folder/Old.md").value()->apply(0, 0, "unsaved ").has_value());
  ASSERT_TRUE(s.open_buffer("a.md").has_value());
  ASSERT_TRUE(s.open_buffer("b.md").value()->apply(0, 0, "dirty ").has_value());
  ASSERT_TRUE(s.open_buffer("c.md").value()->apply(0, 0, "x").has_value());
  auto r = s.rename_note("folder/Old.md", "New.md", true);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const auto* moved = s.buffer("New.md");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->path, "New.md");
  EXPECT_TRUE(moved->text.starts_with("unsaved "));
  // The buffer moved with its undo history, not just its text.
  EXPECT_EQ(moved->undo_steps.size(), 1u);
  EXPECT_EQ(s.buffer("folder/Old.md"), nullptr);
  // A clean buffer is reloaded from the rewritten file and stays clean.
  EXPECT_EQ(s.buffer("a.md")->text, v.read("a.md"));
  EXPECT_FALSE(s.buffer("a.md")->is_dirty());
  EXPECT_TRUE(s.buffer("b.md")->text.starts_with("dirty "));
  // Both hold unsaved text while their file was rewritten on disk, the moved note because of its
  // link to itself. `c.md` is dirty too, but its file did not change.
  EXPECT_EQ(s.conflicts, (std::vector<std::string>{"b.md", "New.md"}));
}

TEST(RenameNote, DirtyBufferAtTheTargetRefusesBeforeAnyChange) {
  TempVault v;
  write_linked_vault(v);
  v.write("target.md", "t");
  auto s = v.open();
  ASSERT_TRUE(s.open_buffer("target.md").value()->apply(0, 0, "edit").has_value());
  // With the file gone from disk the target is free, and only the unsaved buffer stands in the
  // way.
  std::filesystem::remove(v.root() / "target.md");
  auto r = s.rename_note("folder/Old.md", "target.md", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "dirty");
  EXPECT_EQ(r.error().message(), "`target.md` has unsaved changes");
  EXPECT_TRUE(v.exists("folder/Old.md"));
  EXPECT_EQ(v.read("a.md"), "see [[Old]] and [[Old.md]] and [[folder/Old]] and [[/folder/Old]]\n");
}

TEST(RenameNote, WithoutLinkUpdatesAndForPlainFiles) {
  TempVault v;
  write_linked_vault(v);
  v.write("pic.png", "p");
  v.write("d.md", "![[pic.png]]");
  auto s = v.open();
  auto r = s.rename_note("folder/Old.md", "New.md", false);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->rewritten.empty());
  // The file has moved, but with `false` the links stay as written.
  EXPECT_EQ(v.read("a.md"), "see [[Old]] and [[Old.md]] and [[folder/Old]] and [[/folder/Old]]\n");
  auto f = s.rename_note("pic.png", "img/photo.png", true);
  ASSERT_TRUE(f.has_value()) << f.error().message();
  // The embed used a bare name, so it gets the new name without `img/`.
  EXPECT_EQ(v.read("d.md"), "![[photo.png]]");
  std::vector<std::string> files;
  for (auto p : s.index.files()) files.emplace_back(p);
  // `files()` lists only what is not a note, so none of the `.md` paths appear.
  EXPECT_EQ(files, std::vector<std::string>{"img/photo.png"});
}

TEST(RenameNote, PlanIsCappedAtAHundredThousandLinks) {
  // One link per line, so the expected text after a rename is the same call with the new name.
  auto hub = [](int links, const char* target) {
    std::string text;
    for (int i = 0; i < links; ++i) text += fmt::format("[[{}]]\n", target);
    return text;
  };
  TempVault v;
  v.write("a.md", "x");
  // Exactly at the limit, which is still allowed; the second part goes one over.
  v.write("hub.md", hub(100000, "a"));
  auto s = v.open();
  auto ok = s.rename_note("a.md", "b.md", true);
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(v.read("hub.md"), hub(100000, "b"));

  v.write("hub.md", hub(100001, "b"));
  // The session has to read the changed file first; otherwise it would plan with the old 100000
  // links.
  ASSERT_TRUE(s.refresh_paths({"hub.md"}).has_value());
  auto r = s.rename_note("b.md", "c.md", true);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "rename aborted, [\"too many inbound links\"] could not be rewritten");
  // The limit is hit before the file moves, so the vault keeps its old state.
  EXPECT_TRUE(v.exists("b.md"));
  EXPECT_FALSE(v.exists("c.md"));
}
