/*
 * Runs whole notes through `parse` and checks the result, mostly as golden text that lists the
 * items with the source they cover. That text is compared whole in the table test, so an
 * unexpected extra item fails a case just as a missing one does. `golden` also checks ranges and
 * order while it builds the text, which is why a test can drop its result and still check
 * something. Other tests read the document directly for offsets, frontmatter and definitions, or
 * feed it very deep, very long or malformed input.
 */
#include <gtest/gtest.h>

#include "golden.hpp"
#include "markdown/document.hpp"

namespace markdown {
namespace {

using testing::golden;
using testing::GoldenCase;

// Much of the protection shows only by absence: a tag inside code, a comment or an image's alt
// text simply has no line in the expected text. When adding a row, list the items in order of
// start and then of end. In `[[Note]]\n===` both items start at 0, and the wiki link ending at 8
// comes before the heading ending at 12.
TEST(Parse, PassesClaimTextForEachOther) {
  const GoldenCase cases[] = {
      {"frontmatter hides everything inside it",
       "---\ntitle: x #no [[no]] $m$ %%c%% ^id\n---\nbody #yes\n",
       "Tag { name: \"yes\" } [#yes]\n"},
      {"a closing fence read as a setext underline leaves nothing behind",
       "---\nkey: value\n---\n",
       ""},
      {"inline code protects math and tags",
       "`$x$` and `#t` then #u",
       "Tag { name: \"u\" } [#u]\n"},
      {"a comment around a heading removes it",
       "%%\n# Hidden\n%%\n# Shown\n",
       "Comment [%%\n# Hidden\n%%]\n"
       "Heading { level: 1, text: \"Shown\", id: \"Shown\" } [# Shown]\n"},
      {"a comment after a space hides a tag",
       "a %%b #x%% c",
       "Comment [%%b #x%%]\n"},
      {"percent signs right after a letter open nothing",
       "word%%x #t%%",
       "Tag { name: \"t\" } [#t]\n"},
      {"an unclosed comment hides nothing",
       "%% #t",
       "Tag { name: \"t\" } [#t]\n"},
      {"a comment may hold code",
       "%% `%%` %% #t",
       "Comment [%% `%%` %%]\nTag { name: \"t\" } [#t]\n"},
      {"heading range and anchor",
       "## Plans for *May*\n",
       "Heading { level: 2, text: \"Plans for May\", id: \"Plans for May\" } [## Plans for *May*]\n"},
      {"heading range drops trailing blanks and the closing sequence stays",
       "# Title ##   \r\nnext",
       "Heading { level: 1, text: \"Title\", id: \"Title\" } [# Title ##]\n"},
      {"setext heading",
       "Some *text*\n---\n",
       "Heading { level: 2, text: \"Some text\", id: \"Some text\" } [Some *text*\n---]\n"},
      {"links decode and classify their destinations",
       "[a](My%20Note.md) [b](https://e.com/x#y) [c](<with space.md>)",
       "Link { text: \"a\", dest: \"My Note.md\", internal: true } [[a](My%20Note.md)]\n"
       "Link { text: \"b\", dest: \"https://e.com/x#y\", internal: false } [[b](https://e.com/x#y)]\n"
       "Link { text: \"c\", dest: \"with space.md\", internal: true } [[c](<with space.md>)]\n"},
      {"reference links end at their label",
       "[text][ref] and [ref]\n\n[ref]: target.md\n",
       "Link { text: \"text\", dest: \"target.md\", internal: true } [[text][ref]]\n"
       "Link { text: \"ref\", dest: \"target.md\", internal: true } [[ref]]\n"},
      {"a link inside a heading gives its text to the anchor",
       "# See [the *docs*](d.md) `now`\n",
       "Heading { level: 1, text: \"See the docs now\", id: \"See the docs now\" } [# See [the *docs*](d.md) `now`]\n"
       "Link { text: \"the docs\", dest: \"d.md\", internal: true } [[the *docs*](d.md)]\n"},
      {"images are protected and their alt text joins a link",
       "[![alt #x](i.png)](p.md) ![b](#t)",
       "Link { text: \"alt #x\", dest: \"p.md\", internal: true } [[![alt #x](i.png)](p.md)]\n"},
      {"task boxes",
       "- [x] done\n- [ ] open\n- [X] big\n* [y] not a box\n",
       "TaskItem { checked: true } [[x]]\n"
       "TaskItem { checked: false } [[ ]]\n"
       "TaskItem { checked: true } [[X]]\n"},
      {"items that start together are ordered by their ends",
       "[[Note]]\n===\n",
       "WikiLink { target: \"Note\", subpath: None, alias: None } [[[Note]]]\n"
       "Heading { level: 1, text: \"[[Note]]\", id: \"[[Note]]\" } [[[Note]]\n===]\n"},
      {"code blocks and raw HTML are protected",
       "```\n#a [[b]] $c$\n```\n<div>#d</div>\n\n    #e indented\n\nx <span title=\"#f\">#g</span>",
       "Tag { name: \"g\" } [#g]\n"},
      {"math from the CommonMark pass and from the note pass",
       "$a+b$ and \\(c\\) and $$\nd\n$$\n",
       "Math { display: false } [$a+b$]\n"
       "Math { display: false } [\\(c\\)]\n"
       "Math { display: true } [$$\nd\n$$]\n"},
      {"a dollar in a code span opens no math",
       "`$x` and $y$ ",
       "Math { display: false } [$y$]\n"},
      {"footnote syntax never makes links",
       "See [^1].\n\n[^1]: /not-a-link\n",
       "Footnote { label: \"1\" } [[^1]]\n"
       "FootnoteDef { label: \"1\" } [[^1]:]\n"},
      {"table cells are read",
       "| a | [b](c.md) |\n|---|---|\n| #t | `#u` |\n",
       "Link { text: \"b\", dest: \"c.md\", internal: true } [[b](c.md)]\n"
       "Tag { name: \"t\" } [#t]\n"},
      {"strikethrough markup leaves the anchor",
       "# ~~old~~ new\n",
       "Heading { level: 1, text: \"old new\", id: \"old new\" } [# ~~old~~ new]\n"},
      {"an alert line is not a link",
       "> [!NOTE]\n> text\n\n[!NOTE]: x.md\n",
       "Callout { kind: Note, title: \"\", fold: None } [[!NOTE]]\n"},
      {"a bracketed name inside a wiki link or embed is no reference link of its own",
       "See [[templates]] and ![[templates]].\n\n[templates]: templates.md \"Note Templates\"\n",
       "WikiLink { target: \"templates\", subpath: None, alias: None } [[[templates]]]\n"
       "Embed { target: \"templates\", subpath: None, size: None } [![[templates]]]\n"},
      {"empty text", "", ""},
  };
  // The range and order checks inside `golden` do not print the case name; the name streamed here
  // appears only when the text itself differs.
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;
}

TEST(Parse, OffsetsAndFrontmatter) {
  const Document d = parse("---\ntitle: Hello\n---\n## Plans for *May*\n");
  ASSERT_TRUE(d.frontmatter.has_value());
  // The fences and the title line take 4 + 13 + 4 bytes, so the range includes the newline after
  // the closing fence and ends where the heading starts.
  EXPECT_EQ(d.frontmatter->range.end, 21u);
  ASSERT_EQ(d.items.size(), 1u);
  EXPECT_EQ(d.items[0].start, 21u);
  // Offsets count from the start of the whole note, not of the body: 21 plus the 18 bytes of `##
  // Plans for *May*`. The newline at 39 is left out.
  EXPECT_EQ(d.items[0].end, 39u);
  EXPECT_EQ(d.text, "---\ntitle: Hello\n---\n## Plans for *May*\n");

  // Mixes several kinds of item, so the equality below would show state carried over from one
  // parse to the next.
  const std::string note = "# A #b\n[[c]] ^d\n$e$ [^f]\n";
  const Document once = parse(note);
  const Document twice = parse(note);
  EXPECT_EQ(once.items, twice.items);
  EXPECT_FALSE(parse("").frontmatter.has_value());
  EXPECT_TRUE(parse("").items.empty());
}

TEST(Parse, DefinitionsKeepWhereTheirDestinationIsWritten) {
  // `[fm]` sits in the frontmatter and must not be listed, while the second `[a]` is listed along
  // with the first.
  const std::string note =
      "---\n[fm]: no.md\n---\n"
      "[a]: a.md\n"
      "[b]: <my note.md> \"Title\"\n"
      "> [c]:\n>   sub/c%20d.md 'quoted'\n\n"
      "[a]: again.md\n"
      "[web]: https://e.com\n"
      "text [x][a]\n";
  const Document d = parse(note);
  std::vector<std::string> got;
  for (const auto& def : d.definitions) {
    // Joins the source slice to the decoded destination so that both are compared at once. The
    // range leaves out angle brackets and title, and keeps the written form: `sub/c%20d.md` in the
    // note, `sub/c d.md` in `dest`.
    got.push_back(note.substr(def.start, def.end - def.start) + " -> " + def.dest + (def.internal ? "" : " (outside)"));
  }
  const std::vector<std::string> want = {"a.md -> a.md", "my note.md -> my note.md", "sub/c%20d.md -> sub/c d.md",
                                         "again.md -> again.md", "https://e.com -> https://e.com (outside)"};
  EXPECT_EQ(got, want);
}

TEST(Parse, DeepNestingIsReadAsText) {
  // Far more quote markers, list markers, brackets and emphasis than the
  // nesting bound: the parse finishes and still finds what lies beyond.
  const std::size_t depth = 100000;
  std::string quotes(depth, '>');
  quotes += " [x](y.md) #deep\n";
  // Past the bound the markers are paragraph text, which still has its link.
  EXPECT_NE(golden(quotes).find("Link { text: \"x\""), std::string::npos);
  EXPECT_NE(golden(quotes).find("Tag { name: \"deep\" }"), std::string::npos);

  std::string lists;
  // The indents grow with the square of the depth: 2000 levels already make about 4 MB of text,
  // where 100000 would make about 10 GB.
  for (std::size_t i = 0; i < 2000; ++i) lists += std::string(i * 2, ' ') + "- x\n";
  lists += "#end\n";
  EXPECT_NE(golden(lists).find("Tag { name: \"end\" }"), std::string::npos);

  // (Not closed again: inside `[[...]]` the link would be part of a wiki link.)
  std::string brackets(depth, '[');
  // Only the innermost `[` pairs with the `](b.md)`, so the link's range starts at the last
  // bracket and the ones before it stay text.
  brackets += "a](b.md) end";
  EXPECT_TRUE(golden(brackets).find("Link { text: \"a\", dest: \"b.md\", internal: true } [[a](b.md)]\n") !=
              std::string::npos);

  std::string emphasis(depth, '*');
  emphasis += "x";
  emphasis += std::string(depth, '*');
  emphasis = "# " + emphasis;
  // Comparing inside EXPECT_TRUE keeps a failure from printing strings of some 200000 bytes. All
  // the stars must leave the heading text, even those past the nesting bound.
  EXPECT_TRUE(golden(emphasis) == "Heading { level: 1, text: \"x\", id: \"x\" } [" + emphasis + "]\n");

  // Nothing is expected of the items here; the case passes if the parse finishes and the checks
  // inside `golden` hold.
  std::string images;
  for (std::size_t i = 0; i < 5000; ++i) images += "![";
  images += "a";
  for (std::size_t i = 0; i < 5000; ++i) images += "](i.png)";
  (void)golden(images);
}

TEST(Parse, RepeatedOpenersOnOneLongLineStayLinear) {
  // Each of these once made every attempt read to the end of the line.
  for (const std::string unit : {"[a](", "[[", "](a)", "![[x", "[a][", "<a x='", "$a ", "^[x"}) {
    std::string text;
    while (text.size() < 400000) text += unit;
    // No time is measured, so a slowdown shows only as a test that hardly ends. With `[[` there
    // are 200000 openers, and reading from each to the end of the line would take about 40 billion
    // byte steps.
    const Document d = parse(text);
    // ASSERT stops at the first bad range; a text this long can hold a great many items, and
    // EXPECT would report each one.
    for (const Item& it : d.items) ASSERT_LE(it.end, text.size());
  }
}

TEST(Parse, InvalidUtf8NeverBreaksTheParse) {
  // Holds bytes that can't occur in UTF-8 (`\xFF`, `\xFE`, `\xC0`), sequences cut short (`\xC3`,
  // `\xE2\x82`, `\xF0\x9F`) and a lone continuation byte (`\x80`), placed in or beside markup.
  // Which items come out is left open; only their ranges must stay within the text.
  const std::string bad = "# \xFF\xFE head \xC3\n#tag\xE2\x82 [[n\x80]] $\xF0\x9F$ **\xC0*";
  const Document d = parse(bad);
  for (const Item& it : d.items) {
    EXPECT_LE(it.start, it.end);
    EXPECT_LE(it.end, bad.size());
  }
}

}  // namespace
}  // namespace markdown
