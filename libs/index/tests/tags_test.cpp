/*
 * Builds small in-memory indexes from notes with frontmatter tags and checks three views of them:
 * the nested tag tree, the tag count taken without the tree, and the lookup of notes by tag.
 * Expected names are in lower case and trimmed, so the cases also pin which spellings fall
 * together as one tag.
 */
#include <gtest/gtest.h>

#include "index/index.hpp"

namespace {

using vt::index::index::Index;
using vt::index::lookup::tags::TagNode;

// A note per entry, holding the given tags in its frontmatter list.
Index with_tags(std::initializer_list<std::pair<const char*, const char*>> notes) {
  Index ix;
  // The tags are pasted as they stand into a YAML flow list, so a tag with outer blanks or a
  // leading # must bring its own quotes.
  for (const auto& [p, tags] : notes)
    EXPECT_TRUE(ix.update_note(p, std::string("---\ntags: [") + tags + "]\n---\n").has_value());
  return ix;
}

TEST(TagTree, CountsNotesOncePerLevel) {
  auto ix = with_tags({{"n1.md", "Project/Alpha, project/beta"}});
  auto tree = ix.tags();
  ASSERT_EQ(tree.roots.size(), 1u);
  EXPECT_EQ(tree.roots[0],
            (TagNode{"project", 1, {TagNode{"project/alpha", 1, {}}, TagNode{"project/beta", 1, {}}}}));

  // In c.md both spellings fold to a/b, yet the note adds one: a/b counts a.md and c.md, while a
  // counts all three notes.
  auto two = with_tags({{"a.md", "a/b"}, {"b.md", "a"}, {"c.md", "a/b, A/B"}});
  ASSERT_EQ(two.tags().roots.size(), 1u);
  EXPECT_EQ(two.tags().roots[0], (TagNode{"a", 3, {TagNode{"a/b", 2, {}}}}));
}

TEST(TagTree, PartsAreTrimmedAndEmptyOnesDropped) {
  auto ix = with_tags({{"n.md", "\"a//b\", \"/\", \" x / y \", d, a/c"}});
  auto tree = ix.tags();
  // "a//b" loses its empty part and joins a/b; "/" has no part left and yields no node.
  ASSERT_EQ(tree.roots.size(), 3u);
  EXPECT_EQ(tree.roots[0], (TagNode{"a", 1, {TagNode{"a/b", 1, {}}, TagNode{"a/c", 1, {}}}}));
  EXPECT_EQ(tree.roots[1].name, "d");
  EXPECT_EQ(tree.roots[2], (TagNode{"x", 1, {TagNode{"x/y", 1, {}}}}));
  EXPECT_EQ(tree.len(), 6u);
  EXPECT_EQ(Index().tags().len(), 0u);
}

TEST(TagTree, DeepTagsAreBounded) {
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "a/";
  auto ix = with_tags({{"n.md", deep.c_str()}});
  EXPECT_EQ(ix.tags().len(), 256u);
  EXPECT_EQ(ix.tag_count(), 256u);
}

// The count without the tree agrees with the tree's size, whatever the
// spelling of the paths.
TEST(TagTree, CountAgreesWithTheTree) {
  const std::vector<Index> cases = [] {
    std::vector<Index> v;
    v.push_back(with_tags({{"n1.md", "Project/Alpha, project/beta"}}));
    v.push_back(with_tags({{"a.md", "a/b"}, {"b.md", "a"}, {"c.md", "a/b, A/B"}}));
    v.push_back(with_tags({{"n.md", "\"a//b\", \"/\", \" x / y \", d, a/c"}}));
    v.push_back(with_tags({{"a.md", "Ärger/ÖL, ärger/öl/x"}, {"b.md", "b/a, a/b"}, {"c.md", "\"#x\""}}));
    v.emplace_back();
    return v;
  }();
  for (const Index& ix : cases) EXPECT_EQ(ix.tag_count(), ix.tags().len());

  // The count follows every change of the notes.
  auto ix = with_tags({{"a.md", "x/y"}, {"b.md", "x"}});
  EXPECT_EQ(ix.tag_count(), 2u);
  // b.md's old tags are replaced, which leaves x, x/y, z and z/w. Removing a.md then drops only
  // x/y, since b.md still holds x.
  ASSERT_TRUE(ix.update_note("b.md", "---\ntags: [x, z/w]\n---\n").has_value());
  EXPECT_EQ(ix.tag_count(), 4u);
  ASSERT_TRUE(ix.remove_note("a.md").has_value());
  EXPECT_EQ(ix.tag_count(), 3u);
  ASSERT_TRUE(ix.rename_note("b.md", "c.md").has_value());
  EXPECT_EQ(ix.tag_count(), 3u);
  vt::index::model::NoteInfo info;
  info.path = "d.md";
  info.tags = {"Q/R"};
  ix.insert(Index::prepare(std::move(info)));
  EXPECT_EQ(ix.tag_count(), 5u);
}

TEST(NotesWithTag, WholeTagsAndNesting) {
  auto ix = with_tags({{"a.md", "Project"},
                       {"b.md", "project/alpha"},
                       {"c.md", "projects"},
                       {"d.md", "\" project \""},
                       {"e.md", "\"#PROJECT\""}});
  // Copies the returned views into strings so that they compare with the expected lists.
  auto v = [](std::vector<std::string_view> x) { return std::vector<std::string>(x.begin(), x.end()); };
  EXPECT_EQ(v(ix.notes_with_tag("#Project", false)), (std::vector<std::string>{"a.md", "d.md", "e.md"}));
  EXPECT_EQ(v(ix.notes_with_tag(" project ", true)), (std::vector<std::string>{"a.md", "b.md", "d.md", "e.md"}));
  // An empty tag matches nothing, even with nesting on, rather than every note.
  EXPECT_TRUE(ix.notes_with_tag("", true).empty());
  EXPECT_TRUE(ix.notes_with_tag("#", true).empty());
}

}  // namespace
