// The text forms of results: fixed lines with defaults for missing or
// mistyped keys, number formats, padding and nesting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/args.hpp"
#include "cli/output.hpp"
#include "cli/text.hpp"

using cli::text::render;
namespace args = cli::args;

namespace {

// The parse result is unwrapped with no check, so each literal passed here must be valid JSON.
// Only the data may be odd, never the syntax.
json::Value js(const char* text) { return json::parse(text, 64).value(); }

// One row of the table: `command` picks the text layout, `result` is the JSON handed to it, and
// `out` is the complete expected text, final newline included. `name` appears only in a failure
// message.
struct Case {
  const char* name;
  args::Command command;
  json::Value result;
  std::string out;
};

}  // namespace

// Runs `render` directly on hand-made results, with no vault or process involved. Many results are
// null, lack keys or hold the wrong type on purpose, because the text form must still print its
// fixed lines, with 0, `no` or an empty string in place of the bad value.
TEST(Text, Render) {
  // Scores print with two decimals. 0.125 and 0.375 are exact in binary, so both are true ties and
  // go to the even digit: 0.12 and 0.38. Command ids are padded to 28 characters before the
  // separating space, so `short` gets 23 spaces of padding and a longer id pushes its label right
  // instead of being cut. With the unlinked flag the backlinks heading comes from `linked` (2),
  // not from `count` (9). A commit is cut to nine bytes, unless that would split a character.
  const std::vector<Case> cases = {
      {"info of null", args::Info{}, nullptr,
       "vault: \nnotes: 0\nfiles: 0\ntags: 0\nunresolved links: 0\nread-only: no\n"},
      {"info with mistyped counts", args::Info{}, js(R"({"root":"/v","notes":-1,"files":1.5,"tags":"3","read_only":1})"),
       "vault: /v\nnotes: 0\nfiles: 0\ntags: 0\nunresolved links: 0\nread-only: no\n"},
      {"search of null", args::Search{}, nullptr, "no hits\n"},
      {"search scores", args::Search{},
       js(R"({"hits":[{"path":"a.md","score":3,"snippets":[{"line":2,"text":"x"}]},{"path":"b.md"},)"
          R"({"path":"c.md","score":0.125},{"path":"d.md","score":0.375},{"path":"e.md","score":3.14159}]})"),
       "a.md  (3.00)\n    2: x\nb.md  (0.00)\nc.md  (0.12)\nd.md  (0.38)\ne.md  (3.14)\n"},
      {"read of null", args::Read{}, nullptr, ""},
      {"read empty", args::Read{}, js(R"({"content":""})"), ""},
      {"read ends with newline", args::Read{}, js(R"({"content":"a\n"})"), "a\n"},
      {"write unchanged", args::Write{}, js(R"({"changed":false,"path":"a.md"})"), "unchanged: a.md\n"},
      {"links", args::Links{},
       js(R"({"links":[{"kind":"wikilink","target":"x","resolved":true},{"kind":"embed","target":"y","resolved":"yes","context":""}]})"),
       "wikilink x -> \nembed y -> unresolved\n"},
      {"backlinks with empty context", args::Backlinks{},
       js(R"({"count":1,"links":[{"source":"a.md","context":""}]})"), "1 backlinks\n    a.md: \n"},
      {"unlinked backlinks", args::Backlinks{"a.md", true},
       js(R"({"linked":2,"count":9,"unlinked_count":1,"unlinked":[{"path":"b.md"}]})"),
       "2 backlinks\n1 unlinked mentions\n    b.md\n"},
      {"tag chain", args::Tags{},
       js(R"({"tags":[{"tag":"a","count":3,"children":[{"tag":"a/b","count":2,"children":[{"tag":"a/b/c","count":1}]}]}]})"),
       "a (3)\n  a/b (2)\n    a/b/c (1)\n"},
      {"template list with a non-string", args::Template{args::TemplateList{}}, js(R"({"templates":["T/a.md",1]})"),
       "    T/a.md\n    \n"},
      {"no templates", args::Template{args::TemplateList{}}, nullptr, "no templates\n"},
      {"commands", args::Commands{},
       js(R"({"count":3,"commands":[)"
          R"({"id":"exactly.twenty.eight.chars.x","label":"L","enabled":true,"params":[]},)"
          R"({"id":"a.much.longer.id.than.twenty.eight","label":"M","enabled":false,"params":[{"name":"p","kind":"string","required":true},{"name":"q","kind":"integer"}]},)"
          R"({"id":"short","label":"S"}]})"),
       "3 commands\n    exactly.twenty.eight.chars.x L \n"
       "    a.much.longer.id.than.twenty.eight M  (disabled) p: string, q?: integer\n"
       "    short                        S  (disabled) \n"},
      {"run", args::Run{}, js(R"({"b":[],"a":{}})"), "{\n  \"a\": {},\n  \"b\": []\n}\n"},
      {"run null", args::Run{}, nullptr, "null\n"},
      {"whiteboard export", args::Export{args::Whiteboard{}}, js(R"({"path":"/o.svg","bytes":10})"),
       "wrote /o.svg\npages: 0\nbytes: 10\n"},
      {"pdf export printing", args::Export{args::Pdf{}},
       js(R"({"path":"a.pdf","bytes":10,"pages":2,"print":"print_unavailable"})"),
       "wrote a.pdf\npages: 2\nbytes: 10\nprint: print_unavailable\n"},
      {"doctor of null", args::Doctor{}, nullptr,
       "unresolved links: 0\nduplicate names: 0\nbad frontmatter: 0\norphan attachments: 0\nscan problems: 0\ntemporary files of interrupted writes: 0\n"},
      {"doctor skips non-string paths", args::Doctor{},
       js(R"({"counts":{"duplicates":1},"duplicate_names":[{"name":"n","paths":["a.md",3,"b/n.md"]}]})"),
       "unresolved links: 0\nduplicate names: 1\n    n: a.md, b/n.md\nbad frontmatter: 0\norphan attachments: 0\nscan problems: 0\ntemporary files of interrupted writes: 0\n"},
      {"help empty", args::Help{}, js(R"({"usage":""})"), "\n"},
      {"version", args::Version{}, js(R"({"version":"0.1.0","commit":""})"), "vellumtide-cli 0.1.0\n"},
      {"version long commit", args::Version{}, js(R"({"version":"1","commit":"0123456789abcdef"})"),
       "vellumtide-cli 1 (012345678)\n"},
      {"version short commit", args::Version{}, js(R"({"version":"1","commit":"012345678"})"),
       "vellumtide-cli 1 (012345678)\n"},
      // Byte 9 inside a character: the whole commit.
      {"version commit split char", args::Version{}, js(R"({"version":"1","commit":"01234567é9"})"),
       "vellumtide-cli 1 (01234567é9)\n"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every broken layout by its
  // case name.
  for (const auto& c : cases) EXPECT_EQ(render(c.command, c.result), c.out) << c.name;
}

// Covers the two helpers beside the text layouts: the JSON writer with its fallback, and the
// reader that takes a count out of a result.
TEST(Output, PrettyAndFieldCount) {
  EXPECT_EQ(cli::output::pretty(js(R"({"s":"a\tb\nc\u0001/é"})")), "{\n  \"s\": \"a\\tb\\nc\\u0001/é\"\n}");
  // A null result still counts as success: `ok` is true and all three keys are present, in
  // alphabetical order.
  EXPECT_EQ(cli::output::pretty(cli::output::envelope(json::Value())),
            "{\n  \"error\": null,\n  \"ok\": true,\n  \"result\": null\n}");
  // The lone byte 0xff is not valid UTF-8, so the value cannot be written as JSON and the fixed
  // fallback text is returned in its place.
  EXPECT_EQ(cli::output::pretty(json::Value(std::string("\xff"))), cli::output::kNotSerialisable);
  EXPECT_EQ(cli::output::kNotSerialisable.size(), 48u);
  // The count is found without naming its key, and only a non-negative whole number qualifies.
  EXPECT_EQ(cli::output::field_count(js(R"({"inserted":12})")), 12u);
  // Each of these gives 0 rather than an error: a fraction, a negative number, an array instead of
  // an object, digits in a string, and an object with no field at all.
  for (const char* zero : {R"({"inserted":1.5})", R"({"inserted":-3})", R"([12])", R"({"inserted":"12"})", "{}"}) {
    EXPECT_EQ(cli::output::field_count(js(zero)), 0u) << zero;
  }
}
