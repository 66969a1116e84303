/*
 * Runs the program's own TOML and TypeScript grammars over a sample text each and checks the
 * scopes of chosen pieces. `highlight` compiles and links one grammar and returns the text with
 * its spans, and the tables then ask for a piece, optionally after an anchor, and the scope
 * expected there. Both tests finish by checking that the last span has only the grammar's base
 * scope, so nothing opened in the sample is still open at its end.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/grammar.hpp"
#include "syntax/own.hpp"
#include "syntax/parse.hpp"

namespace {

using syntax::parse::Span;

// Keeps the text beside its spans, because `begin` and `end` are offsets that mean something only
// for this very text.
struct Highlighted {
  std::string text;
  std::vector<Span> spans;
  // The innermost scope over the first occurrence of `piece` after `from`,
  // when one span covers all of it.
  std::string innermost(std::string_view piece, std::string_view from = "") const {
    // The search starts behind the first occurrence of `from`, so an anchor can select a later `=`
    // or `}`. Both `piece` and `from` have to occur in the text.
    auto at = text.find(piece, from.empty() ? 0 : text.find(from) + from.size());
    for (const auto& s : spans) {
      if (s.begin <= at && at + piece.size() <= s.end) {
        // Scopes are joined with spaces from the outermost to the innermost, so the part after the
        // last space is the innermost one: `source.toml comment.x` would give `comment.x`. Without
        // a space the whole string is the answer.
        auto space = s.scopes.rfind(' ');
        return space == std::string::npos ? s.scopes : s.scopes.substr(space + 1);
      }
    }
    return "(split)";
  }
  // Same search as `innermost`, but with the whole scope string, which also shows outer scopes
  // that should be gone.
  std::string all(std::string_view piece, std::string_view from = "") const {
    auto at = text.find(piece, from.empty() ? 0 : text.find(from) + from.size());
    for (const auto& s : spans) {
      if (s.begin <= at && at + piece.size() <= s.end) return s.scopes;
    }
    return "(split)";
  }
};

Highlighted highlight(std::string_view grammar_text, std::string text) {
  auto g = syntax::grammar::compile(grammar_text);
  EXPECT_TRUE(g) << g.error();
  syntax::grammar::Set set;
  set.add(std::move(*g));
  EXPECT_TRUE(set.link(true));
  auto spans = syntax::parse::highlight(set, set.grammars().front(), text);
  EXPECT_TRUE(spans) << spans.error();
  // The text is moved only after it has been highlighted, and the spans stay right because they
  // hold offsets and no pointers into it.
  return {std::move(text), spans ? *spans : std::vector<Span>{}};
}

TEST(OwnGrammars, AreDeclaredAsExpected) {
  auto toml = syntax::grammar::compile(syntax::own::toml());
  auto ts = syntax::grammar::compile(syntax::own::typescript());
  ASSERT_TRUE(toml && ts);
  EXPECT_EQ(toml->name, "TOML");
  EXPECT_EQ(toml->scope, "source.toml");
  EXPECT_EQ(toml->file_extensions, (std::vector<std::string>{"toml"}));
  EXPECT_EQ(ts->name, "TypeScript");
  EXPECT_EQ(ts->scope, "source.ts");
  EXPECT_EQ(ts->file_extensions, (std::vector<std::string>{"ts", "mts", "cts", "tsx"}));
  for (auto text : {syntax::own::toml(), syntax::own::typescript()}) {
    // The opening lines are pinned as text because `compile` does not report on a comment.
    EXPECT_TRUE(text.starts_with("%YAML 1.2\n---\n# The program's own"));
    EXPECT_EQ(text.find("first_line_match"), std::string_view::npos);
  }
}

TEST(OwnGrammars, TomlScopesEveryConstruct) {
  // The two block strings end in more quotes than they need. In `two""""` the first quote is
  // content and the last three close the string; in `''text'''''` the first two of the final five
  // are content. The line `empty =` has no value, to see that a missing one does not reach past
  // its line.
  auto h = highlight(syntax::own::toml(), R"(# top comment
title = "A \"quoted\" \u00e9 title" # trailing
[server.'alpha'."beta"]
bare-key_1 = 'C:\path'
[[products]]
enabled = true
when = 1979-05-27T07:32:00-08:00
day = 1979-05-27
at = 07:32:00
hex = 0xDEAD_beef
oct = 0o755
bin = 0b1101_0101
big = 1_000_000
neg = -17
pi = 3.1415e-2
inf_v = -inf
nan_v = nan
multi = """
one \
  two""""
lit = '''
raw ''text'''''
arr = [ 1, [2, "x"], { a = 1 }, # inside
  'y', ]
tbl = { name = "n", nested = { deep = [true] }, "q k" = 2 }
empty =
)");
  // `(split)` as the expected scope means that no single span covers the piece. `"x"` is such a
  // case, as its quotes have scopes of their own, while the bare `x` is in one span. The anchor
  // picks among equal pieces: `,` after `arr` separates array items, and `,` after `tbl` separates
  // table entries.
  struct Case {
    std::string piece, from, scope;
  } cases[] = {
      {"# top comment", "", "comment.line.number-sign.toml"},
      {"title", "", "meta.mapping.key.toml"},
      {"=", "title", "keyword.operator.assignment.toml"},
      {"\\\"", "title", "constant.character.escape.toml"},
      {"\\u00e9", "", "constant.character.escape.toml"},
      {" title", "\\u00e9", "string.quoted.double.toml"},
      {"# trailing", "", "comment.line.number-sign.toml"},
      {"server", "", "entity.name.tag.toml"},
      {".", "server", "punctuation.separator.key.toml"},
      {"alpha", "", "meta.mapping.key.toml"},
      {"]", "beta", "punctuation.definition.table.toml"},
      {"bare-key_1", "", "meta.mapping.key.toml"},
      {"C:\\path", "", "string.quoted.single.toml"},
      {"[[", "", "punctuation.definition.table.toml"},
      {"products", "", "entity.name.tag.toml"},
      {"]]", "", "punctuation.definition.table.toml"},
      {"true", "", "constant.language.toml"},
      {"1979-05-27T07:32:00-08:00", "", "constant.numeric.date.toml"},
      {"1979-05-27", "day", "constant.numeric.date.toml"},
      {"07:32:00", "at =", "constant.numeric.date.toml"},
      {"0xDEAD_beef", "", "constant.numeric.integer.hex.toml"},
      {"0o755", "", "constant.numeric.integer.octal.toml"},
      {"0b1101_0101", "", "constant.numeric.integer.binary.toml"},
      {"1_000_000", "", "constant.numeric.integer.toml"},
      {"-17", "", "constant.numeric.integer.toml"},
      {"3.1415e-2", "", "constant.numeric.float.toml"},
      {"-inf", "", "constant.numeric.float.toml"},
      {"nan", "nan_v", "constant.numeric.float.toml"},
      {"\\\n", "one", "constant.character.escape.toml"},
      {"two\"", "", "string.quoted.double.block.toml"},
      {"\"\"\"", "two\"", "punctuation.definition.string.end.toml"},
      {"raw ''text''", "", "string.quoted.single.block.toml"},
      {"[", "arr", "punctuation.definition.array.begin.toml"},
      {",", "arr", "punctuation.separator.array.toml"},
      {"2", "arr", "constant.numeric.integer.toml"},
      {"\"x\"", "", "(split)"},
      {"x", "[2, \"", "string.quoted.double.toml"},
      {"{", "arr", "punctuation.definition.inline-table.begin.toml"},
      {"# inside", "", "comment.line.number-sign.toml"},
      {"'y'", "", "(split)"},
      {"]", "'y', ", "punctuation.definition.array.end.toml"},
      {"name", "tbl", "meta.mapping.key.toml"},
      {",", "tbl", "punctuation.separator.inline-table.toml"},
      {"deep", "", "meta.mapping.key.toml"},
      {"true", "deep", "constant.language.toml"},
      // Values come before keys in an inline table, so a quoted key reads as a string.
      {"q k", "", "string.quoted.double.toml"},
      {"}", "\"q k\" = 2 ", "punctuation.definition.inline-table.end.toml"},
      {"empty", "", "meta.mapping.key.toml"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.innermost(c.piece, c.from), c.scope) << c.piece << " after " << c.from;
  // A finished composite value returns to the top level.
  EXPECT_EQ(h.all("\n", "tbl = {"), "source.toml");
  EXPECT_EQ(h.spans.back().scopes, "source.toml");
}

TEST(OwnGrammars, TypeScriptScopesEveryConstruct) {
  // The template string holds an object within an object, so three `}` follow before the text goes
  // on, and only the third may end the interpolation. The escaped quote in `'it\'s'` must not end
  // its string, or the lines below would be scoped wrongly.
  auto h = highlight(syntax::own::typescript(), R"(// line comment
/* block
   comment */
