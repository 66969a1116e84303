// The vault index: records, attachments and lookups by path.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "index/index.hpp"

namespace {

using vt::index::error::Kind;
using vt::index::index::Index;

// One note packs many reading rules together, so the expected lists tell as much by what they
// leave out as by what they hold. A link's target, subpath and context are read through the note
// that owns the link, not from the link alone.
TEST(NoteRecord, FieldsFromTheParsedNote) {
  Index ix;
  const char* text =
      "---\naliases: [Foo, foo, Foo, 12, \"2024-01-01\", a: b, \" \"]\nalias: Bar\nAliases: X\ntags: [##deep, \"##\"]\n---\n"
      "# Heading *One*\n"
      "See [[Note#Part|shown]] and [[#Local]] and ![[img.png]].\n"
      "[md](other.md#^b1) [ext](https://example.com) [lone](x.md#)\n"
      "#tag #CamelTag\n"
      "para ^blk1\n";
  ASSERT_TRUE(ix.update_note("Projects/Plan.MD", text).has_value());
  // The lookup goes by a key that folds case and leaves off the note ending, so "projects/plan"
  // finds "Projects/Plan.MD", while the record keeps the path as it was given.
  const auto* n = ix.note("projects/plan");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->path, "Projects/Plan.MD");
  EXPECT_EQ(n->title, "Plan");
  // The second Foo drops as an exact repeat, but foo stays because case counts here. The unquoted
  // 12, the pair a: b and the blank string are not taken, the quoted date is, and Bar follows from
  // the alias key. X is absent because "Aliases" with a capital is not read.
  EXPECT_EQ(n->aliases, (std::vector<std::string>{"Foo", "foo", "2024-01-01", "Bar"}));
  // Leading # signs are stripped, so "##deep" gives deep and "##" leaves nothing to keep.
  // Frontmatter tags come before those of the body.
  EXPECT_EQ(n->tags, (std::vector<std::string>{"deep", "tag", "CamelTag"}));
  ASSERT_EQ(n->headings.size(), 1u);
  EXPECT_EQ(n->headings[0].text, "Heading One");
  EXPECT_EQ(n->headings[0].level, 1);
  EXPECT_EQ(n->block_ids, (std::vector<std::string>{"blk1"}));
  ASSERT_EQ(n->links.size(), 5u);
  using vt::index::model::LinkKind;
  EXPECT_EQ(n->target(n->links[0]), "Note");
  EXPECT_EQ(n->subpath(n->links[0]), "Part");
  EXPECT_EQ(n->links[0].kind, LinkKind::Wiki);
  EXPECT_EQ(n->context(n->links[0]), "See [[Note#Part|shown]] and [[#Local]] and ![[img.png]].");
  // An empty target stands for the note that holds the link, as in [[#Local]].
  EXPECT_EQ(n->target(n->links[1]), "");
  EXPECT_EQ(n->subpath(n->links[1]), "Local");
  EXPECT_EQ(n->context(n->links[1]), n->context(n->links[0]));
  EXPECT_EQ(n->links[2].kind, LinkKind::Embed);
  // No "#" at all gives nullopt, while "x.md#" at the end of the list gives an empty subpath.
  // Callers can tell the two apart.
  EXPECT_EQ(n->subpath(n->links[2]), std::nullopt);
  EXPECT_EQ(n->target(n->links[3]), "other.md");
  EXPECT_EQ(n->subpath(n->links[3]), "^b1");
  EXPECT_EQ(n->links[3].kind, LinkKind::Markdown);
  EXPECT_EQ(n->target(n->links[4]), "x.md");
  EXPECT_EQ(n->subpath(n->links[4]), "");
}

