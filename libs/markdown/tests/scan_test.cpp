/*
 * Checks which parts of a Markdown note are recognised as markers, tags, links and similar items.
 * The first test asks content_start for a byte offset; the others pass a whole note through golden
 * and compare its text dump, which has one line per item with the fields first and the source
 * slice in added square brackets. The whole dump is compared, so an extra, missing or reordered
 * item fails the case, and an empty string means that nothing was recognised.
 */
#include "markdown/scanning/scan.hpp"

#include <gtest/gtest.h>

#include "golden.hpp"

namespace markdown {
namespace {

using testing::golden;
using testing::GoldenCase;

TEST(ContentStart, StripsQuoteAndListMarkers) {
  struct Case {
    std::string line;
    std::size_t want;
  };
  // The wanted value is the byte offset just past the markers and their white space: in "  > -
  // item" the two spaces, "> " and "- " add up to 6. A list marker needs white space or the end of
  // the line after it, so "-" gives 1 but "-x" gives 0.
  const Case cases[] = {
      {"plain", 0},
      {"  > - item", 6},
      {">>> deep", 4},
      {"1. one", 3},
      {"12.\tx", 4},
      {"3) not a marker", 0},
      {"7.x", 0},
      {"42", 0},
      {"-", 1},
      {"-x", 0},
      {"* + - x", 6},
      {"   ", 3},
      {"> 1.", 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scanning::scan::content_start(c.line, 0, c.line.size()), c.want) << c.line;
  }
  // At most 64 markers are stripped.
  const std::string many(100, '>');
  EXPECT_EQ(scanning::scan::content_start(many, 0, many.size()), 64u);
  // Bad offsets give the line start back.
  EXPECT_EQ(scanning::scan::content_start("> x", 1, 9), 1u);
  // Offset 1 is the second byte of the two-byte first character, so it is bad although it lies
  // inside the string.
  EXPECT_EQ(scanning::scan::content_start("\xC3\xA9> x", 1, 5), 1u);
}

TEST(LineScanners, Callouts) {
  // The slice covers the bracketed kind and the fold sign but not the title, which is trimmed.
  // Kinds have aliases: faq gives Question.
  const GoldenCase cases[] = {
      {"kind, fold and title", "> [!warning]- Check this \n",
       "Callout { kind: Warning, title: \"Check this\", fold: Collapsed } [[!warning]-]\n"},
      {"open fold, no title", "> [!faq]+", "Callout { kind: Question, title: \"\", fold: Open } [[!faq]+]\n"},
      {"unknown kind keeps its text", "> [!custom] T", "Callout { kind: Unknown(\"custom\"), title: \"T\", fold: None } [[!custom]]\n"},
      {"only in a quote", "[!warning] Check this", ""},
      {"empty kind", "> [!] x", ""},
      {"white space in the kind", "> [!a b] x", ""},
      {"inside a list inside a quote", "> - [!tip] t", "Callout { kind: Tip, title: \"t\", fold: None } [[!tip]]\n"},
      {"inside code", "> `[!tip]` t", ""},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;
}

TEST(LineScanners, BlockIds) {
  // The caret must follow white space or begin the line's content, and the id must reach the end
  // of the line, trailing spaces aside.
  const GoldenCase cases[] = {
      {"after a space, trailing spaces outside", "text ^abc-1  ", "BlockId { id: \"abc-1\" } [^abc-1]\n"},
      {"right after a letter", "text^abc", ""},
      {"alone on its line", "^abc", "BlockId { id: \"abc\" } [^abc]\n"},
      {"an underscore stops the id short of the caret", "text ^ab_c", ""},
      {"after a list marker", "- item\n- ^only", "BlockId { id: \"only\" } [^only]\n"},
      {"in a code span", "`x ^abc`", ""},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;
}

TEST(LineScanners, Tags) {
  EXPECT_EQ(golden("#a (#b - #c \xC3\xA9#d #e,f"),
            "Tag { name: \"a\" } [#a]\nTag { name: \"b\" } [#b]\nTag { name: \"c\" } [#c]\n"
            "Tag { name: \"d\" } [#d]\nTag { name: \"e\" } [#e]\n");
  // An ASCII letter or digit, or one of # / _ right before the # prevents a tag.
  EXPECT_EQ(golden("x#a 1#b ##c /#d _#e"), "");
  // Digits and slashes alone make no name, so #2024/05 and #123 give nothing, while the hyphen in
  // #2024-05 is enough.
  EXPECT_EQ(golden("#2024/05 #2024-05 #a/b_c/d #123 #\xC3\xA9t\xC3\xA9"),
            "Tag { name: \"2024-05\" } [#2024-05]\nTag { name: \"a/b_c/d\" } [#a/b_c/d]\n");
  EXPECT_EQ(golden("- #listed"), "Tag { name: \"listed\" } [#listed]\n");
  // A numeric character reference starts no tag; anything short of one does.
  EXPECT_EQ(golden("&#x27; &#X41; &#x10FFFF; &#1234567; a&#xbeef;b"), "");
  // The eight-digit decimal is too long for a reference, yet gives no tag because its name would
  // be all digits.
  EXPECT_EQ(golden("&#x27 &#xg; &#x1234567; &#12345678; &#x;"),
            "Tag { name: \"x27\" } [#x27]\nTag { name: \"xg\" } [#xg]\n"
            "Tag { name: \"x1234567\" } [#x1234567]\nTag { name: \"x\" } [#x]\n");
  // Balanced parentheses belong to the destination, so a(b)c#x is read whole and its # starts no
  // tag.
  EXPECT_EQ(golden("[t](page#frag) #real [u](a(b)c#x) #y"),
            "Link { text: \"t\", dest: \"page#frag\", internal: true } [[t](page#frag)]\n"
            "Tag { name: \"real\" } [#real]\n"
            "Link { text: \"u\", dest: \"a(b)c#x\", internal: true } [[u](a(b)c#x)]\n"
            "Tag { name: \"y\" } [#y]\n");
}

TEST(LineScanners, WikiLinksEmbedsHighlights) {
  const GoldenCase cases[] = {
      {"plain", "[[Note]]", "WikiLink { target: \"Note\", subpath: None, alias: None } [[[Note]]]\n"},
      {"ends at the first closing pair", "[[Note]]]", "WikiLink { target: \"Note\", subpath: None, alias: None } [[[Note]]]\n"},
      {"a second opening pair first", "[[a [[b]]",
       "WikiLink { target: \"b\", subpath: None, alias: None } [[[b]]]\n"},
      {"empty", "[[]]", ""},
      {"never across lines", "[[a\nb]]", ""},
      {"subpath and alias", "[[N#^blk|shown]]",
       "WikiLink { target: \"N\", subpath: Some(\"^blk\"), alias: Some(\"shown\") } [[[N#^blk|shown]]]\n"},
      {"embed with size", "![[img.png|100x200]]",
       "Embed { target: \"img.png\", subpath: None, size: Some(\"100x200\") } [![[img.png|100x200]]]\n"},
      {"highlight", "==word==", "Highlight [==word==]\n"},
      {"space after the opening pair", "== x==", ""},
      {"space before the closing pair", "==x ==", ""},
      {"nothing between", "====", ""},
      {"a wiki link inside a highlight", "==[[a]]==", "WikiLink { target: \"a\", subpath: None, alias: None } [[[a]]]\n"},
  };
  for (const GoldenCase& c : cases) EXPECT_EQ(golden(c.text), c.want) << c.name;
}

TEST(LineScanners, NothingInsideProtectedText) {
  // Front matter, code and the HTML tag leave no line in the dump. Math, comments and footnotes
  // give one item each, with the decoys inside left unscanned.
  const std::string note =
      "---\ntags: x\nk: #no [[no]]\n---\n"
      "`#a [[b]] ==c== ^d`\n\n"
      "```\n#e [[f]]\n```\n\n"
      "<span title=\"#g\">x</span> $#h [[i]]$ %%#j [[k]]%%\n\n"
      "text ^[#l [[m]]] and [^n]\n";
  EXPECT_EQ(golden(note),
            "Math { display: false } [$#h [[i]]$]\n"
            "Comment [%%#j [[k]]%%]\n"
            "InlineFootnote [^[#l [[m]]]]\n"
            "Footnote { label: \"n\" } [[^n]]\n");
}

}  // namespace
}  // namespace markdown
