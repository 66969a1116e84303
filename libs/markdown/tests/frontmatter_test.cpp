/*
 * Checks the frontmatter reader from its smallest parts upwards: one value, one key line, one
 * physical line, the fences, then whole blocks, and last the spans that locate an entry for
 * editing. All ranges are half-open byte offsets into the text that was passed in. Most tests are
 * tables of input and expected result, using short makers for the expected values. Values are
 * compared by kind as well as content, so text that looks like a number, a date or raw YAML must
 * come out as the right one of these.
 */
#include "markdown/frontmatter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace markdown::frontmatter::yaml {
namespace {

// These makers name the expected kind outright, because the same characters can be text in one
// case and raw or a date in another.
Value T(std::string s) { return Value::text(std::move(s)); }
Value B(bool b) { return Value::boolean(b); }
Value N(double d) { return Value::number(d); }
Value D(std::string s) { return Value::date(std::move(s)); }
Value R(std::string s) { return Value::raw(std::move(s)); }
Value L(std::vector<Value> v) { return Value::list(std::move(v)); }

// A readable form for failure messages.
std::string show(const Value& v) {
  // Each case asks for the alternative that the kind has just named, so the pointer is not null. A
  // new kind needs its own case here, or it prints as a question mark.
  switch (v.kind()) {
    case Value::Kind::Text: return "Text(" + v.get_if<Value::Text>()->text + ")";
    case Value::Kind::Bool: return v.get_if<Value::Bool>()->value ? "Bool(true)" : "Bool(false)";
    // std::to_string writes six decimals, so two different small numbers can look equal in a
    // message although the comparison tells them apart.
    case Value::Kind::Number: return "Number(" + std::to_string(v.get_if<Value::Number>()->value) + ")";
    case Value::Kind::Date: return "Date(" + v.get_if<Value::Date>()->text + ")";
    case Value::Kind::Raw: return "Raw(" + v.get_if<Value::Raw>()->text + ")";
    case Value::Kind::List: {
      std::string s = "List[";
      for (const auto& i : v.get_if<Value::List>()->items) s += show(i) + ";";
      return s + "]";
    }
  }
  return "?";
}

TEST(ParseScalar, Kinds) {
  // A number too large for a double becomes infinity, and one too small becomes zero; neither
  // falls back to text.
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* in;
    // Raw marks YAML that is kept but not interpreted: an unquoted value with a colon, such as
    // `12:30`, or one that starts with `&`, `*`, `>` or `|`.
    Value out;
  };
  // Single quotes lose only the outer pair, and a doubled quote inside becomes one. In double
  // quotes an unknown or malformed escape loses just its backslash, so `\xg1` gives `xg1`, while
  // `\xe9` gives é as UTF-8. Dates are judged by shape and not by the calendar, so February 30
  // passes. A list splits at commas outside quotes and inner brackets; `[,]` has two empty items,
  // but blank brackets have none.
  const Case cases[] = {
      {"", T("")},
      {"   ", T("")},
      {"hello", T("hello")},
      {"  hello world  ", T("hello world")},
      {"'it''s'", T("it's")},
      {"''", T("")},
      {"'", T("'")},
      {"'a' b'", T("a' b")},
      {"\"a\\\"b\"", T("a\"b")},
      {"\"x\\y\"", T("xy")},
      {"\"\\n\\r\\t\"", T("\n\r\t")},
      {"\"a\\\\b\"", T("a\\b")},
      {"\"end\\\"", T("end\\")},
      {"\"\"", T("")},
      {"\"", T("\"")},
      {"\"\\x1b[0m\"", T("\x1b[0m")},
      {"\"\\x0c\\x7F\"", T("\x0c\x7f")},
      {"\"\\xe9\"", T("\xc3\xa9")},
      {"\"\\xg1\"", T("xg1")},
      {"\"\\x1\"", T("x1")},
      {"TRUE", B(true)},
      {"false", B(false)},
      {"fAlSe", B(false)},
      {"yes", T("yes")},
      {"'true'", T("true")},
      {"2024-01-01", D("2024-01-01")},
      {"2024-01-01T10:00", D("2024-01-01T10:00")},
      {"2024-01-01 10:00", D("2024-01-01 10:00")},
      {"2024-02-30", D("2024-02-30")},
      {"2024-1-1", T("2024-1-1")},
      {"2024-01-01x", T("2024-01-01x")},
      {"2024-01-01t10:00", R("2024-01-01t10:00")},
      {"42", N(42)},
      {"-1.5", N(-1.5)},
      {"+7", N(7)},
      {".5", N(0.5)},
      {"5.", N(5)},
      {"1e3", N(1000)},
      {"1E-2", N(0.01)},
      {"1e999", N(inf)},
      {"-1e999", N(-inf)},
      {"1e-999", N(0)},
      {".inf", T(".inf")},
      {"1.2.3", T("1.2.3")},
      {"1-2", T("1-2")},
      {"1e", T("1e")},
      {"+-1", T("+-1")},
      {"e5", T("e5")},
      {"12:30", R("12:30")},
      {"https://example.org/a", R("https://example.org/a")},
      {"&anchor", R("&anchor")},
      {"*alias", R("*alias")},
      {">", R(">")},
      {"|", R("|")},
      {"#not-a-comment", T("#not-a-comment")},
      {"[]", L({})},
      {"[ ]", L({})},
      {"[a, b]", L({T("a"), T("b")})},
      {"[a,]", L({T("a"), T("")})},
      {"[,]", L({T(""), T("")})},
      {"[a, 'b, c', [d, e]]", L({T("a"), T("b, c"), L({T("d"), T("e")})})},
      {"[\"x]\", y]", L({T("x]"), T("y")})},
      {"[1, true, 2024-05-01, a:b]", L({N(1), B(true), D("2024-05-01"), R("a:b")})},
      {"[a]]", L({T("a]")})},
      {"[[a, b], c]", L({L({T("a"), T("b")}), T("c")})},
      {"['unclosed, b]", L({T("'unclosed, b")})},
      {"[a", T("[a")},
  };
  for (const auto& c : cases) {
    Value got = parse_scalar(c.in);
    EXPECT_EQ(got, c.out) << "input: " << c.in << "\n got: " << show(got) << "\nwant: " << show(c.out);
  }
}

