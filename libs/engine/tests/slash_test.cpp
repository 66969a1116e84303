// The slash menu: its pure decisions and the commands that serve it.
#include <gtest/gtest.h>

#include "command_runner.hpp"
#include "builtin/slash_commands.hpp"
#include "slash_kit/slash.hpp"
#include "slash_kit/slash_menu.hpp"
#include "vault_fixture.hpp"

using engine::slash_kit::slash::SlashEntry;
using fixture::Runner;
using fixture::TempVault;
using json::Value;
namespace slash = engine::slash_kit::slash;
namespace slash_commands = engine::builtin::slash_commands;

// The slash must sit at the given column, either at the start of the line or after white space: "a
// /" passes at 2, but not at 1 or at 3, which is past the end. An open code span, math span, wiki
// link or bracket before it blocks the menu, and closing it lifts the block. The line with a web
// address is refused although its last slash follows a space.
TEST(SlashKit, TriggerOk) {
  struct Case {
    std::string line;
    std::size_t col;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"/", 0, true},          {"a /", 2, true},        {"a /", 1, false},       {"a /", 3, false},
      {"a/", 1, false},        {"a\t/", 2, true},       {"é /", 1, false},       {"`x /", 3, false},
      {"`x` /", 4, true},      {"$x /", 3, false},      {"$x$ /", 4, true},      {"[[no /", 5, false},
      {"[[a]] /", 6, true},    {"[[a]] [[b /", 10, false}, {"(a /", 3, false},   {"(a) /", 4, true},
      {"http://x y /", 11, false}, {"x", 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(slash::trigger_ok(c.line, c.col), c.ok) << c.line << " @" << c.col;
}

// Works on whole characters, not bytes: "é" takes two bytes in UTF-8. The result can also have
// more letters than the input, as "ß" becomes "SS".
TEST(SlashKit, Capitalise) {
  EXPECT_EQ(slash::capitalise("note"), "Note");
  EXPECT_EQ(slash::capitalise(""), "");
  EXPECT_EQ(slash::capitalise("élan"), "Élan");
  EXPECT_EQ(slash::capitalise("ßa"), "SSa");
}

// Splitting on the bar keeps empty pieces, so an empty string gives one empty keyword rather than
// none, and "x||y" gives three.
TEST(SlashKit, EntryKeywords) {
  using engine::slash_kit::slash_menu::entry;
  EXPECT_EQ(entry("a", "A", "grid|spreadsheet", "i", std::nullopt).keywords,
            (std::vector<std::string>{"grid", "spreadsheet"}));
  EXPECT_EQ(entry("a", "A", "", "i", std::nullopt).keywords, (std::vector<std::string>{""}));
  EXPECT_EQ(entry("a", "A", "x||y", "i", "t").keywords, (std::vector<std::string>{"x", "", "y"}));
}

TEST(SlashKit, FilterEntries) {
  using engine::slash_kit::slash_menu::entry;
  const std::vector<SlashEntry> table = {
      entry("one", "Big heading", "h1", "", std::nullopt),
      entry("two", "Heading", "", "", std::nullopt),
      entry("three", "Quote", "blockquote", "", std::nullopt),
      entry("four", "Élan", "", "", std::nullopt),
  };
  // Returns only the ids, in the order the filter gives them, so each comparison checks the
  // ranking as well as the matches.
  const auto ids = [&](std::optional<std::string> q) {
    std::vector<std::string> out;
    for (const auto& e : slash::filter_entries(table, q)) out.push_back(e.id);
    return out;
  };
  const std::vector<std::string> all = {"one", "two", "three", "four"};
  EXPECT_EQ(ids(std::nullopt), all);
  EXPECT_EQ(ids(""), all);
  // A blank query counts as no query and returns the table in its own order.
  EXPECT_EQ(ids("   "), all);
  // A label prefix beats a later word of a label; a keyword prefix ranks as a label prefix.
  EXPECT_EQ(ids(" HEAD "), (std::vector<std::string>{"two", "one"}));
  EXPECT_EQ(ids("h1"), (std::vector<std::string>{"one"}));
  EXPECT_EQ(ids("bl"), (std::vector<std::string>{"three"}));
  // Neither a prefix nor a run of letters inside "Quote": the letters q, t and e only occur there
  // in that order, so a looser match is accepted.
  EXPECT_EQ(ids("qte"), (std::vector<std::string>{"three"}));
  // Ignoring case has to work beyond ASCII, since "É" and "é" differ in their bytes.
  EXPECT_EQ(ids("ÉL"), (std::vector<std::string>{"four"}));
  EXPECT_EQ(ids("zz"), (std::vector<std::string>{}));
  EXPECT_EQ(table.size(), 4u);
}

// Pins the number and order of the declared commands. Of the 32, 30 are menu entries and the other
// two only serve the menu, so they are skipped in the loop.
TEST(SlashCommands, Declarations) {
  const auto specs = slash_commands::specs();
  ASSERT_EQ(specs.size(), 32u);
  std::size_t entries = 0;
  for (const auto& s : specs) {
    if (!s.slash) continue;
    ++entries;
    EXPECT_EQ(s.menu_path, (std::vector<std::string>{"Insert", s.label})) << s.id;
  }
  EXPECT_EQ(entries, 30u);
  // Callouts are addressed as 14 plus their place among the kinds, so 14 + 1 is abstract and 14 +
  // 5 is success. Adding a command before them shifts these indexes.
  const auto& success = specs[14 + 5];
  EXPECT_EQ(success.id, "slash.callout.success");
  EXPECT_EQ(success.label, "Callout · Success");
  EXPECT_EQ(success.keywords, (std::vector<std::string>{"success", "admonition"}));
  EXPECT_EQ(specs[14 + 1].doc, "Inserts a `abstract` callout");
  EXPECT_EQ(specs.back().doc, "Whether a `/` at this position opens the menu");
  EXPECT_TRUE(specs.back().menu_path.empty() && specs.back().keywords.empty());
}

// An insert command returns text and a cursor offset into it and does not edit a note, so a
// read-only session is enough.
TEST(SlashCommands, Inserts) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  EXPECT_EQ(run.ok("slash.heading2"), (Value{{"cursor", 3}, {"text", "## "}}));
  // Offset 4 is just past the three backticks and the newline, on the empty line between the
  // fences.
  EXPECT_EQ(run.ok("slash.code"), (Value{{"cursor", 4}, {"text", "```\n\n```"}}));
  EXPECT_EQ(run.ok("slash.embed_image"), (Value{{"cursor", 4}, {"text", "![[.png]]"}}));
  // The range 10 to 15 covers the word "Title", so typing replaces it. "warning" is three letters
  // longer than "note", which moves the range below to 13 to 18.
  EXPECT_EQ(run.ok("slash.callout"), (Value{{"cursor", 10}, {"selection_end", 15}, {"text", "> [!note] Title\n> "}}));
  // The kind is trimmed and compared without regard to case, and "summary" is accepted as another
  // name for abstract.
  EXPECT_EQ(run.ok("slash.callout", {{"kind", " SUMMARY"}})["text"], "> [!abstract] Title\n> ");
  EXPECT_EQ(run.failed("slash.callout", {{"kind", "nope"}}).message, "`nope` is not one of the 13 callout types");
  EXPECT_EQ(run.ok("slash.callout.warning"),
            (Value{{"cursor", 13}, {"selection_end", 18}, {"text", "> [!warning] Title\n> "}}));
  EXPECT_EQ(run.ok("slash.callout.tip")["text"].get<std::string>().size(), 17u);
  // Outside the registry the shared handlers cannot tell which command runs.
  EXPECT_EQ(slash_commands::pure_body(s, Value::object()).error().message,
            "the insert commands run through the registry");
  EXPECT_EQ(slash_commands::callout_kind_body(s, Value::object()).error().message,
            "the insert commands run through the registry");
}

