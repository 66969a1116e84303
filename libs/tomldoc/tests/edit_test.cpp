// Edits keep the comments and layout around what they touch, and new parts
// come out in the default layout.
#include <gtest/gtest.h>

#include "tomldoc/document.hpp"
#include "tomldoc/edit.hpp"

namespace {

using tomldoc::Item;
using tomldoc::TableForm;

// Parses small texts, edits the tree and compares the whole rendered output, so stray changes in
// spacing, comments or order also fail a test. Text that does not parse is recorded as a failure
// and replaced by an empty document, which lets the test run on.
tomldoc::Document doc_of(std::string_view text) {
  auto d = tomldoc::parse(text);
  EXPECT_TRUE(d) << d.error().to_string();
  return d ? std::move(*d) : tomldoc::Document();
}

// The comment after the old value goes with it, while the one above the key stays. Merging, tested
// below, keeps both.
TEST(Edit, SetReplacesTheValueAndKeepsTheKeyLine) {
  auto d = doc_of("# head\nfont = 16 # size\n\n[x]\ny = 1\n");
  d.root().set("font", Item::integer(20));
  EXPECT_EQ(d.render(), "# head\nfont = 20\n\n[x]\ny = 1\n");
}

TEST(Edit, NewItemsGetTheDefaultLayout) {
  tomldoc::Document d;
  d.root().set("name", Item::string("a \"b\"\n"));
  d.root().set("n", Item::integer(-3));
  // Must come out as `5.0`, since `5` would read back as an integer.
  d.root().set("f", Item::floating(5));
  d.root().set("big", Item::floating(1e300));
  // The offset is in minutes and the fraction in nanoseconds: -90 becomes `-01:30` and 500000000
  // becomes `.5`.
  d.root().set("when", Item::datetime({tomldoc::Date{2024, 2, 29}, tomldoc::Time{7, 5, 0, 500000000}, -90}));
  d.root().set("list", Item::array({Item::integer(1), Item::boolean(true)}));
  Item inl = Item::inline_table();
  inl.set("k", Item::string("v"));
  inl.set("dotted key", Item::integer(1));
  d.root().set("inl", std::move(inl));
  d.root().set("empty", Item::inline_table());
  Item t = Item::table();
  t.set("x", Item::integer(1));
  Item sub = Item::table();
  sub.set("y", Item::integer(2));
  t.set("sub", std::move(sub));
  d.root().set("t", std::move(t));
  EXPECT_EQ(d.render(),
            "name = \"a \\\"b\\\"\\n\"\n"
            "n = -3\n"
            "f = 5.0\n"
            "big = 1e+300\n"
            "when = 2024-02-29T07:05:00.5-01:30\n"
            "list = [1, true]\n"
            "inl = { k = \"v\", \"dotted key\" = 1 }\n"
            "empty = {}\n"
            "\n[t]\nx = 1\n"
            "\n[t.sub]\ny = 2\n");
}

// `top2` has to land above `[a]`, although it is added last, because below a header it would
// belong to that section.
TEST(Edit, ValuesAddedToASectionStayInIt) {
  auto d = doc_of("top = 1\n\n[a]\nx = 1\n\n[b]\ny = 2\n");
  d.root().get("a")->set("z", Item::integer(3));
  d.root().set("top2", Item::integer(2));
  EXPECT_EQ(d.render(), "top = 1\ntop2 = 2\n\n[a]\nx = 1\nz = 3\n\n[b]\ny = 2\n");
}

// The new section goes behind `[a.b]` but ahead of `[c]`. It gets the default blank line, while
// the parsed `[c]` keeps its layout without one.
TEST(Edit, NewSubtableFollowsItsParentsSections) {
  auto d = doc_of("[a]\nx = 1\n[a.b]\ny = 1\n[c]\n");
  Item t = Item::table();
  t.set("k", Item::boolean(false));
  d.root().get("a")->set("new", std::move(t));
  EXPECT_EQ(d.render(), "[a]\nx = 1\n[a.b]\ny = 1\n\n[a.new]\nk = false\n[c]\n");
}

TEST(Edit, AddingAfterALastLineWithoutNewline) {
  auto d = doc_of("a = 1");
  d.root().set("b", Item::integer(2));
  EXPECT_EQ(d.render(), "a = 1\nb = 2\n");
}

TEST(Edit, ByteOrderMarkStaysFirst) {
  // The first text has nothing after the mark, the second has a comment and a section that the new
  // key must precede.
  for (const char* text : {"\xEF\xBB\xBF", "\xEF\xBB\xBF# c\n[t]\n"}) {
    auto d = doc_of(text);
    EXPECT_TRUE(d.byte_order_mark());
    d.root().set("a", Item::integer(1));
    std::string out = d.render();
    // The literal is split because `a` is a hex digit and would otherwise be read as part of the
    // `\xBF` escape.
    EXPECT_TRUE(out.starts_with("\xEF\xBB\xBF" "a = 1\n")) << out;
    EXPECT_TRUE(tomldoc::parse(out)) << out;
  }
}

TEST(Edit, DottedTablesTakeNewKeysAsDottedLinesBesideTheirSiblings) {
  auto d = doc_of("a.b = 1 # one\nc = 2\n");
  d.root().get("a")->set("d", Item::integer(3));
  EXPECT_EQ(d.render(), "a.b = 1 # one\na.d = 3\nc = 2\n");
}

// `t` has no lines of its own, so removing it takes just the header. A missing key returns false
// and changes nothing.
TEST(Edit, RemoveTakesTheLineAndTheCommentsAboveIt) {
  auto d = doc_of("a = 1\n# about b\nb = 2\nc = 3\n[t]\n[u]\n");
  EXPECT_TRUE(d.root().remove("b"));
  EXPECT_TRUE(d.root().remove("t"));
  EXPECT_FALSE(d.root().remove("missing"));
  EXPECT_EQ(d.render(), "a = 1\nc = 3\n[u]\n");
}

// `a` exists only through `[a.b]` at first. The result is parsed again instead of compared as
// text, so the test fixes where the values belong but not the layout.
TEST(Edit, ValueInAnImplicitTableGivesItAHeader) {
  auto d = doc_of("[a.b]\nx = 1\n");
  d.root().get("a")->set("y", Item::integer(2));
  auto again = tomldoc::parse(d.render());
  ASSERT_TRUE(again) << d.render();
  EXPECT_EQ(*again->root().get("a")->get("y")->as_integer(), 2);
  EXPECT_EQ(*again->root().get("a")->get("b")->get("x")->as_integer(), 1);
}

// The changed value takes over the old one's trailing comment, and the key found only in `fresh`
// goes to the end of its section.
TEST(Merge, KeepsUntouchedKeysAndComments) {
  auto d = doc_of("# settings\n[editor]\nfont_size = 16 # pt\nmine = \"kept\" # hand-written\n");
  auto fresh = doc_of("[editor]\nfont_size = 18\nvim = true\n");
  tomldoc::merge_tables(d.root(), fresh.root());
  EXPECT_EQ(d.render(), "# settings\n[editor]\nfont_size = 18 # pt\nmine = \"kept\" # hand-written\nvim = true\n");
}

// The two keys swap places: `a` turns into a section, while `g` becomes a plain array and so moves
// up among the root's key lines. The old element with id `x` is gone, not merged.
TEST(Merge, TableReplacesAPlainValueAndAnArrayOfTablesIsReplacedWhole) {
  auto d = doc_of("a = 1\n[[g]]\nid = \"x\"\n");
  Item fresh = Item::table();
  Item t = Item::table();
  t.set("k", Item::integer(2));
  fresh.set("a", std::move(t));
  Item arr = Item::array();
  Item el = Item::inline_table();
  el.set("id", Item::string("y"));
  arr.elements().push_back(std::move(el));
  fresh.set("g", std::move(arr));
  tomldoc::merge_tables(d.root(), fresh);
  EXPECT_EQ(d.render(), "g = [{ id = \"y\" }]\n\n[a]\nk = 2\n");
}

// The space before the comma is the one that stood between `true` and the closing brace. It stays
// with that value when `y` is added behind it.
TEST(Merge, InlineTableOnBothSidesMergesAndStaysInline) {
  auto d = doc_of("p = { x = 1, keep = true } # c\n");
  auto fresh = doc_of("p = { x = 2, y = 3 }\n");
  tomldoc::merge_tables(d.root(), fresh.root());
  EXPECT_EQ(d.render(), "p = { x = 2, keep = true , y = 3 } # c\n");
}

// The comments around the `editor` line move to its header, and the spaces inside the braces stay
// with their keys and values. `list` comes out first because it remains a root key line: tables
// inside arrays are not expanded.
TEST(Expand, NestedInlineTablesBecomeNestedSections) {
  auto d = doc_of("# top\neditor = { font = 16, blocks = { grip = true } } # e\nlist = [{ a = 1 }]\n");
  tomldoc::expand_inline_tables(d.root());
  auto* editor = d.root().get("editor");
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->form(), TableForm::Standard);
  EXPECT_EQ(editor->get("blocks")->form(), TableForm::Standard);
  EXPECT_EQ(d.root().get("list")->elements()[0].form(), TableForm::Inline);
  EXPECT_EQ(d.render(), "list = [{ a = 1 }]\n# top\n[editor] # e\n font = 16\n\n[editor.blocks]\n grip = true \n");
  ASSERT_TRUE(tomldoc::parse(d.render()));
}

// Order of insertion holds only within a group. `recent_vaults` is set last but is a root key, so
// it precedes the sections, and `theme` precedes `[session.calendar]` for the same reason. The
// empty `ui` still gets its header.
TEST(Expand, BuiltSettingsDocumentLaysOutAsSections) {
  tomldoc::Document d;
  d.root().set("schema_version", Item::integer(1));
  Item fresh = Item::table();
  Item session = Item::inline_table();
  session.set("daily_folder", Item::string("Daily"));
  Item cal = Item::inline_table();
  cal.set("first_hour", Item::integer(8));
  session.set("calendar", std::move(cal));
  session.set("theme", Item::string("dark"));
  fresh.set("session", std::move(session));
  fresh.set("ui", Item::inline_table());
  fresh.set("recent_vaults", Item::array());
  tomldoc::expand_inline_tables(fresh);
  tomldoc::merge_tables(d.root(), fresh);
  EXPECT_EQ(d.render(),
            "schema_version = 1\n"
            "recent_vaults = []\n"
            "\n[session]\ndaily_folder = \"Daily\"\ntheme = \"dark\"\n"
            "\n[session.calendar]\nfirst_hour = 8\n"
            "\n[ui]\n");
}

}  // namespace
