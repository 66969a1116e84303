/*
 * Feeds raw paths to `validate` and checks either the trimmed path it returns or the error's kind,
 * text and number. The refusal table and the length test together fix the order of the rules,
 * since many inputs break several at once. The remaining tests cover the helpers that split a path
 * and the wording of error messages, where quoted paths are escaped.
 */
#include <gtest/gtest.h>

#include <string>

#include "index/error.hpp"
#include "index/reading/path.hpp"

namespace {

using vt::index::error::Error;
using vt::index::error::Kind;
namespace path = vt::index::reading::path;

struct Case {
  std::string input;
  bool is_file;
  Kind kind;
};

// The order shows where two rules apply: `a/` has no `.md` ending yet is Invalid, `/x.md` starts
// with an empty segment yet Escapes, and `.md` is Hidden although it has a note's ending.
TEST(PathValidate, RefusesByFirstFailingRule) {
  // The input with a zero byte passes its length of 6, since a plain literal would end at that
  // byte.
  const Case cases[] = {
      {"a\\b.md", false, Kind::Invalid},
      {"a/", false, Kind::Invalid},
      {"a//b.md", false, Kind::Invalid},
      {"a/./b.md", false, Kind::Invalid},
      {"", false, Kind::Invalid},
      {"   ", false, Kind::Invalid},
      {std::string("a\0b.md", 6), false, Kind::Invalid},
      {"/x.md", false, Kind::Escapes},
      {"C:/x.md", false, Kind::Escapes},
      {"c:x.md", false, Kind::Escapes},
      {"x:.md", false, Kind::Escapes},
      {"a/../b.md", false, Kind::Escapes},
      {".vellumtide/x.md", false, Kind::Hidden},
      {".obsidian/app.md", false, Kind::Hidden},
      {"a/.git/x.md", false, Kind::Hidden},
      {".md", false, Kind::Hidden},
      {"a/.hidden.png", true, Kind::Hidden},
      {"pic.png", false, Kind::NotNote},
      {"old.Md", true, Kind::NotAttachment},
  };
  for (const Case& c : cases) {
    auto r = path::validate(c.input, c.is_file);
    ASSERT_FALSE(r.has_value()) << c.input;
    EXPECT_EQ(r.error().kind, c.kind) << c.input;
  }
}

TEST(PathValidate, AcceptsAndTrims) {
  EXPECT_EQ(path::validate("  notes/a b.md \n", false).value(), "notes/a b.md");
  // The `.md` ending is matched in either letter case, and in `archive.md.bak` an inner `.md` does
  // not make the file a note.
  EXPECT_EQ(path::validate("Note.MD", false).value(), "Note.MD");
  EXPECT_EQ(path::validate("archive.md.bak", true).value(), "archive.md.bak");
  // A drive prefix is one letter and a colon, so two letters or a digit before the colon are
  // accepted.
  EXPECT_EQ(path::validate("cd:x.md", false).value(), "cd:x.md");
  EXPECT_EQ(path::validate("1:x.md", false).value(), "1:x.md");
}

TEST(PathValidate, LengthComesFirst) {
  std::string exact = std::string(4093, 'a') + ".md";
  EXPECT_TRUE(path::validate(exact, false).has_value());
  // 4089 + 8 gives 4097 bytes, one over the limit, and the tail holds both `..` and a zero byte,
  // so a later rule would refuse it with another kind.
  std::string over = std::string(4089, 'a') + std::string("/../\0.md", 8);
  over.insert(0, 4097 - over.size(), 'b');
  ASSERT_EQ(over.size(), 4097u);
  // The four outer spaces are trimmed before measuring: the error carries the bare path, and its
  // number is the limit, not the length.
  auto r = path::validate("  " + over + "  ", false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::TooLong);
  EXPECT_EQ(r.error().text, over);
  EXPECT_EQ(r.error().number, 4096u);
}

TEST(PathHelpers, StemStripSuffixesDrive) {
  EXPECT_EQ(path::stem("Folder/Note.MD"), "Note");
  EXPECT_EQ(path::stem("img/a.png"), "a.png");
  EXPECT_EQ(path::stem("a/b.c.md"), "b.c");
  EXPECT_EQ(path::stem(".md"), "");
  // An empty stem is still a result, unlike the missing value for a name without the ending.
  EXPECT_EQ(path::strip_md(".md").value(), "");
  EXPECT_FALSE(path::strip_md("a.mdx").has_value());
  EXPECT_EQ(path::suffixes("a/b/c"), (std::vector<std::string_view>{"a/b/c", "b/c", "c"}));
  EXPECT_EQ(path::suffixes("x"), (std::vector<std::string_view>{"x"}));
  EXPECT_TRUE(path::is_drive_prefix("c:notes.md"));
  EXPECT_FALSE(path::is_drive_prefix("cd:x"));
  EXPECT_FALSE(path::is_drive_prefix("1:x"));
  EXPECT_FALSE(path::is_drive_prefix("c"));
}

TEST(ErrorMessages, EveryKind) {
  EXPECT_EQ(path::validate("a\\b.md", false).error().message(), R"(invalid vault-relative path "a\\b.md")");
  EXPECT_EQ(Error::escapes("/x.md").message(), "path escapes the vault: \"/x.md\"");
  EXPECT_EQ(Error::hidden(".a/x.md").message(), "hidden or reserved path is not indexed: \".a/x.md\"");
  EXPECT_EQ(Error::not_note("a.png").message(), "note path must end in `.md`: \"a.png\"");
  EXPECT_EQ(Error::not_attachment("a.md").message(), "attachment path must not end in `.md`: \"a.md\"");
  EXPECT_EQ(Error::too_long("p", 4096).message(), "path longer than 4096 bytes: \"p\"");
  EXPECT_EQ(Error::not_indexed("a\tb.md").message(), "path is not indexed: \"a\\tb.md\"");
  EXPECT_EQ(Error::empty_query().message(), "query is empty or has only operators");
  EXPECT_EQ(Error::unterminated_quote().message(), "unterminated quote in query");
  EXPECT_EQ(Error::invalid_query("double negation").message(), "invalid query: double negation");
  EXPECT_EQ(Error::query_too_long(1001, 1000).message(), "query longer than 1000 chars: 1001");
  EXPECT_EQ(Error::too_many_terms(40, 32).message(), "query has 40 terms, at most 32 allowed");
  EXPECT_EQ(Error::unsupported("regex search").message(), "unsupported search: regex search");
}

}  // namespace
