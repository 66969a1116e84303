/*
 * Pins the frontmatter edits byte for byte: setting, removing, renaming and reading one key, and
 * the splice helper below them. Each table row holds a complete note and the complete expected
 * result, so bytes outside the edited entry are checked as well. Setting and renaming can fail and
 * return an error for a bad key or value. Removing a key through the plain function returns the
 * note unchanged when there is nothing to remove, while the `yaml` function of the same name
 * reports a missing block.
 */
#include "markdown/frontmatter_edit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace markdown::frontmatter::frontmatter_edit {
namespace {

// Every kind of bad key gives this one message, whether it comes from check_key, set_key or
// rename_key.
const std::string kBadKey = "a frontmatter key must be a single line of 1..=1 MiB bytes, not starting with YAML punctuation";

TEST(SetKey, ByteExactResults) {
  struct Case {
    const char* note;
    const char* key;
    const char* value;
    const char* out;
  };
  // An opening fence with a trailing space is no fence, so that note gets a new block in front.
  // Only the first of two equal keys changes, and an indented key does not count as a match. An
  // entry ends at a blank line, which is why `- b` survives after one. An appended line copies the
  // line end of the line before it: after `c: 3\r\n` it ends in `\r\n`. With an empty block there
  // is no line to copy from and a bare line feed is used, even in a CRLF note.
  const Case cases[] = {
      // No block: a new one goes in front, always with bare line feeds.
      {"Body", "title", "Hello", "---\ntitle: Hello\n---\nBody"},
      {"", "a", "1", "---\na: 1\n---\n"},
      {"\r\nBody\r\n", "a", "1", "---\na: 1\n---\n\r\nBody\r\n"},
      {"--- \nx: 1\n---\n", "a", "1", "---\na: 1\n---\n--- \nx: 1\n---\n"},
      // Replacing an entry keeps everything else.
      {"---\ntitle: Old\nb: 2\n---\nBody\n", "title", "New", "---\ntitle: New\nb: 2\n---\nBody\n"},
      {"---\nb: 2\ntitle: Old\n---\nBody", "title", "New", "---\nb: 2\ntitle: New\n---\nBody"},
      {"---\ntags:\n  - a\n  - b\nnext: 1\n---\n", "tags", "[c]", "---\ntags: [c]\nnext: 1\n---\n"},
      {"---\ntags:\n  - a\n\n  - b\n---\n", "tags", "[c]", "---\ntags: [c]\n\n  - b\n---\n"},
      {"---\naliases:\n- One\n- Two\ntags:\n- a\n---\n", "aliases", "[x]", "---\naliases: [x]\ntags:\n- a\n---\n"},
      {"---\na: 1\n- stray\n---\n", "a", "2", "---\na: 2\n- stray\n---\n"},
      {"---\ntitle   : Old # c\n---\n", "title", "x", "---\ntitle: x\n---\n"},
      {"---\ntag: a\ntag: b\n---\n", "tag", "c", "---\ntag: c\ntag: b\n---\n"},
      {"---\n# title: no\ntitle: yes\n---\n", "title", "x", "---\n# title: no\ntitle: x\n---\n"},
      {"---\n  title: indented\n---\n", "title", "x", "---\n  title: indented\ntitle: x\n---\n"},
      // Appending goes directly before the closing fence.
      {"---\na: 1\n---\nBody", "b", "2", "---\na: 1\nb: 2\n---\nBody"},
      {"---\n---\nBody", "b", "2", "---\nb: 2\n---\nBody"},
      {"---\n# only a comment\n---\n", "b", "2", "---\n# only a comment\nb: 2\n---\n"},
      {"---\na: 1\n---", "b", "2", "---\na: 1\nb: 2\n---"},
      // Line endings of the note are kept.
      {"---\r\na: 1\r\n---\r\nBody\r\n", "a", "2", "---\r\na: 2\r\n---\r\nBody\r\n"},
      {"---\r\na: 1\r\n---\r\nBody\r\n", "b", "2", "---\r\na: 1\r\nb: 2\r\n---\r\nBody\r\n"},
      {"---\r\n---\r\n", "b", "2", "---\r\nb: 2\n---\r\n"},
      {"---\na: 1\r\nc: 3\n---\n", "b", "2", "---\na: 1\r\nc: 3\nb: 2\n---\n"},
      {"---\na: 1\nc: 3\r\n---\n", "b", "2", "---\na: 1\nc: 3\r\nb: 2\r\n---\n"},
      // Values are written verbatim; an empty value leaves a trailing space.
      {"---\na: 1\n---\n", "a", "", "---\na: \n---\n"},
      {"---\na: 1\n---\n", "\"quoted key\"", "'x: y'", "---\na: 1\n\"quoted key\": 'x: y'\n---\n"},
      {"---\na: 1\n---\n", "my key", "v", "---\na: 1\nmy key: v\n---\n"},
  };
  for (const auto& c : cases) {
    auto r = set_key(c.note, c.key, c.value);
    // The result may be dereferenced only when it holds a value, so a failed edit has to stop the
    // test here.
    ASSERT_TRUE(r.has_value()) << c.note;
    EXPECT_EQ(*r, c.out) << "note: " << c.note << "\nkey: " << c.key;
  }
}

TEST(SetKey, BodyBytesAfterTheBlockAreUntouched) {
  // A second fence-like block and arbitrary bytes in the body stay put.
  const std::string body = "\n---\ntitle: body\n---\n\xff\xfe\r\n\0tail";
  // The closing fence has no line end of its own in this literal; the line feed that opens `body`
  // completes it.
  const std::string note = "---\ntitle: a\n---" + body;
  auto r = set_key(note, "title", "b");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "---\ntitle: b\n---" + body);
}

