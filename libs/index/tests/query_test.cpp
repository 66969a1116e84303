/*
 * Parses query strings and compares the outcome with a compact text form, so that one table row
 * can state a whole parse tree or an error message. The local `parse` runs the real parser and
 * renders alternatives, exclusions and the case switch, calling `show` for a clause, which calls
 * `join` for word lists. The tables cover grouping, field operators, switches and errors. The
 * limits test builds its queries in loops, and the last test reads the parsed query directly to
 * check the order of its positive terms.
 */
#include <gtest/gtest.h>

#include <string>

#include "index/search/query.hpp"

namespace {

namespace q = vt::index::search::query;

// An empty list gives an empty string, which is how `task:` without words shows as `task:()`.
std::string join(const std::vector<std::string>& w) {
  std::string s;
  for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
  return s;
}

std::string show(const q::Clause& c) {
  // The typed form is added just where it differs from the word searched for: `Garden` shows as
  // `garden/Garden`, `apple` as `apple`.
  if (auto* t = std::get_if<q::Term>(&c)) return t->word == t->typed ? t->word : t->word + "/" + t->typed;
  if (auto* p = std::get_if<q::Phrase>(&c)) return "\"" + join(p->words) + "\"";
  if (auto* p = std::get_if<q::Path>(&c)) return "path:" + p->value;
  if (auto* p = std::get_if<q::File>(&c)) return "file:" + p->value;
  if (auto* p = std::get_if<q::Tag>(&c)) return "tag:" + p->value;
  if (auto* p = std::get_if<q::Line>(&c)) return "line:(" + join(p->words) + ")";
  if (auto* p = std::get_if<q::Section>(&c)) return "section:(" + join(p->words) + ")";
  if (auto* p = std::get_if<q::Block>(&c)) return "block:(" + join(p->words) + ")";
  // The last alternative is taken with `std::get`, which throws on a clause type that the chain
  // above does not handle, so a new type cannot pass unnoticed.
  auto& t = std::get<q::Task>(c);
  // Indexed by the numeric value of `state`, so the order here must follow that enum.
  const char* names[] = {"task", "task-todo", "task-done"};
  return std::string(names[static_cast<int>(t.state)]) + ":(" + join(t.words) + ")";
}

// The parse result written compactly: alternatives in brackets, then the
// exclusions after a minus sign, then `case` when letter case must match;
// or the error message.
std::string parse(std::string_view text, bool match_case = false) {
  // `match_case` is the starting setting; a switch inside the query overrides it.
  auto r = q::SearchQuery::parse_with(text, match_case);
  if (!r) return "error: " + r.error().message();
  std::string s;
  for (const auto& alt : r->alternatives) {
    std::string a;
    for (const auto& c : alt) a += (a.empty() ? "" : ", ") + show(c);
    s += (s.empty() ? "[" : " [") + a + "]";
  }
  // Exclusions stand outside the alternatives because they belong to the whole query: `a OR -b`
  // gives `[a] -b`.
  for (const auto& c : r->exclusions) s += " -" + show(c);
  if (r->match_case) s += " case";
  return s;
}

struct Case {
  const char* query;
  const char* expected;
};

TEST(QueryParse, Structure) {
  // Parentheses do not distribute: `(alpha OR beta) gamma` splits at the OR into `alpha` and `beta
  // gamma`. A negated group excludes its words one by one, and inside it OR is an ordinary word,
  // hence `-or/OR`. Outside, lower-case `or` is a word too. A word that breaks into several
  // tokens, such as `foo-bar`, becomes a phrase, while a quoted single word becomes a plain term.
  const Case cases[] = {
      {"apple OR pear tart", "[apple] [pear, tart]"},
      {"(alpha OR beta) gamma", "[alpha] [beta, gamma]"},
      {"x -(obsolete old)", "[x] -obsolete -old"},
      {"x -(a OR b)", "[x] -a -or/OR -b"},
      {"a OR -b", "[a] -b"},
      {"- a b", "[b] -a"},
      {"a) b", "[a, b]"},
      {"((a b))", "[a, b]"},
      {"((((((((a))))))))", "[a]"},
      {"a or b", "[a, or, b]"},
      {"\"red apple\" note", "[\"red apple\", note]"},
      {"\"note\"", "[note]"},
      {"foo-bar foo:bar", "[\"foo bar\", \"foo bar\"]"},
      {"note:12", "[\"note 12\"]"},
      {"Garden", "[garden/Garden]"},
      {"a\"b c\"", "[a, \"b c\"]"},
      // A word without a token is dropped, with an OR it leaves alone.
      {"🗂️ filing", "[filing]"},
      {"🗂️ OR filing", "[filing]"},
      {"filing OR !!", "[filing]"},
      {"x -!! y", "[x, y]"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.query), c.expected) << c.query;
}

TEST(QueryParse, FieldOperatorsAndSwitches) {
  // Operator names ignore letter case and their values are lowered. A tag in parentheses stays one
  // value with its inner space, whereas `line:` and its kin take a list of words. A switch
  // swallows the text attached to it, so `x` in `ignore-case:x` is no term, and the later of two
  // switches wins. A negated switch changes nothing and excludes nothing.
  const Case cases[] = {
      {"TAG:#Project", "[tag:project]"},
      {"tag:(#a)", "[tag:a]"},
      {"tag:(a b)", "[tag:a b]"},
      {"tag:( A )", "[tag:a]"},
      {"path:notes//", "[path:notes]"},
      {"path:Projects/A.md", "[path:projects/a.md]"},
      {"file:Plan", "[file:plan]"},
      {"line:(milk eggs)", "[line:(milk eggs)]"},
      {"section:(Budget 2024)", "[section:(budget 2024)]"},
      {"block:x", "[block:(x)]"},
      {"task:", "[task:()]"},
      {"task-todo:milk", "[task-todo:(milk)]"},
      {"task-done:(Buy milk)", "[task-done:(buy milk)]"},
      {"match-case:yes Garden", "[garden/Garden] case"},
      {"Garden -ignore-case:", "[garden/Garden]"},
      {"ignore-case:x match-case: a", "[a] case"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.query), c.expected) << c.query;
  EXPECT_EQ(parse("Garden ignore-case:", true), "[garden/Garden]");
  EXPECT_EQ(parse("Garden", true), "[garden/Garden] case");
}

TEST(QueryParse, Errors) {
  // Exclusions alone count as an empty query, since nothing is left to search for. Text without a
  // token, such as `!!`, is an empty term when it stands alone, though beside a real word it is
  // dropped. With both a quote and a parenthesis left open, the quote is reported. An OR needs a
  // clause on both sides, and neither a switch nor a leading exclusion serves as one.
  const Case cases[] = {
      {"", "error: query is empty or has only operators"},
      {"  \t ", "error: query is empty or has only operators"},
      {"match-case:", "error: query is empty or has only operators"},
      {"-obsolete", "error: query is empty or has only operators"},
      {"-(obsolete old)", "error: query is empty or has only operators"},
      {"-(a OR b)", "error: query is empty or has only operators"},
      {"-b OR a", "error: invalid query: misplaced OR"},
      {"a OR", "error: invalid query: misplaced OR"},
      {"OR a", "error: invalid query: misplaced OR"},
      {"a OR OR b", "error: invalid query: misplaced OR"},
      {"a OR match-case:", "error: invalid query: misplaced OR"},
      {"--a", "error: invalid query: double negation"},
      {"a -", "error: invalid query: negation without a term"},
      {"\"word", "error: unterminated quote in query"},
      {"(a b", "error: invalid query: unterminated parenthesis"},
      {"tag:(a b", "error: invalid query: unterminated parenthesis"},
      {"(((((((((a)))))))))", "error: invalid query: too many nested groups"},
      {"(a \"b)", "error: unterminated quote in query"},
      {"tag:a#b", "error: invalid query: tag: needs an argument"},
      {"tag:#", "error: invalid query: tag: needs an argument"},
      {"path:/", "error: invalid query: path: needs an argument"},
      {"file:", "error: invalid query: file: needs an argument"},
      {"line:!!", "error: invalid query: line: needs an argument"},
      {"SECTION:", "error: invalid query: section: needs an argument"},
      {"\"\"", "error: invalid query: empty term"},
      {"-!!!", "error: invalid query: empty term"},
      {"#", "error: invalid query: empty term"},
      {"🗂️", "error: invalid query: empty term"},
      {"!! OR ??", "error: invalid query: empty term"},
      {"foo /bar/", "error: unsupported search: regex search"},
      {"//", "error: unsupported search: regex search"},
      {"-/x/", "error: unsupported search: regex search"},
      {"\"/x/\"", "error: unsupported search: regex search"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.query), c.expected) << c.query;
}

TEST(QueryParse, Limits) {
  std::string words;
  for (int i = 0; i < 33; ++i) words += "w" + std::to_string(i) + " ";
  EXPECT_EQ(parse(words), "error: query has 33 terms, at most 32 allowed");
  std::string phrase = "\"";
  // The words of a phrase count singly: these 32 just fit, and `extra` makes 33.
  for (int i = 0; i < 32; ++i) phrase += "p" + std::to_string(i) + " ";
  EXPECT_EQ(parse(phrase + "\"").substr(0, 2), "[\"");
  EXPECT_EQ(parse(phrase + "\" extra"), "error: query has 33 terms, at most 32 allowed");
  EXPECT_EQ(parse("a b -c").substr(0, 6), "[a, b]");
  std::string negated;
  // Repeats and exclusions count as well: 32 times `w` plus `-x` is 33.
  for (int i = 0; i < 32; ++i) negated += "w ";
  EXPECT_EQ(parse(negated + "-x"), "error: query has 33 terms, at most 32 allowed");
  // `task:` without words counts one term.
  std::string tasks;
  for (int i = 0; i < 33; ++i) tasks += "task: ";
  EXPECT_EQ(parse(tasks), "error: query has 33 terms, at most 32 allowed");

  EXPECT_EQ(parse("abc" + std::string(997, ' ')), "[abc]");
  // Blanks count towards the length, and the length is checked before emptiness, or this would be
  // reported as an empty query.
  EXPECT_EQ(parse(std::string(1001, ' ')), "error: query longer than 1000 chars: 1001");
  std::string wide = "é";
  for (int i = 1; i < 1000; ++i) wide += " ";
  // Two one-byte spaces give way to a two-byte letter and a space, so the text stays at 1000
  // characters but takes 1002 bytes.
  wide.replace(wide.size() - 2, 2, "é ");
  EXPECT_EQ(parse(wide), "[é, é]");  // characters are counted, not bytes
}

TEST(QueryParse, PositiveTermsInClauseOrder) {
  auto r = q::SearchQuery::parse_with("b \"c a\" tag:x OR line:(d b) task: -e", false);
  ASSERT_TRUE(r.has_value());
  // Repeated words are kept, as `b` shows; the tag, the task without words and the exclusion add
  // nothing.
  EXPECT_EQ(r->positive_terms(), (std::vector<std::string>{"b", "c", "a", "d", "b"}));
}

}  // namespace
