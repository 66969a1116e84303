/*
 * Tests how the set of grammars is put together, searched and replaced, and which label is
 * suggested for a mistyped one. `build` makes a separate set from a list of installed grammars,
 * while `current` and `set_installed` work on one set shared by the process. Tests that need the
 * shared set therefore depend on what ran before them.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/load.hpp"
#include "syntax/suggest.hpp"

namespace {

using syntax::load::build;
using syntax::suggest::suggest_language;

// All grammars made here have the scope `source.user`, which lets a test tell an installed
// `Python` from the default one of the same name.
std::string named(std::string name, std::string extensions = "") {
  return "%YAML 1.2\n---\nname: " + name + "\nscope: source.user\nfile_extensions: [" + extensions +
         "]\ncontexts:\n  main: []\n";
}

TEST(GrammarSet, HoldsTheDefaultsThenTheOwnGrammars) {
  auto set = build({}, 0);
  const auto& all = set.set().grammars();
  // 75 defaults come first, at 0 to 74, and the two own grammars follow at 75 and 76. The fixed
  // positions must be adjusted when a grammar is added or taken out.
  ASSERT_EQ(all.size(), 77u);
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& g) { return g.hidden; }), 7);
  EXPECT_EQ(all.front().name, "Plain Text");
  EXPECT_EQ(all[74].name, "YAML");
  EXPECT_EQ(all[75].name, "TOML");
  EXPECT_EQ(all[76].name, "TypeScript");
  EXPECT_TRUE(all[75].compiled() && all[76].compiled());
  EXPECT_FALSE(all.front().compiled());
}

TEST(GrammarSet, FindsByExtensionThenName) {
  auto set = build({}, 0);
  struct Case {
    std::string label, name;
  } cases[] = {
      {"  Python\t", "Python"}, {"PY", "Python"},     {"ts", "TypeScript"},
      {"TOML", "TOML"},         {"rb", "Ruby"},       {"sh", "Bourne Again Shell (bash)"},
      {"md", "Markdown"},       {"c++", "C++"},       {"h", "Objective-C"},  // the last with `h` wins
      {"mylang", ""},           {"", ""},
  };
  for (const auto& c : cases) {
    // An empty expected name stands for a null result. Labels are trimmed and compared without
    // regard to case.
    const auto* g = set.find(c.label);
    EXPECT_EQ(g ? g->name : "", c.name) << c.label;
  }
}

TEST(GrammarSet, InstalledGrammarsWinAndGetAliases) {
  auto set = build({{"mylang", named("My Language", "myl")},
                    {"pyplus", named("Python", "py")},
                    {"broken", "contexts: [unclosed"},
                    {"Again", named("Second")}},
                   5);
  // Keys become aliases in small letters, so `Again` is stored as `again`. A text that does not
  // compile costs only its own entry: 77 built-in grammars plus 3 good ones give 80.
  EXPECT_EQ(set.generation(), 5u);
  EXPECT_EQ(set.aliases(), (std::map<std::string, std::string>{{"again", "Second"}, {"mylang", "My Language"}, {"pyplus", "Python"}}));
  EXPECT_EQ(set.set().grammars().size(), 80u);  // the broken one is left out
  ASSERT_TRUE(set.find("MyLang"));
  EXPECT_EQ(set.find("MyLang")->name, "My Language");
  EXPECT_EQ(set.find("my language")->name, "My Language");
  EXPECT_EQ(set.find("python")->scope, "source.user");
  EXPECT_EQ(set.find("py")->scope, "source.user");
  EXPECT_EQ(set.find("broken"), nullptr);
}

TEST(GrammarSet, CurrentSetIsReplacedWhole) {
  auto first = syntax::load::current();
  // Generation 0 holds only as long as nothing in this process has called `set_installed`, so a
  // second run of this test in one process would fail here.
  EXPECT_EQ(first->generation(), 0u);
  EXPECT_EQ(first->find("mylang"), nullptr);
  syntax::load::set_installed({{"mylang", named("My Language")}});
  auto second = syntax::load::current();
  EXPECT_EQ(second->generation(), 1u);
  EXPECT_NE(second->find("mylang"), nullptr);
  EXPECT_EQ(first->find("mylang"), nullptr);  // an old reference keeps the old set
  // Each call raises the generation, even one that installs nothing. It also removes `mylang` from
  // the shared set again.
  syntax::load::set_installed({});
  EXPECT_EQ(syntax::load::current()->generation(), 2u);
  EXPECT_EQ(syntax::load::current()->find("mylang"), nullptr);
}

TEST(Suggestions, FindTheClosestVisibleCandidate) {
  // A label that is already known, such as `python`, gets no suggestion. `markdwn` is one edit
  // away from both `markdn` and `markdown`, and the shorter one is expected.
  struct Case {
    std::string label;
    std::optional<std::string> suggestion;
  } cases[] = {
      {"pyhton", "python"},  {"pyy", "py"},        {"javva", "java"},   {"markdwn", "markdn"},
      {"x", "c"},            {"  RUSTT ", "rust"}, {"python", std::nullopt}, {"", std::nullopt},
      {"   ", std::nullopt}, {std::string(33, 'a'), std::nullopt},
      // hidden grammars, names with spaces and extensions with dots never take part
      {"schemee", std::nullopt}, {"plaintext", std::nullopt}, {"pyx.inn", std::nullopt},
      {"qqqqqqq", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(suggest_language(c.label), c.suggestion) << c.label;
}

TEST(Suggestions, DistanceIsTheRestrictedOne) {
  using syntax::suggest::osa_distance;
  // The restricted distance never edits a swapped pair again. The unrestricted one would be 2, by
  // swapping `ca` to `ac` and putting `b` between.
  EXPECT_EQ(osa_distance(U"ca", U"abc"), 3u);
  EXPECT_EQ(osa_distance(U"pyhton", U"python"), 1u);
  EXPECT_EQ(osa_distance(U"", U"abc"), 3u);
  EXPECT_EQ(osa_distance(U"kitten", U"sitting"), 3u);
  // The inputs are code points, so `é` against `e` is one replacement; counted in UTF-8 bytes it
  // would be two edits.
  EXPECT_EQ(osa_distance(U"é", U"e"), 1u);
}

}  // namespace
