/*
 * Exercises the `search` and `switcher.search` commands on small vaults, and the fuzzy scoring
 * function directly. Each command test writes its notes, opens a read-only session and then runs
 * commands through a registry, reading hits from the JSON result. Notes must be written before the
 * session opens. Expected scores and orders are exact, so a change to ranking shows up here.
 */
#include "commands/toolkit.hpp"
#include "engine/commands/registration.hpp"
#include "vault/find/switcher.hpp"

#include <gtest/gtest.h>

#include "vault_fixture.hpp"

using engine::vault::find::switcher::fuzzy_score;
using fixture::TempVault;
using json::Value;

namespace {

// Keeps only a reference to the session, so the session must be declared before this object and
// outlive it.
struct Commands {
  explicit Commands(engine::commands::Session& s) : session(s) { (void)engine::commands::register_all(registry); }
  std::expected<Value, engine::error::Error> run(std::string_view id, Value p) { return registry.run(session, id, p); }
  engine::commands::Session& session;
  engine::registry::Registry<engine::commands::Session> registry;
};

// Keeps the order of the hits, so comparing the list checks ranking as well as membership.
std::vector<std::string> paths_of(const Value& result) {
  std::vector<std::string> out;
  for (const auto& h : result["hits"]) out.push_back(h["path"]);
  return out;
}

}  // namespace

TEST(Search, LimitBounds) {
  TempVault v;
  v.write("a.md", "meeting notes");
  auto s = v.open_read_only();
  Commands c(s);
  // Zero is a valid limit here. The count is that of the hits returned, so it is 0 even though a
  // note matches.
  EXPECT_EQ(*c.run("search", {{"query", "meeting"}, {"limit", 0}}), (Value{{"count", 0}, {"hits", Value::array()}}));
  auto over = c.run("search", {{"query", "meeting"}, {"limit", 201}});
  EXPECT_EQ(over.error().error.message, "`limit` is 201, the maximum is 200");
  auto neg = c.run("search", {{"query", "meeting"}, {"limit", -3}});
  EXPECT_EQ(neg.error().error.message, "`limit` is -3, it must be from 0 up");
  // A fraction is refused with the outer code invalid_params, whereas the range errors above are
  // read from the handler's nested error.
  EXPECT_EQ(c.run("search", {{"query", "meeting"}, {"limit", 20.5}}).error().code(), "invalid_params");
  auto bad = c.run("search", {{"query", "\"open"}});
  EXPECT_EQ(bad.error().error.code, "invalid_query");
  auto full = c.run("search", {{"query", "meeting"}}).value();
  ASSERT_EQ(full["count"], 1);
  EXPECT_EQ(full["hits"][0]["snippets"][0], (Value{{"line", 1}, {"text", "meeting notes"}}));
}

TEST(Search, RegularExpressionScan) {
  TempVault v;
  std::string many;
  for (int i = 0; i < 120; ++i) many += "ab ";
  // 120 matches on one line, far more than the score of 50 expected below: the match count stops
  // adding to the score there.
  v.write("many.md", many + "\n");
  v.write("lines.MD", "ab\nx\r\nab\nab\nab\nab\n");
  v.write("caps.Md", "AB\n");
  std::string long_line(250, 'x');
  // A line of 304 characters with a match at each end, for the cut of snippets to 200.
  v.write("long.md", "ab" + std::string(300, 'y') + "ab\n");
  // Three bytes over 2 MiB. The note contains a match but is absent from the hits, so the scan
  // leaves out a note of this size.
  v.write("huge.md", std::string(2 << 20, 'a') + "ab\n");
  v.write("other.md", "nothing\n");
  auto s = v.open_read_only();
  Commands c(s);
  auto r = c.run("search", {{"query", "  /ab/  "}}).value();
  // The order follows the number of matches: 50 after the cap, then 5, 2 and 1. caps.Md is found
  // because case is ignored by default, and the spaces around the pattern are dropped.
  EXPECT_EQ(paths_of(r), (std::vector<std::string>{"many.md", "lines.MD", "long.md", "caps.Md"}));
  EXPECT_EQ(r["hits"][0]["score"], 50.0);
  EXPECT_EQ(r["hits"][0]["title_match"], false);
  const auto& lines = r["hits"][1];
  EXPECT_EQ(lines["score"], 5.0);
  // Five matching lines give only three snippets, while the score still counts all five.
  ASSERT_EQ(lines["snippets"].size(), 3u);
  EXPECT_EQ(lines["snippets"][1]["line"], 3);
  EXPECT_EQ(r["hits"][2]["snippets"][0]["text"].get<std::string>().size(), 200u);
  EXPECT_EQ(r["hits"][2]["score"], 2.0);

  auto cased = c.run("search", {{"query", "/ab/"}, {"match_case", true}}).value();
  EXPECT_EQ(paths_of(cased), (std::vector<std::string>{"many.md", "lines.MD", "long.md"}));
  // Only a query that begins and ends with a slash is a pattern.
  EXPECT_EQ(c.run("search", {{"query", "//"}}).error().error.code, "invalid_query");
  auto leading = c.run("search", {{"query", "/ab"}});
  // Without a closing slash the text is an ordinary query, which may fail or find something, but
  // must not give the four hits of the pattern.
  EXPECT_TRUE(!leading || (*leading)["count"] != 4);
  auto bad = c.run("search", {{"query", "/(/"}});
  EXPECT_EQ(bad.error().error.code, "invalid_query");
  EXPECT_TRUE(bad.error().error.message.starts_with("invalid search query: ")) << bad.error().error.message;
}

