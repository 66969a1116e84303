/*
 * Tests grammars from their YAML text to the scopes laid over a line. `compile` reads one text,
 * `Set::link` resolves references between contexts and grammars, and `highlight` or
 * `State::parse_line` runs the result, in that order. The loader tests stop after `compile`, while
 * the parser tests mostly go through `spans` and look at the scopes of single pieces. A large part
 * deals with input that would grow or loop without end, where an error that names the limit is
 * expected.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/grammar.hpp"
#include "syntax/parse.hpp"

namespace syntax::parse {
// It sits in the namespace of `Span` because GoogleTest finds `PrintTo` by argument-dependent
// lookup; with it, a failed comparison of span lists prints readable values.
void PrintTo(const Span& s, std::ostream* os) { *os << "{" << s.begin << ", " << s.end << ", \"" << s.scopes << "\"}"; }
}  // namespace syntax::parse

namespace {

using syntax::grammar::compile;
using syntax::grammar::Set;
using syntax::parse::Span;

// `extra` lands at the top level before `contexts:`, so it has to end with a line break, and
// `contexts` must bring its own indentation of two spaces.
std::string grammar(std::string contexts, std::string extra = "") {
  return "%YAML 1.2\n---\nname: Test\nscope: source.test\n" + extra + "contexts:\n" + contexts;
}

// Compiles and links one grammar, then gives the spans of `text`.
std::expected<std::vector<Span>, std::string> spans(const std::string& source, std::string_view text) {
  // Errors of the first two stages get a prefix that tells them apart from errors of the
  // highlighting itself.
  auto g = compile(source);
  if (!g) return std::unexpected("compile: " + g.error());
  Set set;
  set.add(std::move(*g));
  if (auto ok = set.link(true); !ok) return std::unexpected("link: " + ok.error());
  return syntax::parse::highlight(set, set.grammars().front(), text);
}

// The scopes over the first occurrence of `piece` in `text`, when one span covers it.
std::string scope_of(const std::vector<Span>& all, std::string_view text, std::string_view piece) {
  // Only the first occurrence counts, so pieces must be chosen to occur in `text` and to be found
  // first at the intended place.
  auto at = text.find(piece);
  for (const auto& s : all) {
    if (s.begin <= at && at + piece.size() <= s.end) return s.scopes;
  }
  return "(split)";
}

TEST(GrammarLoader, ReadsTheHeaderKeys) {
  auto g = compile(grammar("  main: []\n", "file_extensions: [tst, t2]\nfirst_line_match: '^#!'\nhidden: true\n"));
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->name, "Test");
  EXPECT_EQ(g->scope, "source.test");
  EXPECT_EQ(g->file_extensions, (std::vector<std::string>{"tst", "t2"}));
  EXPECT_EQ(g->first_line_match, "^#!");
  EXPECT_TRUE(g->hidden);
  // `name` may be left out, and the grammar then gets the default name; `scope` may not, as the
  // next test shows.
  auto unnamed = compile("scope: source.x\ncontexts:\n  main: []\n");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, syntax::grammar::kDefaultName);
}

TEST(GrammarLoader, RefusesBrokenAndHostileGrammars) {
  std::string deep(200, '[');
  // Ten items in `v0` and ten aliases in each later list make `v8` stand for 10^9 items when
  // followed, although the text is short. The loader has to count the nodes it visits, not the
  // bytes it reads.
  std::string alias_bomb = "scope: source.x\nv0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    alias_bomb += "v" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) alias_bomb += (k ? ", *a" : "*a") + std::to_string(i - 1);
    alias_bomb += "]\n";
  }
  alias_bomb += "contexts:\n  main: []\n";
  // `v0` has 8 bytes and each variable doubles the one before: `v13` is exactly 65536 bytes long,
  // `v14` would pass the limit, and `v19` would reach 4194304.
  std::string doubling_vars = "variables:\n  v0: 'abcdefgh'\n";
  for (int i = 1; i < 20; ++i) {
    doubling_vars += "  v" + std::to_string(i) + ": '{{v" + std::to_string(i - 1) + "}}{{v" + std::to_string(i - 1) + "}}'\n";
  }
  std::string include_tree;  // each context includes the one before twice
  // `c0` has 2 patterns and each level doubles them, so `c11` holds 4096, `c12` would pass the
  // limit and `c15` would have 65536. There is no cycle here, so a check for cycles alone would
  // not stop it.
  include_tree += "  c0:\n" + std::string("    - match: a\n    - match: b\n");
  for (int i = 1; i < 16; ++i) {
    include_tree += "  c" + std::to_string(i) + ":\n    - include: c" + std::to_string(i - 1) + "\n    - include: c" +
                    std::to_string(i - 1) + "\n";
  }
  struct Case {
    std::string name, text, message;
  } cases[] = {
      {"not yaml", "scope: [unclosed", ""},
      {"not a mapping", "- a\n- b\n", "not a YAML mapping"},
      {"no scope", "name: X\ncontexts:\n  main: []\n", "no `scope`"},
      {"no contexts", "scope: source.x\n", "no `contexts`"},
      {"no main", grammar("  other: []\n"), "no `main` context"},
      {"unknown context", grammar("  main:\n    - match: a\n      push: nowhere\n"), "unknown context `nowhere`"},
      {"bad pattern", grammar("  main:\n    - match: '(unclosed'\n"), "pattern `(unclosed`"},
      {"hidden not a bool", grammar("  main: []\n", "hidden: maybe\n"), "`hidden` must be true or false"},
      {"unknown variable", grammar("  main:\n    - match: '{{nope}}'\n"), "unknown variable `nope`"},
      {"variable cycle", grammar("  main:\n    - match: '{{a}}'\n", "variables:\n  a: 'x{{b}}'\n  b: '{{a}}'\n"),
       "refers to itself"},
      {"variables that double", grammar("  main:\n    - match: '{{v19}}'\n", doubling_vars), "longer than 65536 bytes"},
      {"include cycle", grammar("  main:\n    - include: a\n  a:\n    - include: b\n  b:\n    - include: a\n"),
       "includes itself"},
      {"prototype includes a context that includes it",
       grammar("  prototype:\n    - include: a\n  a:\n    - include: prototype\n  main: []\n"), "includes itself"},
      {"includes that multiply", grammar("  main:\n    - include: c15\n" + include_tree), "more than 4096 patterns"},
      {"deep nesting", "scope: source.x\nx: " + deep + "\ncontexts:\n  main: []\n", ""},
      {"aliases visited over and over", alias_bomb, "more than 100000 nodes"},
      {"pattern nested past the parse depth", grammar("  main:\n    - match: '" + std::string(300, '(') + std::string(300, ')') + "'\n"),
       "pattern"},
      {"extends", grammar("  main: []\n", "extends: Packages/X/X.sublime-syntax\n"), "`extends` is not supported"},
      {"too large", std::string(syntax::grammar::kMaxTextBytes + 1, '#'), "larger than 524288 bytes"},
  };
  for (const auto& c : cases) {
    auto g = compile(c.text);
    ASSERT_FALSE(g) << c.name;
    // An empty message is found in any text, so those rows accept any error. They are the ones
    // where the wording is not pinned.
    EXPECT_NE(g.error().find(c.message), std::string::npos) << c.name << ": " << g.error();
  }
}

TEST(LineParser, PushPopSetAndMetaScopes) {
  auto source = grammar(R"(  main:
    - match: '"'
      scope: punct.begin
      push: string
    - match: '\b(let)\s+(\w+)'
      captures:
        1: keyword
        2: name
    - match: '='
      push: after-equals
  string:
    - meta_scope: string
    - meta_content_scope: inside
    - match: '\\.'
      scope: escape
    - match: '"'
      scope: punct.end
      pop: true
  after-equals:
    - meta_scope: value
    - match: '\d+'
      scope: number
      set: tail
  tail:
    - meta_scope: tail
    - match: ';'
      pop: true
)");
  // The text holds a backslash and an `n`, not a line break, so the `escape` rule has something to
  // match inside the string.
  std::string text = "let x \"a\\nb\" = 42 ;\n";
  auto all = spans(source, text);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(scope_of(*all, text, "let"), "source.test keyword");
  EXPECT_EQ(scope_of(*all, text, "x"), "source.test name");
  // `"` and `a` lie in different spans: `meta_scope` covers the quotes as well as the content,
  // while `meta_content_scope` adds `inside` only between them.
  EXPECT_EQ(scope_of(*all, text, "\"a"), "(split)");
  EXPECT_EQ(scope_of(*all, text, "\""), "source.test string punct.begin");
  EXPECT_EQ(scope_of(*all, text, "a\\"), "(split)");
  EXPECT_EQ(scope_of(*all, text, "\\n"), "source.test string inside escape");
  EXPECT_EQ(scope_of(*all, text, "b\""), "(split)");
  EXPECT_EQ(scope_of(*all, text, "b"), "source.test string inside");
  EXPECT_EQ(scope_of(*all, text, "\" ="), "(split)");
  EXPECT_EQ(scope_of(*all, text, "= "), "source.test value");
  // `set` takes the new context's meta scope over the match.
  EXPECT_EQ(scope_of(*all, text, "42"), "source.test tail number");
  // The `;` that pops `tail` still carries its meta scope, so it shares one span with the space
  // before it. Only the line break after it is back at `source.test`.
  EXPECT_EQ(scope_of(*all, text, " ;"), "source.test tail");
  EXPECT_EQ(all->back().scopes, "source.test");
}

TEST(LineParser, PrototypeEmbedAndOtherGrammars) {
  auto source = grammar(R"(  prototype:
    - match: '#.*$'
      scope: comment
  main:
    - match: '<<'
      embed: scope:source.other
      embed_scope: embedded
      escape: '>>'
    - match: 'x'
      scope: ex
)");
  std::string text = "x # c\n<<x>>x\n";
  auto all = spans(source, text);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(scope_of(*all, text, "# c"), "source.test comment");
  // The embedded grammar is not in the set: its text stays plain until the escape.
  std::vector<Span> second(all->end() - 5, all->end() - 1);
  EXPECT_EQ(second, (std::vector<Span>{{5, 8, "source.test"}, {8, 9, "source.test embedded"}, {9, 11, "source.test"},
                                       {11, 12, "source.test ex"}}));
}

TEST(LineParser, BoundsHostileGrammars) {
  struct Case {
    std::string name, contexts, text, message;
  } cases[] = {
      // A zero-width match that changes nothing moves on instead of looping.
      {"zero width", "  main:\n    - match: '(?=a)'\n    - match: b\n      scope: bee\n", "aaab\n", ""},
      {"zero-width push and pop forever",
       "  main:\n    - match: '(?=a)'\n      push: other\n  other:\n    - match: '(?=a)'\n      pop: true\n", "a\n",
       "matches on one line"},
      {"pushing without end", "  main:\n    - match: 'a'\n      push: main\n", std::string(600, 'a') + "\n",
       "context stack grew past 512"},
      {"nested quantifiers", "  main:\n    - match: '(a+)+b'\n", std::string(40, 'a') + "\n", "backtracking limit"},
  };
  for (const auto& c : cases) {
    auto all = spans(grammar(c.contexts), c.text);
    // Here an empty message means that the run must succeed, unlike in the table of the loader
    // test.
    if (c.message.empty()) {
      ASSERT_TRUE(all) << c.name << ": " << all.error();
    } else {
      ASSERT_FALSE(all) << c.name;
      EXPECT_NE(all.error().find(c.message), std::string::npos) << c.name << ": " << all.error();
    }
  }
}

TEST(LineParser, DeadlineEndsTheWork) {
  auto g = compile(grammar("  main:\n    - match: '(?=a)'\n"));
  ASSERT_TRUE(g);
  Set set;
  set.add(std::move(*g));
  ASSERT_TRUE(set.link(true));
  syntax::parse::State state(set, set.grammars().front());
  // The deadline has passed before the line is begun, and the zero-width pattern can match at each
  // of the 1000 letters, so there is plenty of work left to break off.
  state.set_deadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
  std::vector<syntax::parse::Op> ops;
  auto r = state.parse_line(std::string(1000, 'a') + "\n", ops);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("time budget"), std::string::npos);
}

TEST(LineParser, CrossGrammarIncludeCyclesLeaveTheContextEmpty) {
  // Each grammar compiles by itself, since the cycle only shows when `link` sees both. Linking
  // still succeeds and marks the context as broken, which also drops its own rule for `x`: the
  // span has no `ex`.
  auto a = compile("scope: source.a\ncontexts:\n  main:\n    - include: scope:source.b\n    - match: x\n      scope: ex\n");
  auto b = compile("scope: source.b\ncontexts:\n  main:\n    - include: scope:source.a\n");
  ASSERT_TRUE(a && b);
  Set set;
  set.add(std::move(*a));
  set.add(std::move(*b));
  EXPECT_TRUE(set.link());
  EXPECT_TRUE(set.grammars().front().context("main")->broken);
  auto all = syntax::parse::highlight(set, set.grammars().front(), "x\n");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->front().scopes, "source.a");
}

}  // namespace