// A link's target and subpath read back as parsed, whether the text holds
// them as written or not (percent-coded), also mixed in one note.
TEST(NoteRecord, LinkTargetsReadBackAsParsedWhereverTheyAreKept) {
  struct Link {
    std::string target;
    std::optional<std::string> subpath;
  };
  // In a link address %20 is a space and %61 is the letter a, so a decoded target need not occur
  // in the note's text. In the third case both links must read back "a.md", though only the second
  // is written that way.
  const std::vector<std::pair<std::string, std::vector<Link>>> cases = {
      {"[a](my%20note.md#Some%20Part)", {{"my note.md", "Some Part"}}},
      {"[b](<spaced name.md#x y>)", {{"spaced name.md", "x y"}}},
      {"[d](%61.md) [e](a.md)", {{"a.md", std::nullopt}, {"a.md", std::nullopt}}},
      {"[a](x%20y.md) [[Plain#P]] [b](z%20w.md#Q) ![[pic.png]] [[#Own]]",
       {{"x y.md", std::nullopt}, {"Plain", "P"}, {"z w.md", "Q"}, {"pic.png", std::nullopt}, {"", "Own"}}},
  };
  for (const auto& [text, links] : cases) {
    Index ix;
    ASSERT_TRUE(ix.update_note("n.md", text).has_value());
    const auto* n = ix.note("n.md");
    // Both lists are indexed by the same i below, so a differing length has to stop the test here.
    ASSERT_EQ(n->links.size(), links.size()) << text;
    for (std::size_t i = 0; i < links.size(); ++i) {
      EXPECT_EQ(n->target(n->links[i]), links[i].target) << text << " link " << i;
      EXPECT_EQ(n->subpath(n->links[i]), links[i].subpath) << text << " link " << i;
    }
  }
}

TEST(NoteRecord, ContextIsCutAtTwoHundredFortyCharacters) {
  Index ix;
  // 230 letters plus the ten characters of " [[T]] bbb" make exactly 240, the longest line that is
  // kept whole.
  std::string line240 = std::string(230, 'a') + " [[T]] bbb";  // 240 characters
  ASSERT_EQ(line240.size(), 240u);
  std::string line300 = "[[T]] " + std::string(294, 'c');
  // The two spaces on each side of the first line are trimmed before the length is measured.
  // Counted in, they would make 244 and the line would be cut.
  ASSERT_TRUE(ix.update_note("n.md", "  " + line240 + "  \n" + line300 + "\n").has_value());
  const auto* n = ix.note("n.md");
  ASSERT_EQ(n->links.size(), 2u);
  EXPECT_EQ(n->context(n->links[0]), line240);
  // The ellipsis comes after the 240 kept characters and is not counted among them.
  EXPECT_EQ(n->context(n->links[1]), line300.substr(0, 240) + "\u2026");
}

TEST(IndexKeys, ExactPathsAndByteSmallestKeyHolder) {
  Index ix;
  ASSERT_TRUE(ix.update_note("note.md", "lower").has_value());
  ASSERT_TRUE(ix.update_note("Note.md", "upper").has_value());
  // Both notes have the key "note". "N" is a smaller byte than "n", so Note.md holds the key
  // although it was added second.
  EXPECT_EQ(ix.by_path("note"), "Note.md");
  EXPECT_EQ(ix.canonical("NOTE"), "Note.md");
  // An exact path, once trimmed, wins over the key, so the note that does not hold the key can
  // still be reached by its own spelling.
  EXPECT_EQ(ix.canonical(" note.md "), "note.md");
  EXPECT_EQ(ix.note("note.md")->path, "note.md");

  // A note and a file sharing a key: the byte-smaller path holds it.
  ASSERT_TRUE(ix.update_note("img/a.png.md", "").has_value());
  // Without its ending the note "img/a.png.md" has the key "img/a.png", the same as the file's.
  // The file's path is a prefix of the note's and so sorts first.
  ASSERT_TRUE(ix.add_file("img/a.png").has_value());
  EXPECT_EQ(ix.by_path("img/a.png"), "img/a.png");
  EXPECT_EQ(ix.note("IMG/A.PNG"), nullptr);  // the key names a file
}