TEST(ParseScalar, DeepFlowListsAreCappedAndKeptRaw) {
  // This builds exactly the deepest nesting that is still parsed into lists, with a single x in
  // the middle.
  std::string at_cap(kMaxListDepth, '[');
  at_cap += "x";
  at_cap += std::string(kMaxListDepth, ']');
  Value v = parse_scalar(at_cap);
  for (std::size_t depth = 0; depth < kMaxListDepth; ++depth) {
    // The kind is asserted first because get_if has no list to return for another kind, and the
    // next lines use its result at once.
    ASSERT_EQ(v.kind(), Value::Kind::List) << depth;
    ASSERT_EQ(v.get_if<Value::List>()->items.size(), 1u);
    // The item is copied out before `v` is replaced, since `v` owns the list that the item lives
    // in.
    Value inner = v.get_if<Value::List>()->items[0];
    v = std::move(inner);
  }
  EXPECT_EQ(v, T("x"));

  // One level more: the innermost bracketed piece stays raw text.
  std::string over = "[" + at_cap + "]";
  // With one bracket pair more than the cap, all the allowed levels are still lists, and what
  // remains in the middle is the unparsed `[x]`.
  v = parse_scalar(over);
  for (std::size_t depth = 0; depth < kMaxListDepth; ++depth) {
    Value inner = v.get_if<Value::List>()->items[0];
    v = std::move(inner);
  }
  EXPECT_EQ(v, R("[x]"));

  // A huge nesting neither overflows the stack nor takes quadratic time.
  std::string huge(200000, '[');
  huge += std::string(200000, ']');
  // Only the outermost kind is checked; the point is that the call returns for 400,000 brackets.
  EXPECT_EQ(parse_scalar(huge).kind(), Value::Kind::List);
}

// This is a test of characters only: at least one digit, and nothing but digits, dots, signs and
// the exponent letter. `1.2.3` passes here and yet parse_scalar returns it as text, so a true
// result does not promise that the conversion succeeds.
TEST(IsNumber, CharacterRule) {
  EXPECT_TRUE(is_number("1"));
  EXPECT_TRUE(is_number("1.2.3"));
  EXPECT_TRUE(is_number("-e+1"));
  EXPECT_FALSE(is_number(""));
  EXPECT_FALSE(is_number("e"));
  EXPECT_FALSE(is_number(".inf"));
  EXPECT_FALSE(is_number("1 2"));
}