TEST(CheckKey, Rule) {
  // A key is refused for a colon or line break anywhere, for whitespace at either end (the
  // ideographic space U+3000 included), for leading punctuation such as `-`, `#` or `[`, for being
  // empty, and for being one byte over the limit.
  const std::string rejected[] = {"",   "a:b",     "trailing ", " lead", "-tag",   "#x",    "[x]",  "{x}",
                                  "&a", "*a",      ">a",        "|a",    "\ta",    "a\nb",  "a\rb", "x:",
                                  ":x", "tab\t",   "a\xe3\x80\x80",
                                  std::string(kMaxKeyBytes + 1, 'k')};
  for (const auto& k : rejected) {
    auto r = check_key(k);
    // The key is cut to 20 bytes so that the oversized one does not flood the failure output.
    ASSERT_FALSE(r.has_value()) << k.substr(0, 20);
    EXPECT_EQ(r.error().message(), kBadKey);
  }
  // Only the first character is held to the punctuation rule, so `a#b` and `a-` pass, as does a
  // tab inside the key. A leading `?` or `!` is accepted, and so is a key of exactly the maximum
  // length.
  const std::string accepted[] = {"my key", "\"quoted\"", "a\tb", "k", "caf\xc3\xa9", "a#b", "a-", "?q", "!x",
                                  std::string(kMaxKeyBytes, 'k')};
  for (const auto& k : accepted) EXPECT_TRUE(check_key(k).has_value()) << k.substr(0, 20);
}

TEST(SetKey, Errors) {
  auto key = set_key("---\n---\n", "-tag", "x");
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message(), kBadKey);

  // A value of exactly the maximum length is accepted and one more byte is refused.
  EXPECT_TRUE(set_key("Body", "k", std::string(kMaxValueBytes, 'v')).has_value());
  auto big = set_key("Body", "k", std::string(kMaxValueBytes + 1, 'v'));
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().message(), "a frontmatter value must be a single line of at most 1 MiB bytes, found 1048577");
  // The message gives the byte length even when a line break is the reason: `a\nb` is reported as
  // 3.
  auto lf = set_key("---\n---\n", "k", "a\nb");
  ASSERT_FALSE(lf.has_value());
  EXPECT_EQ(lf.error().message(), "a frontmatter value must be a single line of at most 1 MiB bytes, found 3");
  // A carriage return counts as a line break without a line feed after it.
  auto cr = set_key("Body", "k", "a\r");
  ASSERT_FALSE(cr.has_value());
  EXPECT_EQ(cr.error().message(), "a frontmatter value must be a single line of at most 1 MiB bytes, found 2");
  // The key is checked before the value.
  EXPECT_EQ(set_key("Body", "", "a\nb").error().message(), kBadKey);
}