TEST(IndexKeys, RemovingTheKeyHolderPassesTheKeyOn) {
  Index ix;
  // In byte order NOTE.md comes before Note.md, and that before note.md, so each removal below
  // hands the key to the next in that order. a/note.md has a key of its own.
  ASSERT_TRUE(ix.update_note("Note.md", "").has_value());
  ASSERT_TRUE(ix.update_note("note.md", "").has_value());
  ASSERT_TRUE(ix.update_note("NOTE.md", "").has_value());
  ASSERT_TRUE(ix.update_note("a/note.md", "").has_value());
  ASSERT_TRUE(ix.remove_note("NOTE.md").has_value());
  EXPECT_EQ(ix.canonical("NoTe"), "Note.md");
  ASSERT_TRUE(ix.remove_note("Note.md").has_value());
  EXPECT_EQ(ix.canonical("NOTE"), "note.md");
  EXPECT_EQ(ix.note("NOTE")->path, "note.md");
  // With one spelling left, removal by key reaches note.md, whose exact path is not "NOTE".
  ASSERT_TRUE(ix.remove_note("NOTE").has_value());
  // The key is gone even though a/note.md has the same file name: canonical matches whole paths
  // and does not search by their endings.
  EXPECT_EQ(ix.canonical("note"), std::nullopt);
  EXPECT_EQ(ix.canonical("a/NOTE"), "a/note.md");
}

// A key shared by several notes and files is entered by one of them; it
// stays findable, under each spelling length, once that one is removed,
// renamed or replaced.
TEST(IndexKeys, SharedKeysOutliveTheRecordThatEnteredThem) {
  for (const std::string folder : {"f", "a folder name longer than a short text"}) {
    Index ix;
    // The two paths share the endings "x" and "folder/x", so both lookups below must pass from the
    // first note to the second.
    const std::string first = folder + "/x.md", second = "other/" + folder + "/x.md";
    ASSERT_TRUE(ix.update_note(first, "one").has_value());
    ASSERT_TRUE(ix.update_note(second, "two").has_value());
    ASSERT_TRUE(ix.add_file(folder + "/x.png").has_value());
    // This note shares the endings "x.png" and "folder/x.png" with the attachment, since a note's
    // key leaves off ".md".
    ASSERT_TRUE(ix.update_note("late/" + folder + "/x.png.md", "").has_value());

    ASSERT_TRUE(ix.update_note(first, "one again").has_value());  // replaced: its key is stored anew
    ASSERT_TRUE(ix.remove_note(first).has_value());
    EXPECT_EQ(ix.resolve("q.md", "x").path, second);
    EXPECT_EQ(ix.resolve("q.md", folder + "/x").path, second);
    ASSERT_TRUE(ix.rename_note(second, "elsewhere/y.md").has_value());
    // Nothing else ends in "x": the remaining entries there end in "x.png", which is another key.
    EXPECT_EQ(ix.resolve("q.md", "x").path, std::nullopt);
    EXPECT_EQ(ix.resolve("q.md", "y").path, "elsewhere/y.md");

    ASSERT_TRUE(ix.remove_file(folder + "/x.png").has_value());
    EXPECT_EQ(ix.resolve("q.md", folder + "/x.png").path, "late/" + folder + "/x.png.md");
    EXPECT_EQ(ix.resolve("q.md", "X.PNG").path, "late/" + folder + "/x.png.md");

    // The byte-smaller spelling holds a key another spelling entered.
    ASSERT_TRUE(ix.update_note(folder + "/note.md", "").has_value());
    // The key was entered by note.md, yet Note.md now holds it. Removing note.md must leave the
    // key findable under the whole path and under the bare name.
    ASSERT_TRUE(ix.update_note(folder + "/Note.md", "").has_value());
    ASSERT_TRUE(ix.remove_note(folder + "/note.md").has_value());
    EXPECT_EQ(ix.canonical(folder + "/NOTE"), folder + "/Note.md");
    EXPECT_EQ(ix.resolve("q.md", "note").path, folder + "/Note.md");
  }
}