TEST(SlashCommands, Table) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  EXPECT_EQ(run.ok("slash.table"),
            (Value{{"cursor", 36}, {"text", "| A | B | C |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |\n"}}));
  // With no body rows there is no cell to enter, so the cursor goes to the end of the text: 6
  // bytes of header plus 8 of separator make 14.
  EXPECT_EQ(run.ok("slash.table", {{"rows", 0}, {"cols", 1}}), (Value{{"cursor", 14}, {"text", "| A |\n| --- |\n"}}));
  // Ten columns is the upper limit and is still accepted; the next line tries eleven.
  EXPECT_TRUE(run.ok("slash.table", {{"cols", 10}})["text"].get<std::string>().starts_with(
      "| A | B | C | D | E | F | G | H | I | J |\n"));
  EXPECT_EQ(run.failed("slash.table", {{"cols", 11}}).message, "`cols` is 11, more than 10");
  EXPECT_EQ(run.failed("slash.table", {{"rows", -1}}).message, "`rows` is -1, it must be from 0 up");
  EXPECT_EQ(run.failed("slash.table", {{"cols", 0}}).message, "`cols` is 0, but a table needs at least one column");
  EXPECT_EQ(run.registry.run(s, "slash.table", Value{{"rows", 1.5}}).error().code(), "invalid_params");
}

