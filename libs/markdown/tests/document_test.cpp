/*
 * Exercises a parsed Document from the outside: replacing a byte range, collecting its tags, and
 * the exact wording of error messages, callout names and item debug forms. Each test builds its
 * own input from short literals and compares it with a result written out by hand, so no state
 * passes between tests. Texts are compared byte for byte, so a changed quote, space or word order
 * fails here even when the meaning is the same.
 */
#include "markdown/document.hpp"

#include <gtest/gtest.h>

#include "markdown/error.hpp"
#include "markdown/scanning/callouts.hpp"

namespace markdown {
namespace {

using error::Error;
using scanning::callouts::CalloutKind;
using scanning::callouts::Fold;

TEST(ReplaceRange, ChecksRangeThenBoundaries) {
  // Ten one-byte characters make every offset a character boundary, so only the range rule can
  // reject a call here.
  const Document ten = parse("0123456789");
  EXPECT_EQ(ten.replace_range(4, 3, "x").error(), Error::bad_range(4, 3, 10));
  EXPECT_EQ(ten.replace_range(4, 11, "x").error(), Error::bad_range(4, 11, 10));
  // The end is exclusive, so 10..10 is a valid empty range and the call appends.
  EXPECT_EQ(ten.replace_range(10, 10, "!").value(), "0123456789!");
  EXPECT_EQ(ten.replace_range(2, 5, "").value(), "0156789");
  EXPECT_EQ(ten.replace_range(0, 0, ">").value(), ">0123456789");
  EXPECT_EQ(ten.replace_range(0, 10, "all").value(), "all");

  // The bytes are a at 0, é at 1 and 2, b at 3, é at 4 and 5, so offsets 2 and 5 fall inside a
  // character. The literal is split before `b` because a hex escape would otherwise take `b` as a
  // further digit.
  const Document wide = parse("a\xC3\xA9" "b\xC3\xA9");  // a é b é
  EXPECT_EQ(wide.replace_range(2, 3, "x").error(), Error::not_char_boundary(2));
  EXPECT_EQ(wide.replace_range(1, 5, "x").error(), Error::not_char_boundary(5));
  EXPECT_EQ(wide.replace_range(2, 5, "x").error(), Error::not_char_boundary(2));  // start reported first
  EXPECT_EQ(wide.replace_range(1, 3, "e").value(), "aeb\xC3\xA9");
}

TEST(ErrorMessages, ReadAsShown) {
  EXPECT_EQ(Error::no_frontmatter().message(), "document has no frontmatter block at byte 0");
  EXPECT_EQ(Error::bad_range(4, 3, 10).message(), "byte range 4..3 is invalid for a string of 10 bytes");
  EXPECT_EQ(Error::not_char_boundary(7).message(), "byte offset 7 is not a char boundary");
  EXPECT_EQ(Error::bad_key().message(),
            "a frontmatter key must be a single line of 1..=1 MiB bytes, not starting with YAML punctuation");
  // 1048577 is 1 MiB plus one, the shortest length that is over the limit.
  EXPECT_EQ(Error::bad_value(1048577).message(),
            "a frontmatter value must be a single line of at most 1 MiB bytes, found 1048577");
}

TEST(AllTags, FrontmatterThenTagThenBodyWithoutDuplicates) {
  // The frontmatter gives b and a, its second b is dropped, and of the body's `#a #c` only c is
  // new.
  const Document d = parse("---\ntags:\n  - b\n  - a\n  - b\n---\n#a #c\n");
  EXPECT_EQ(d.all_tags(), (std::vector<std::string>{"b", "a", "c"}));

  // The order follows the key names, not the lines: `tags` is read before `tag` although it stands
  // second.
  const Document text = parse("---\ntag: c\ntags: b\n---\n");
  EXPECT_EQ(text.all_tags(), (std::vector<std::string>{"b", "c"}));

  // A boolean names no tag and the number 3 is passed over in the list. The missing z shows that
  // only the first `tags` entry is read.
  const Document odd = parse("---\ntags: true\ntag: [x, 3, y]\ntags: z\n---\n");
  EXPECT_EQ(odd.all_tags(), (std::vector<std::string>{"x", "y"}));

  // A hash inside a frontmatter value is kept while the body tag loses its own, so the two do not
  // count as duplicates.
  const Document hashed = parse("---\ntags: ['#w']\n---\n#w\n");
  EXPECT_EQ(hashed.all_tags(), (std::vector<std::string>{"#w", "w"}));

  // A text value names one tag per comma-separated piece.
  const Document listed = parse("---\ntags: daily, bujo ,, x\ntag: a,b\naliases: one, two\n---\n");
  EXPECT_EQ(listed.all_tags(), (std::vector<std::string>{"daily", "bujo", "x", "a", "b"}));

  EXPECT_TRUE(parse("no tags here").all_tags().empty());
}

TEST(AllTags, ManyTagsKeepFirstSeenOrderWithoutDuplicates) {
  // Repeats on both sides of the sixteenth tag, from the frontmatter and
  // from the body.
  std::string text = "---\ntags: [";
  std::vector<std::string> want;
  // The second tag of each round, i / 2, has already been seen: i = 5 adds t5 and repeats t2. The
  // frontmatter therefore adds exactly t0 to t19.
  for (int i = 0; i < 20; ++i) {
    text += "t" + std::to_string(i) + ", t" + std::to_string(i / 2) + ", ";
    want.push_back("t" + std::to_string(i));
  }
  text += "t0]\n---\n";
  // Counting down from 40, the tags t40 to t20 are new and keep that falling order; t19 to t10
  // repeat the frontmatter.
  for (int i = 40; i >= 10; --i) {
    text += "#t" + std::to_string(i) + " ";
    if (i >= 20) want.push_back("t" + std::to_string(i));
  }
  text += "#t15 #t3\n";
  EXPECT_EQ(parse(text).all_tags(), want);
}

TEST(CalloutKindFromStr, NamesAliasesAndUnknown) {
  struct Case {
    std::string text;
    CalloutKind want;
  };
  // Matching ignores outer whitespace and ASCII case, and an alias gives the kind it stands for. A
  // name that matches nothing is kept as written, so `Custom-Kind` is not lowercased, and blank
  // input gives an unknown kind with an empty name.
  const Case cases[] = {
      {" FAQ ", {CalloutKind::Name::Question, ""}},
      {"Caution", {CalloutKind::Name::Warning, ""}},
      {"tldr", {CalloutKind::Name::Abstract, ""}},
      {"important", {CalloutKind::Name::Tip, ""}},
      {"ERROR", {CalloutKind::Name::Danger, ""}},
      {"cite", {CalloutKind::Name::Quote, ""}},
      {"Custom-Kind", {CalloutKind::Name::Unknown, "Custom-Kind"}},
      {"", {CalloutKind::Name::Unknown, ""}},
      {" \t", {CalloutKind::Name::Unknown, ""}},
      {"\xC3\x89rror", {CalloutKind::Name::Unknown, "\xC3\x89rror"}},  // only A to Z fold
      {"\xE2\x80\x83note\xE2\x80\x83", {CalloutKind::Name::Note, ""}},  // em spaces trim
  };
  for (const Case& c : cases) EXPECT_EQ(CalloutKind::from_str(c.text), c.want) << c.text;
  EXPECT_EQ(CalloutKind::from_str("bug").display(), "Bug");
  // Quotes inside an unknown name are escaped, which keeps the end of the name unambiguous.
  EXPECT_EQ(CalloutKind::from_str("my \"kind\"").display(), "Unknown(\"my \\\"kind\\\"\")");
}

TEST(ItemKindDebug, NamesAndFieldsInOrder) {
  EXPECT_EQ((ItemKind{ItemKind::WikiLink{"Note", std::nullopt, std::nullopt}}).debug(),
            "WikiLink { target: \"Note\", subpath: None, alias: None }");
  EXPECT_EQ((ItemKind{ItemKind::Embed{"a.png", std::string("x"), std::string("10")}}).debug(),
            "Embed { target: \"a.png\", subpath: Some(\"x\"), size: Some(\"10\") }");
  EXPECT_EQ((ItemKind{ItemKind::Callout{CalloutKind::from_str("idea"), "", Fold::None}}).debug(),
            "Callout { kind: Unknown(\"idea\"), title: \"\", fold: None }");
  // Control characters are escaped in quoted fields, so a real tab in the heading prints as a
  // backslash and a `t`.
  EXPECT_EQ((ItemKind{ItemKind::Heading{2, "A\tb", "A\tb"}}).debug(),
            "Heading { level: 2, text: \"A\\tb\", id: \"A\\tb\" }");
  EXPECT_EQ((ItemKind{ItemKind::Link{"t", "d", true}}).debug(), "Link { text: \"t\", dest: \"d\", internal: true }");
  EXPECT_EQ((ItemKind{ItemKind::Math{false}}).debug(), "Math { display: false }");
  // Kinds without fields print their bare name, with no braces.
  EXPECT_EQ((ItemKind{ItemKind::Highlight{}}).debug(), "Highlight");
  EXPECT_EQ((ItemKind{ItemKind::Comment{}}).debug(), "Comment");
  EXPECT_EQ((ItemKind{ItemKind::InlineFootnote{}}).debug(), "InlineFootnote");
  EXPECT_EQ((ItemKind{ItemKind::FootnoteDef{"1"}}).debug(), "FootnoteDef { label: \"1\" }");
}

}  // namespace
}  // namespace markdown