TEST(Search, EqualScoresComeInPathOrder) {
  TempVault v;
  // Written in reverse, so that creation order can't produce the expected result by chance.
  v.write("b.md", "zz");
  v.write("a.md", "zz");
  auto s = v.open_read_only();
  Commands c(s);
  EXPECT_EQ(paths_of(*c.run("search", {{"query", "/zz/"}})), (std::vector<std::string>{"a.md", "b.md"}));
}

TEST(Switcher, FuzzyScore) {
  // A prefix match adds 2000000 to the letter score. "a" at the start earns 1 for the run plus 2
  // for the boundary, and "b" extends the run for 2, which makes 5. A full match scores a flat
  // 3000000, and case is ignored.
  EXPECT_EQ(fuzzy_score("ab", "Abc"), 2000005u);
  EXPECT_EQ(fuzzy_score("MEETING NOTES", "meeting notes"), 3000000u);
  // An empty query matches with score 0, which differs from the nullopt of a failed match.
  EXPECT_EQ(fuzzy_score("", "x"), 0u);
  EXPECT_EQ(fuzzy_score("ba", "abc"), std::nullopt);  // no backtracking to an earlier b
  // Boundaries after space, dash and slash; runs grow 1, 2, 3.
  EXPECT_EQ(fuzzy_score("n", "a-n"), 3u);
  EXPECT_EQ(fuzzy_score("abc", "xabc"), 1u + 2u + 3u);
}

TEST(Switcher, QueriesHeadingsBlocksAndAliases) {
  TempVault v;
  v.write("plan.md", "# Intro\n# Risks\npara ^x1\n");
  v.write("other.md", "---\naliases: [planning]\n---\n# Introduction\n");
  v.write("zeta.md", "---\naliases: [zeta]\n---\n");
  auto s = v.open_read_only();
  Commands c(s);
  auto note = c.run("switcher.search", {{"query", "planning"}}).value();
  // Only the alias of other.md matches; "plan" is shorter than the query. The score is that of a
  // full match, so an alias ranks like a name.
  ASSERT_EQ(note["count"], 1);
  EXPECT_EQ(note["hits"][0]["alias"], "planning");
  EXPECT_EQ(note["hits"][0]["score"], 3000000);
  auto same = c.run("switcher.search", {{"query", "zeta"}}).value();
  // An alias equal to the note's own name adds nothing and isn't reported.
  EXPECT_FALSE(same["hits"][0].contains("alias"));

  auto headings = c.run("switcher.search", {{"query", "#intro"}}).value();
  // With no text before the hash, headings of both notes are searched. "Intro" matches in full and
  // so comes before "Introduction", which only begins with the query.
  ASSERT_EQ(headings["count"], 2);
  EXPECT_EQ(headings["hits"][0]["kind"], "heading");
  EXPECT_EQ(headings["hits"][0]["path"], "plan.md");
  EXPECT_EQ(headings["hits"][0]["heading"], "Intro");

  // One query can carry a note part, a heading part and a block part. Headings and blocks are both
  // returned, headings first.
  auto both = c.run("switcher.search", {{"query", "plan#risk^x"}}).value();
  ASSERT_EQ(both["count"], 2);
  EXPECT_EQ(both["hits"][0]["kind"], "heading");
  EXPECT_EQ(both["hits"][1]["kind"], "block");
  EXPECT_EQ(both["hits"][1]["block"], "x1");
}

TEST(Switcher, LimitsAndRecentNotes) {
  TempVault v;
  v.write("old.md", "x");
  v.write("new.md", "x");
  v.write("mid.md", "x");
  // Fixed times make the order independent of how fast the files were written, and differ from
  // both creation and name order.
  v.touch("old.md", 100);
  v.touch("mid.md", 200);
  v.touch("new.md", 300);
  auto s = v.open_read_only();
  Commands c(s);
  // Unlike `search`, the switcher refuses a limit of 0.
  EXPECT_EQ(c.run("switcher.search", {{"query", "x"}, {"limit", 0}}).error().error.message,
            "`limit` is 0, it must be from 1 to 100");
  EXPECT_EQ(c.run("switcher.search", {{"query", "x"}, {"limit", -1}}).error().error.message,
            "`limit` is -1, it must be from 1 up");
  // A blank query lists recent notes, newest first, with score 0.
  auto recent = c.run("switcher.search", {{"query", "  "}, {"limit", 2}}).value();
  EXPECT_EQ(paths_of(recent), (std::vector<std::string>{"new.md", "mid.md"}));
  EXPECT_EQ(recent["hits"][0]["score"], 0);
  std::string q200;
  // Each é takes two bytes in UTF-8, so 200 of them are 400 bytes. The limit therefore counts
  // characters, and it does so after the outer spaces are trimmed.
  for (int i = 0; i < 200; ++i) q200 += "é";
  EXPECT_TRUE(c.run("switcher.search", {{"query", " " + q200 + " "}}).has_value());
  auto over = c.run("switcher.search", {{"query", q200 + "é"}});
  EXPECT_EQ(over.error().error.code, "invalid_query");
  EXPECT_EQ(over.error().error.message, "invalid search query: the query is over 200 characters");
}