TEST(SplitKey, Rules) {
  struct Case {
    const char* line;
    bool key;
    const char* k;
    const char* v;
  };
  // The split is at the first colon and needs no space after it, so `a:b` is a pair and the
  // address keeps its later colon. The value is trimmed, but the key keeps its trailing spaces,
  // which parse removes later. A leading blank, an empty key or leading YAML punctuation means
  // that the line is no key.
  const Case cases[] = {
      {"title: Hello", true, "title", "Hello"},
      {"a:b", true, "a", "b"},
      {"title  :  x  ", true, "title  ", "x"},
      {"\"quoted key\": v", true, "\"quoted key\"", "v"},
      {"url: http://x", true, "url", "http://x"},
      {"empty:", true, "empty", ""},
      {"no colon", false, "", ""},
      {":x", false, "", ""},
      {" a: b", false, "", ""},
      {"\ta: b", false, "", ""},
      {"#a: b", false, "", ""},
      {"&a: b", false, "", ""},
      {"*a: b", false, "", ""},
      {"-a: b", false, "", ""},
      {">a: b", false, "", ""},
      {"|a: b", false, "", ""},
      {"[a]: b", false, "", ""},
      {"{a}: b", false, "", ""},
  };
  for (const auto& c : cases) {
    auto s = split_key(c.line);
    ASSERT_EQ(s.has_value(), c.key) << c.line;
    // Rows that expect no key leave `k` and `v` empty, and these are not compared.
    if (s) {
      EXPECT_EQ(s->key, c.k) << c.line;
      EXPECT_EQ(s->value, c.v) << c.line;
    }
  }
}

TEST(LineAt, Fields) {
  // The offsets are: `ab` at 0, CRLF at 2, the tab at 4, `c` at 5, a line feed at 6, and é in
  // bytes 7 and 8, for a size of 9.
  const std::string_view text = "ab\r\n\tc\n\xc3\xa9";
  auto l0 = Line::at(text, 0);
  ASSERT_TRUE(l0);
  EXPECT_EQ(l0->text, "ab");
  // `end` stops before the whole CRLF pair, while `next` is the first byte after it.
  EXPECT_EQ(l0->end, 2u);
  EXPECT_EQ(l0->next, 4u);
  EXPECT_FALSE(l0->indented);
  auto l1 = Line::at(text, 4);
  EXPECT_EQ(l1->text, "\tc");
  EXPECT_TRUE(l1->indented);
  EXPECT_EQ(l1->next, 7u);
  auto l2 = Line::at(text, 7);
  EXPECT_EQ(l2->text, "\xc3\xa9");
  EXPECT_EQ(l2->next, text.size());
  // The end of the text still yields a line, an empty one whose `next` equals its `start`. A loop
  // that steps by `next` must stop here itself, or it would not move on.
  auto end = Line::at(text, text.size());
  ASSERT_TRUE(end);
  EXPECT_EQ(end->text, "");
  EXPECT_EQ(end->start, end->next);
  EXPECT_FALSE(Line::at(text, 8).has_value()) << "inside a character";
  EXPECT_FALSE(Line::at(text, text.size() + 1).has_value());
  EXPECT_EQ(Line::at("\r\n", 0)->text, "");
  EXPECT_EQ(Line::at("a\r", 0)->text, "a\r") << "a carriage return without line feed stays";
}