// Lists made one after another on a thread share blocks, and an uncommonly
// long one has its own: each keeps its bytes whichever lists around it let
// go first, and a copy keeps them past the list it was copied from.
TEST(IndexKeys, LinkKeyListsKeepTheirBytesWhateverTheOthersLetGo) {
  using vt::index::index::LinkKeyList;
  std::vector<std::string> texts;
  std::vector<LinkKeyList> lists;
  for (std::size_t i = 0; i < 4000; ++i) {
    // Lengths run from 0 to 60, except that each multiple of 397 gets 20000 bytes. The fill letter
    // changes from one list to the next, so bytes taken from a neighbour would show.
    texts.emplace_back(i % 397 == 0 ? 20000 : i % 61, static_cast<char>('a' + i % 26));
    lists.emplace_back(texts.back());
  }
  // Every other list lets go, among them some of the long ones, for example 0 and 794, while 397
  // and 1191 stay.
  for (std::size_t i = 0; i < lists.size(); i += 2) lists[i].reset();
  const LinkKeyList copy = lists[1];
  lists[1].reset();
  EXPECT_EQ(copy.view(), texts[1]);
  // The loop starts at 3 because lists[1] was reset above and its bytes live on in the copy alone.
  for (std::size_t i = 3; i < lists.size(); i += 2) ASSERT_EQ(lists[i].view(), texts[i]) << i;
  EXPECT_TRUE(lists[0].view().empty());
  EXPECT_TRUE(LinkKeyList("").view().empty());
}

TEST(IndexMaintenance, UpdateIsIdempotent) {
  Index a, b;
  const char* text = "---\naliases: [Nick]\n---\n# H\n[[x]] #t ^id\n";
  ASSERT_TRUE(a.update_note("n.md", text).has_value());
  ASSERT_TRUE(b.update_note("n.md", text).has_value());
  // The second update replaces the record with an equal one, so b must match a, which was updated
  // once, both in the record and in what the alias resolves to.
  ASSERT_TRUE(b.update_note("n.md", text).has_value());
  EXPECT_EQ(*a.note("n.md"), *b.note("n.md"));
  EXPECT_EQ(a.resolve("x.md", "Nick"), b.resolve("x.md", "Nick"));
  // The new text has no frontmatter, so the alias must leave the lookup along with the old record.
  ASSERT_TRUE(b.update_note("n.md", "plain").has_value());
  EXPECT_EQ(b.resolve("x.md", "Nick").path, std::nullopt);
}

TEST(IndexMaintenance, RemoveAndRenameErrors) {
  Index ix;
  ASSERT_TRUE(ix.update_note("Folder/note.md", "[[Other]]").has_value());
  ASSERT_TRUE(ix.add_file("pic.png").has_value());
  // Adding the same file twice succeeds both times and leaves one entry.
  ASSERT_TRUE(ix.add_file("pic.png").has_value());
  EXPECT_EQ(ix.files().size(), 1u);

  // An attachment does not count as an indexed note, even though its path is indexed. The message
  // quotes the trimmed path.
  EXPECT_EQ(ix.remove_note(" pic.png ").error().message(), "path is not indexed: \"pic.png\"");
  EXPECT_EQ(ix.remove_note("never.md").error().kind, Kind::NotIndexed);
  EXPECT_EQ(ix.remove_file("gone.png").error().kind, Kind::NotIndexed);
  // The kind of path is checked before the index is searched: a.md is not indexed either, but the
  // error is NotAttachment.
  EXPECT_EQ(ix.remove_file("a.md").error().kind, Kind::NotAttachment);
  EXPECT_EQ(ix.rename_note("never.md", "new.md").error().kind, Kind::NotIndexed);
  // The new name is checked before the old one is looked up, so NotNote wins although never.md is
  // not indexed.
  EXPECT_EQ(ix.rename_note("never.md", "new.png").error().kind, Kind::NotNote);
  EXPECT_EQ(ix.rename_note("pic.png", "new.md").error().kind, Kind::NotIndexed);
  EXPECT_EQ(ix.update_note("a\\b.md", "").error().kind, Kind::Invalid);
  EXPECT_EQ(ix.add_file(".hidden/x.png").error().kind, Kind::Hidden);
  // None of the failed calls above changed what is indexed.
  EXPECT_EQ(ix.node_ids(), (std::vector<std::string>{"Folder/note.md", "pic.png"}));

  ASSERT_TRUE(ix.remove_note("FOLDER/Note").has_value());
  EXPECT_TRUE(ix.notes().empty());
  ASSERT_TRUE(ix.remove_file("pic.png").has_value());
  EXPECT_EQ(ix.canonical("pic.png"), std::nullopt);
}