import { readFile } from "fs";
export default async function* walk(root: Path): Promise<Entry> {
  const text = 'it\'s';
  let n = 0x1F + 0b101 + 0o17 + 10n + 3.5e2;
  if (n >= 10 && !done) { return null; }
  class Tree extends Base implements Walker {}
  const s = `a ${ { k: { v: 1 } }.k } b ${name}`;
  this.emit(typeof n === "number" ? n : undefined);
  let t: string = x / 2;
}
)");
  // Several rows tell apart words that look alike: `walk` is a function being declared and `emit`
  // one being called, while `Path` is a named type and `string` a built-in one. The `/` in `x / 2`
  // has to be an operator and not the start of a comment.
  struct Case {
    std::string piece, from, scope;
  } cases[] = {
      {"// line comment", "", "comment.line.double-slash.ts"},
      {"comment */", "", "(split)"},
      {"   comment", "", "comment.block.ts"},
      {"import", "", "storage.modifier.ts"},
      {"from", "", "storage.modifier.ts"},
      {"fs", "", "string.quoted.double.ts"},
      {"export", "", "storage.modifier.ts"},
      {"async", "", "storage.modifier.ts"},
      {"function", "", "storage.type.ts"},
      {"walk", "", "entity.name.function.ts"},
      {"Path", "", "entity.name.type.ts"},
      {"Entry", "", "entity.name.type.ts"},
      {"const", "", "storage.type.ts"},
      {"\\'", "", "constant.character.escape.ts"},
      {"let", "", "storage.type.ts"},
      {"0x1F", "", "constant.numeric.integer.hexadecimal.ts"},
      {"0b101", "", "constant.numeric.integer.binary.ts"},
      {"0o17", "", "constant.numeric.integer.octal.ts"},
      {"10n", "", "constant.numeric.integer.ts"},
      {"3.5e2", "", "constant.numeric.ts"},
      {"+", "0x1F", "keyword.operator.ts"},
      {"if", "", "keyword.control.ts"},
      {">=", "", "keyword.operator.ts"},
      {"&&", "", "keyword.operator.ts"},
      {"return", "", "keyword.control.ts"},
      {"null", "", "constant.language.ts"},
      {"class", "", "storage.type.ts"},
      {"extends", "", "storage.modifier.ts"},
      {"Base", "", "entity.name.type.ts"},
      {"Walker", "", "entity.name.type.ts"},
      {"a ", "`", "string.quoted.template.ts"},
      {"${", "", "punctuation.section.interpolation.begin.ts"},
      {"1", "{ v:", "constant.numeric.ts"},
      // The nested braces close without ending the interpolation.
      {"}", ".k ", "punctuation.section.interpolation.end.ts"},
      {" b ", "", "string.quoted.template.ts"},
      {"this", "", "variable.language.ts"},
      {"emit", "", "variable.function.ts"},
      {"typeof", "", "keyword.control.ts"},
      {"===", "", "keyword.operator.ts"},
      {"undefined", "", "constant.language.ts"},
      {"string", "let t", "support.type.ts"},
      {"/", "x ", "keyword.operator.ts"},
  };
  for (const auto& c : cases) EXPECT_EQ(h.innermost(c.piece, c.from), c.scope) << c.piece << " after " << c.from;
  // The sample ends with a line break after the last `}`, so the base scope here shows that the
  // braces, strings and templates above have all been closed.
  EXPECT_EQ(h.spans.back().scopes, "source.ts");
}

}  // namespace