TEST(Locate, Fences) {
  struct Case {
    const char* note;
    std::optional<Located> where;
  };
  // The first range is the whole block with both fences, the second only the lines between them.
  // In the first row the body starts after the 4 bytes of the opening fence, its line takes 13
  // bytes up to 17, and the closing fence ends at 21. The first closing fence wins. The opening
  // one must be exactly three dashes at byte 0, so a byte order mark, a space or a blank line
  // before it means no block.
  const Case cases[] = {
      {"---\ntitle: Hello\n---\nBody", Located{{0, 21}, {4, 17}}},
      {"---\r\ntitle: Hello\r\n---\r\nBody", Located{{0, 24}, {5, 19}}},
      {"---\n---\n", Located{{0, 8}, {4, 4}}},
      {"---\n---", Located{{0, 7}, {4, 4}}},
      {"---\na: 1\n---", Located{{0, 12}, {4, 9}}},
      {"---\na\n---\nb\n---\n", Located{{0, 10}, {4, 6}}},
      {"--- \na\n---\n", std::nullopt},
      {"\n---\na\n---\n", std::nullopt},
      {"\xef\xbb\xbf---\na\n---\n", std::nullopt},
      {" ---\na\n---\n", std::nullopt},
      {"---\na\n", std::nullopt},
      {"---", std::nullopt},
      {"---\na\n--- \n----\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(locate(c.note), c.where) << c.note;
}

TEST(Parse, EntriesOfANote) {
  auto fm = parse("---\ntitle: Hello\n---\nBody text");
  ASSERT_TRUE(fm);
  ASSERT_EQ(fm->entries.size(), 1u);
  EXPECT_EQ(fm->entries[0].first, "title");
  EXPECT_EQ(fm->entries[0].second, T("Hello"));
  EXPECT_EQ(fm->range, (Range{0, 21}));
  // `raw` holds the bytes that `range` covers, both fences and the last line end included.
  EXPECT_EQ(fm->raw, "---\ntitle: Hello\n---\n");

  auto crlf = parse("---\r\ntitle: Hello\r\n---\r\nBody text");
  ASSERT_TRUE(crlf);
  // Line ends do not reach the entries, so the CRLF note gives the same values; only `raw` and the
  // offsets differ.
  EXPECT_EQ(crlf->entries, fm->entries);
  EXPECT_EQ(crlf->raw, "---\r\ntitle: Hello\r\n---\r\n");

  auto empty = parse("---\n---\nBody");
  // An empty block is still a block: the result is present with no entries, unlike the two
  // malformed notes below.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());

  EXPECT_FALSE(parse("--- \ntitle: x\n---\n"));
  EXPECT_FALSE(parse("---\ntitle: x\n"));
}

TEST(Parse, BlockStructure) {
  struct Case {
    const char* body;
    std::vector<std::pair<std::string, Value>> entries;
  };
  // Indented lines form a list when each is a dash item; blank lines and comment lines between
  // items are skipped. A line that is no item makes the value raw from that line on, so a, b, c,
  // `- d` gives `c` and `- d`. Text on the key's line also makes it raw once indented lines
  // follow. A dash needs a space after it to open an item, so `-` and `-x` stay raw while `- ` is
  // an empty item. Repeated keys are all kept, in order.
  const Case cases[] = {
      {"tags:\n  - a\n  - b\n", {{"tags", L({T("a"), T("b")})}}},
      {"tags: [a, b]\n", {{"tags", L({T("a"), T("b")})}}},
      {"tags:\n\t- 1\n - true\n", {{"tags", L({N(1), B(true)})}}},
      {"tags:\n  - a\n  more\n", {{"tags", R("more")}}},
      {"tags:\n  - a\n  - b\n  c\n  - d\n", {{"tags", R("c\n- d")}}},
      {"nested:\n  x: 1\n  y: 2\n", {{"nested", R("x: 1\ny: 2")}}},
      {"text: first\n  second\n  third\n", {{"text", R("first\nsecond\nthird")}}},
      {"block: |\n  line one\n  line two\n", {{"block", R("|\nline one\nline two")}}},
      {"flow: [a]\n  - b\n", {{"flow", R("[a]\n- b")}}},
      {"empty:\n", {{"empty", T("")}}},
      {"empty:\nnext: 1\n", {{"empty", T("")}, {"next", N(1)}}},
      {"dash:\n  -\n", {{"dash", R("-")}}},
      {"dash:\n  -x\n", {{"dash", R("-x")}}},
      {"list:\n  - a\n\n  - b\n", {{"list", L({T("a"), T("b")})}}},
      {"list:\n  - a\n  # note\n  - b\n", {{"list", L({T("a"), T("b")})}}},
      {"# comment: x\n\na: 1\n", {{"a", N(1)}}},
      {"  orphan: 1\na: 2\n", {{"a", N(2)}}},
      {"- item: x\n[x]: y\n#h: z\nk: v\n", {{"k", T("v")}}},
      // Dash lines at the key's own column are its list when they follow it
      // directly; elsewhere they stay ignored.
      {"aliases:\n- Alias one\n- 'Two'\ntags:\n- evergreen\n", {{"aliases", L({T("Alias one"), T("Two")})},
                                                                   {"tags", L({T("evergreen")})}}},
      {"a:\n- x\n\n- y\nb: 1\n- z\n", {{"a", L({T("x")})}, {"b", N(1)}}},
      {"a:\n- x\n  more\n", {{"a", R("more")}}},
      {"a:\r\n- \r\n- x\r\n", {{"a", L({T(""), T("x")})}}},
      {"tag: a\ntag: b\n", {{"tag", T("a")}, {"tag", T("b")}}},
      {"key  : value\n", {{"key", T("value")}}},
      {"'quoted': v\n", {{"'quoted'", T("v")}}},
      {"a: 'x'\r\nb: \"y\"\r\n", {{"a", T("x")}, {"b", T("y")}}},
  };
  for (const auto& c : cases) {
    std::string note = std::string("---\n") + c.body + "---\nbody";
    auto fm = parse(note);
    ASSERT_TRUE(fm) << c.body;
    // The sizes must match before the loop below indexes both vectors.
    ASSERT_EQ(fm->entries.size(), c.entries.size()) << c.body;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(fm->entries[i].first, c.entries[i].first) << c.body;
      EXPECT_EQ(fm->entries[i].second, c.entries[i].second)
          << c.body << "\n got: " << show(fm->entries[i].second) << "\nwant: " << show(c.entries[i].second);
    }
  }
}

TEST(Parse, BlockListAtTheEndOfTheBody) {
  // A key with an empty value on the last body line has no next line.
  auto fm = parse("---\nk:\n---\n  - a\n");
  ASSERT_TRUE(fm);
  // The dash line comes after the closing fence and so belongs to the body of the note; the key
  // must not pick it up as its list.
  EXPECT_EQ(fm->entries[0].second, T(""));
}

TEST(Parse, ParseYamlKeepsRawValueText) {
  auto entries = parse_yaml("a:   x y  \nb:\n  - 1\n");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].raw, "x y");
  // `raw` covers only the trimmed text on the key's own line, so it is empty for a list written
  // below the key.
  EXPECT_EQ(entries[1].raw, "");
}