TEST(IndexMaintenance, RenameKeepsTheRecordAndReplacesATarget) {
  Index ix;
  ASSERT_TRUE(ix.update_note("a.md", "---\naliases: [Nick]\n---\n# Head\n[[b]] #t\n").has_value());
  ASSERT_TRUE(ix.update_note("b.md", "old b").has_value());
  ASSERT_TRUE(ix.rename_note("A", "sub/b.md").has_value());
  // The second rename lands on a path that is taken: the moved record replaces "old b", and one
  // note remains.
  ASSERT_TRUE(ix.rename_note("sub/b.md", "b.md").has_value());
  EXPECT_EQ(ix.notes(), (std::vector<std::string_view>{"b.md"}));
  const auto* n = ix.note("b.md");
  // The title follows the new path, while aliases, tags, links and headings come along from the
  // old record.
  EXPECT_EQ(n->title, "b");
  EXPECT_EQ(n->aliases, (std::vector<std::string>{"Nick"}));
  EXPECT_EQ(n->tags, (std::vector<std::string>{"t"}));
  ASSERT_EQ(n->links.size(), 1u);
  EXPECT_EQ(ix.resolve("x.md", "Nick").path, "b.md");
  EXPECT_TRUE(ix.resolve("x.md", "b#Head").subpath_ok);
  EXPECT_EQ(ix.canonical("a"), std::nullopt);
  EXPECT_EQ(ix.canonical("sub/b"), std::nullopt);
}

TEST(IndexMaintenance, NoteChangesMoveWithEveryNoteIndexedOrUnindexed) {
  Index ix, other;
  std::set<std::uint64_t> seen{ix.note_changes()};
  // insert reports true only for a value not yet in the set, so each call checks against all
  // values seen so far, from whichever index, and remembers the new one.
  const auto moved = [&](const Index& i) { return seen.insert(i.note_changes()).second; };
  ASSERT_TRUE(ix.update_note("a.md", "# A\n").has_value());
  EXPECT_TRUE(moved(ix));
  ASSERT_TRUE(ix.update_note("a.md", "# A\n").has_value());  // the same text again
  EXPECT_TRUE(moved(ix));
  ASSERT_TRUE(ix.rename_note("a.md", "b.md").has_value());
  EXPECT_TRUE(moved(ix));
  ASSERT_TRUE(ix.remove_note("b.md").has_value());
  EXPECT_TRUE(moved(ix));
  // A removal that fails must leave the value alone, or a reader that compares it would see a
  // change where there was none.
  const std::uint64_t kept = ix.note_changes();
  EXPECT_FALSE(ix.remove_note("b.md").has_value());
  EXPECT_EQ(ix.note_changes(), kept);
  // Another index changed as often, and a staged one, take values of their
  // own.
  ASSERT_TRUE(other.update_note("a.md", "# A\n").has_value());
  EXPECT_TRUE(moved(other));
  const auto* a = other.note("a.md");
  ASSERT_NE(a, nullptr);
  Index staged;
  // Staging alone moves the value; enter_staged is not called here.
  staged.stage(Index::prepare(*a));
  EXPECT_TRUE(moved(staged));
}

TEST(IndexListings, ByteOrder) {
  Index ix;
  ASSERT_TRUE(ix.update_note("b.md", "").has_value());
  ASSERT_TRUE(ix.update_note("B.md", "").has_value());
  ASSERT_TRUE(ix.add_file("a.png").has_value());
  EXPECT_EQ(ix.notes(), (std::vector<std::string_view>{"B.md", "b.md"}));
  // Notes and files are merged into one byte order, where "B" comes before "a" and "a" before "b".
  EXPECT_EQ(ix.node_ids(), (std::vector<std::string>{"B.md", "a.png", "b.md"}));
}

}  // namespace