TEST(RemoveKey, ByteExactResults) {
  struct Case {
    const char* note;
    const char* key;
    const char* out;
  };
  // Removing an entry takes its indented lines with it, and also a list written at the key's own
  // column. Of two equal keys only the first goes, so the second becomes the one that lookups
  // find.
  const Case cases[] = {
      {"---\na: 1\nb: 2\n---\nBody", "a", "---\nb: 2\n---\nBody"},
      {"---\na: 1\nlist:\n  - x\n  - y\nb: 2\n---\n", "list", "---\na: 1\nb: 2\n---\n"},
      {"---\nlist:\n- x\n- y\nb: 2\n---\n", "list", "---\nb: 2\n---\n"},
      {"---\r\na: 1\r\nb: 2\r\n---\r\n", "b", "---\r\na: 1\r\n---\r\n"},
      {"---\na: 1\n---\n", "missing", "---\na: 1\n---\n"},
      {"---\ntag: a\ntag: b\n---\n", "tag", "---\ntag: b\n---\n"},
      {"No block", "a", "No block"},
      {"", "a", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(remove_key(c.note, c.key), c.out) << c.note;

  // The `yaml` functions tell a missing block apart from a missing key, which the plain remove_key
  // hides by returning the note as it was.
  auto none = yaml::remove_key("No block", "a");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "document has no frontmatter block at byte 0");
  EXPECT_FALSE(yaml::edit_key("No block", "a", "b").has_value());
}

TEST(RenameKey, ByteExactResults) {
  struct Case {
    const char* note;
    const char* from;
    const char* to;
    const char* out;
  };
  // The key and any spaces before its colon are replaced together, so `title  : x` becomes `name:
  // x`, while the bytes after the colon stay. A new name that already exists is not refused:
  // renaming a to b leaves two b entries in their old order.
  const Case cases[] = {
      {"---\ntitle  : x\n---\n", "title", "name", "---\nname: x\n---\n"},
      {"---\ntags:\n  - a\r\n---\r\n", "tags", "labels", "---\nlabels:\n  - a\r\n---\r\n"},
      {"---\na: 1\n---\n", "missing", "b", "---\na: 1\n---\n"},
      {"---\na: 1\nb: 2\n---\n", "a", "b", "---\nb: 1\nb: 2\n---\n"},
      {"---\na: x:y\n---\n", "a", "long key", "---\nlong key: x:y\n---\n"},
      {"No block", "a", "b", "No block"},
      // Only the new key is checked.
      {"---\na: 1\n---\n", "-bad", "b", "---\na: 1\n---\n"},
  };
  for (const auto& c : cases) {
    auto r = rename_key(c.note, c.from, c.to);
    ASSERT_TRUE(r.has_value()) << c.note;
    EXPECT_EQ(*r, c.out) << c.note;
  }
  auto bad = rename_key("---\na: 1\n---\n", "a", "b:c");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), kBadKey);
}

TEST(ValueRaw, InlineAndIndented) {
  struct Case {
    const char* note;
    const char* key;
    // An empty string means the key exists without a value; no value at all means that the key or
    // the block is missing.
    std::optional<std::string> out;
  };
  // Text on the key's own line wins, and indented lines below it are then ignored. Otherwise the
  // indented lines are trimmed and joined by line feeds, whatever line ends the note uses. A blank
  // line before the first of them is dropped, but one between them stays, so the fifth row gives
  // `a`, an empty line and `b`.
  const Case cases[] = {
      {"---\na:   x y  \n---\n", "a", "x y"},
      {"---\naliases:\n  - a\n  - b\nnext: 1\n---\n", "aliases", "- a\n- b"},
      {"---\naliases:\r\n  - a\r\n\t- b\r\n---\r\n", "aliases", "- a\n- b"},
      {"---\nempty:\nnext: 1\n---\n", "empty", ""},
      {"---\nk:\n   \n  a\n   \n  b\n---\n", "k", "a\n\nb"},
      {"---\nk: v\n  ignored\n---\n", "k", "v"},
      {"---\na: 1\n---\n", "missing", std::nullopt},
      {"No block", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(value_raw(c.note, c.key), c.out) << c.note;
}

TEST(Splice, ReplacesTheRange) {
  EXPECT_EQ(yaml::splice("abcdef", {1, 3}, "XY"), "aXYdef");
  EXPECT_EQ(yaml::splice("abc", {3, 3}, "d"), "abcd");
  EXPECT_EQ(yaml::splice("abc", {0, 3}, ""), "");
  // Offsets past the end are clamped to the length: 2..9 acts as 2..3, and 7..9 below acts as 3..3
  // and appends.
  EXPECT_EQ(yaml::splice("abc", {2, 9}, "X"), "abX");
  EXPECT_EQ(yaml::splice("abc", {7, 9}, "X"), "abcX");
  std::string out = "x";
  // The pair is added to what `out` already holds, without a line end, so the caller has to write
  // one.
  yaml::push_pair(out, "k", "");
  EXPECT_EQ(out, "xk: ");
}

}  // namespace
}  // namespace markdown::frontmatter::frontmatter_edit