TEST(Frontmatter, GetReturnsTheFirstExactKey) {
  auto fm = parse("---\ntag: a\nTag: c\ntag: b\n---\n");
  ASSERT_TRUE(fm);
  // get returns a pointer that is null when no key matches. The match is on the whole key and on
  // its case, so `TAG` and `ta` both miss.
  ASSERT_NE(fm->get("tag"), nullptr);
  EXPECT_EQ(*fm->get("tag"), T("a"));
  EXPECT_EQ(*fm->get("Tag"), T("c"));
  EXPECT_EQ(fm->get("TAG"), nullptr);
  EXPECT_EQ(fm->get("ta"), nullptr);
  // The second `tag` stays in the entries even though get does not reach it.
  EXPECT_EQ(fm->entries.size(), 3u);
}

TEST(FindKey, AListAtTheKeysColumnBelongsToIt) {
  const std::string body = "aliases:\n- one\n- two\nnext: 1\n- stray\n";
  auto list = find_key(body, "aliases");
  ASSERT_TRUE(list);
  EXPECT_EQ(body.substr(list->start, list->end - list->start), "aliases:\n- one\n- two\n");
  auto next = find_key(body, "next");
  ASSERT_TRUE(next);
  // `next` already has a value on its line, so the dash line below it is not part of the entry,
  // and replacing the entry would leave that line alone.
  EXPECT_EQ(body.substr(next->start, next->end - next->start), "next: 1\n");
}

TEST(FindKey, Spans) {
  // The body covers the ways an entry can end: at the next key, at a blank line, after an indented
  // continuation line, and at the end of the text without a line feed.
  const std::string body = "a: 1\nlist:\n  - x\n  - y\n\nb : 2\r\n  cont\nc: 3";
  auto a = find_key(body, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(body.substr(a->start, a->end - a->start), "a: 1\n");
  EXPECT_EQ(a->terminator, "\n");
  auto list = find_key(body, "list");
  ASSERT_TRUE(list);
  // The blank line after the list is left out of the span, so removing the entry keeps it.
  EXPECT_EQ(body.substr(list->start, list->end - list->start), "list:\n  - x\n  - y\n");
  auto b = find_key(body, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(body.substr(b->start, b->end - b->start), "b : 2\r\n  cont\n");
  // The terminator is taken from the key's line and not from the end of the span, whose last line
  // ends in a bare line feed.
  EXPECT_EQ(b->terminator, "\r\n");
  auto c = find_key(body, "c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->end, body.size());
  // The last entry has no line end, and the empty terminator says so; text written after it needs
  // a line break first.
  EXPECT_EQ(c->terminator, "");
  EXPECT_FALSE(find_key(body, "x"));
  // A list item is not found under its own text, because an indented line is never a key.
  EXPECT_FALSE(find_key(body, "  - x"));
  EXPECT_FALSE(find_key(body, "b ")) << "trailing spaces of the key part are removed";
}

}  // namespace
}  // namespace markdown::frontmatter::yaml