TEST(SlashCommands, DateAndTemplate) {
  TempVault v;
  v.write("Templates/Meeting.md", "# {{title}}\n");
  auto s = v.open_read_only();
  Runner run(s);
  // 1440 minutes is a full day and the largest offset tried that passes; 1441 fails. The date
  // changes from day to day, so only its length of 10 is compared.
  const auto date = run.ok("slash.date", {{"utc_offset_minutes", 1440}});
  EXPECT_EQ(date["text"].get<std::string>().size(), 10u);
  EXPECT_EQ(date["cursor"], 10);
  const auto late = run.failed("slash.date", {{"utc_offset_minutes", 1441}});
  EXPECT_EQ(late.code, "config");
  EXPECT_EQ(late.message, "invalid configuration: invalid UTC offset: 1441 minutes");
  // This is one more than the largest signed 32-bit number. It must be refused with its real value
  // in the message, not wrapped to a negative offset.
  EXPECT_EQ(run.failed("slash.date", {{"utc_offset_minutes", 2147483648LL}}).message,
            "`utc_offset_minutes` is 2147483648, out of the 32-bit range");
  // The name is trimmed before the lookup, and the title comes from the file name without its
  // folder and extension. The result is 10 bytes long and the cursor goes to its end.
  EXPECT_EQ(run.ok("slash.template", {{"name", " Templates/Meeting.md "}}),
            (Value{{"cursor", 10}, {"text", "# Meeting\n"}}));
  // A name without the extension is an invalid path, while a well-formed name with no file behind
  // it is reported as not found.
  EXPECT_EQ(run.failed("slash.template", {{"name", "Templates/Meeting"}}).code, "invalid_path");
  EXPECT_EQ(run.failed("slash.template", {{"name", "nope.md"}}).code, "not_found");
}

TEST(SlashCommands, CanvasNeverReplaces) {
  TempVault v;
  // A folder takes a name just as a file does, so number 1 is used up and the second canvas below
  // becomes "Untitled 2.canvas".
  std::filesystem::create_directories(v.root() / "Untitled 1.canvas");
  {
    auto ro = v.open_read_only();
    Runner run(ro);
    EXPECT_EQ(run.registry.run(ro, "slash.canvas", Value::object()).error().code(), "disabled");
  }
  auto s = v.open();
  Runner run(s);
  EXPECT_EQ(run.ok("slash.canvas"), (Value{{"cursor", 20}, {"text", "![[Untitled.canvas]]"}}));
  EXPECT_EQ(v.read("Untitled.canvas"), R"({"nodes":[],"edges":[]})");
  EXPECT_EQ(run.ok("slash.canvas")["text"], "![[Untitled 2.canvas]]");
  // Fills numbers 3 to 128. Together with the plain name, the folder at 1 and the canvas at 2 this
  // leaves no free name, so the command has to give up and not overwrite.
  for (int n = 3; n <= 128; ++n) v.write(fmt::format("Untitled {}.canvas", n), "mine");
  const auto full = run.failed("slash.canvas", Value::object());
  EXPECT_EQ(full.code, "exists");
  EXPECT_EQ(full.message, "the vault already holds 128 `Untitled*.canvas` files");
  // The last candidate still has its own content, so the failed command did not write over it.
  EXPECT_EQ(v.read("Untitled 128.canvas"), "mine");
}

TEST(SlashCommands, ListAndTrigger) {
  TempVault v;
  auto s = v.open_read_only();
  Runner run(s);
  const auto all = run.ok("slash.list")["entries"];
  // One fewer than the 30 menu entries declared, so the list is not simply every declared entry.
  ASSERT_EQ(all.size(), 29u);
  EXPECT_EQ(all[0], (Value{{"icon", "#"}, {"id", "slash.heading1"}, {"insert", "# "}, {"keywords", {"h1", "title"}},
                           {"label", "Heading 1"}}));
  // Unlike the heading above, a callout entry carries no `insert` text.
  EXPECT_EQ(all[12], (Value{{"icon", "!"}, {"id", "slash.callout.note"}, {"keywords", {"admonition", "note"}},
                            {"label", "Callout · Note"}}));
  EXPECT_EQ(all[28]["id"], "slash.canvas");
  // Inside a code fence the list is empty even for a query that would otherwise match.
  EXPECT_EQ(run.ok("slash.list", {{"in_code_fence", true}, {"query", "h"}})["entries"], Value::array());
  const auto callouts = run.ok("slash.list", {{"query", "call"}})["entries"];
  ASSERT_EQ(callouts.size(), 13u);
  EXPECT_EQ(callouts[12]["id"], "slash.callout.quote");
  const auto h1 = run.ok("slash.list", {{"query", "h1"}})["entries"];
  ASSERT_EQ(h1.size(), 1u);
  EXPECT_EQ(h1[0]["id"], "slash.heading1");

  EXPECT_EQ(run.ok("slash.trigger_ok", {{"line", "a /"}, {"col", 2}}), (Value{{"ok", true}}));
  // A column past the end of the line is a plain no, while the negative column below is an error.
  EXPECT_EQ(run.ok("slash.trigger_ok", {{"line", "a /"}, {"col", 3}})["ok"], false);
  EXPECT_EQ(run.failed("slash.trigger_ok", {{"line", "a /"}, {"col", -1}}).message,
            "`col` must be an integer from 0 up");
}
