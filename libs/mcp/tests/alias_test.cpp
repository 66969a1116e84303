// The alias tools over a real vault: the straight ones hand their arguments
// to one command, the composed ones read, page, guard and patch notes.
#include <set>

#include "mcp/calls/alias.hpp"
#include "mcp/calls/text.hpp"
#include "support.hpp"

namespace {

using namespace mcp_test;
using mcp::Options;

TEST(AliasTable, TwentyFourUniqueNamesInTableOrder) {
  const auto table = mcp::calls::alias::aliases();
  const std::vector<std::string_view> expected = {
      "vault_info",    "list_notes",      "read_note",     "create_note",    "write_note",    "append_note",
      "patch_frontmatter", "rename_note", "delete_note",   "save_attachment", "search",       "get_backlinks",
      "get_links",     "list_tags",       "notes_by_tag",  "daily_note",     "list_commands", "run_command",
      "calendar_agenda", "calendar_add",  "calendar_edit", "vault_context",  "lint_check",    "lint_fix_all_safe"};
  // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, expected[i]);
    EXPECT_TRUE(mcp::calls::alias::is_alias_name(table[i].name));
  }
  // Index 10 is `search` by the order checked above, so moving a row in the table breaks this line
  // too. The length of its first parameter's text is pinned in bytes.
  const auto& search = table[10].params[0];
  EXPECT_EQ(search.doc.size(), 69u);
}

// The straight aliases' parameters are parameters of their target commands,
// under the same names and kinds.
TEST(AliasTable, StraightAliasesMatchTheirRegisteredCommands) {
  Vault vault("straight");
  auto server = make_server(vault.root, Options{});
  // Aliases whose target is not a Command are passed over here; the composed ones are tested by
  // behaviour further down.
  for (const auto& alias : mcp::calls::alias::aliases()) {
    const auto* command = std::get_if<mcp::calls::alias::Command>(&alias.target);
    if (!command) continue;
    const auto* spec = server->registry.find(command->id);
    if (!spec) continue;  // an area not registered yet
    for (const auto& p : alias.params) {
      // The check runs one way: an alias may offer fewer parameters than its command, but none
      // that the command lacks. The ASSERT keeps the end iterator from being dereferenced on the
      // next line.
      auto it = std::find_if(spec->params.begin(), spec->params.end(), [&](const auto& q) { return q.name == p.name; });
      ASSERT_NE(it, spec->params.end()) << alias.name << "." << p.name;
      EXPECT_EQ(it->kind, p.kind) << alias.name << "." << p.name;
    }
  }
}

// Gives each test its own vault and a server that may write but not delete. vault is declared
// before server, so the server is destroyed first, while the vault object still exists.
class Aliases : public ::testing::Test {
 protected:
  void SetUp() override { server = make_server(vault.root, Options{true, false, false}); }
  // The notes differ on purpose: plain.md has a link and no frontmatter, fm.md carries the nested
  // tag project/x, proj.md the same parent tag in another case, and tasks.md a lower-case heading
  // with text below it. Adding a note changes the count of five that the vault.info check expects.
  Vault vault{"aliases",
              {{"plain.md", "no frontmatter, [[fm]]\n"},
               {"fm.md", "---\ntitle: Hello\ndone: true\nn: 3\ntags: [a, b]\n---\nbody #project/x\n"},
               {"proj.md", "#Project here\n"},
               {"tasks.md", "# intro\n# tasks\nold\n"},
               {"Templates/t.md", "from template\n"}}};
  std::unique_ptr<Server> server;
};

TEST_F(Aliases, ReadNoteGivesContentFrontmatterHashAndLinks) {
  json::Value plain = tool_ok(*server, "read_note", {{"path", "plain.md"}});
  // A note without a frontmatter block gives null, not an empty object. Its link to fm is left out
  // of `links` until include_links asks for it.
  EXPECT_EQ(plain["frontmatter"], nullptr);
  EXPECT_EQ(plain["links"], json::Value::array());
  EXPECT_EQ(plain["hash"], mcp::calls::text::content_hash("no frontmatter, [[fm]]\n"));
  EXPECT_EQ(plain["path"], "plain.md");

  json::Value linked = tool_ok(*server, "read_note", {{"path", "plain.md"}, {"include_links", true}});
  ASSERT_EQ(linked["links"].size(), 1u);
  EXPECT_EQ(linked["links"][0]["to"], "fm.md");

  json::Value fm = tool_ok(*server, "read_note", {{"path", "fm.md"}});
  EXPECT_EQ(fm["frontmatter"],
            (json::Value{{"title", "Hello"}, {"done", true}, {"n", 3.0}, {"tags", json::Value::array({"a", "b"})}}));

  // Null arguments leave `path` out, and read_note words that as a type error, while get_links
  // below reports the missing parameter as needed.
  EXPECT_EQ(tool_err(*server, "read_note", nullptr)["message"], "`path` must be a string");
  EXPECT_EQ(tool_err(*server, "read_note", {{"path", "missing.md"}})["code"], "not_found");
}

TEST_F(Aliases, WriteNoteGuardsWithTheHash) {
  const std::string hash = tool_ok(*server, "read_note", {{"path", "plain.md"}})["hash"];
  json::Value upper = json::Value(std::string(" ") + hash + " ");
  // Upper-cases the hash inside its padding: the target starts one past the leading space, and the
  // string is already two characters longer than the hash. The write that follows shows that the
  // guard ignores both case and surrounding white space.
  std::transform(hash.begin(), hash.end(), upper.get_ref<std::string&>().begin() + 1, ::toupper);
  // The returned hash is that of the new content, so a client can pass it as the next
  // expected_hash without reading the note again.
  json::Value written = tool_ok(*server, "write_note", {{"path", "plain.md"}, {"content", "v2\n"}, {"expected_hash", upper}});
  EXPECT_EQ(written, (json::Value{{"changed", true}, {"hash", mcp::calls::text::content_hash("v2\n")}, {"path", "plain.md"}}));

  // Someone else changes the note; the old hash no longer matches.
  tool_ok(*server, "note_write", {{"path", "plain.md"}, {"content", "theirs\n"}});
  // written["hash"] belongs to "v2\n" while the note now holds "theirs\n", so the guard refuses.
  // The message carries the current hash, and the file check after it shows that nothing was
  // written.
  json::Value conflict =
      tool_err(*server, "write_note", {{"path", "plain.md"}, {"content", "mine\n"}, {"expected_hash", written["hash"]}});
  EXPECT_EQ(conflict["code"], "conflict");
  EXPECT_EQ(conflict["message"], "`plain.md` changed since it was read: it hashes to " +
                                     mcp::calls::text::content_hash("theirs\n") + " now");
  EXPECT_EQ(slurp(vault.root / "plain.md"), "theirs\n");

  // White space alone is no hash; the same text again changes nothing.
  EXPECT_EQ(tool_ok(*server, "write_note", {{"path", "plain.md"}, {"content", "theirs\n"}, {"expected_hash", "  "}})["changed"],
            false);
  // A missing note is reported as not_found before the hash matters; it is neither a conflict nor
  // a reason to create the note.
  EXPECT_EQ(tool_err(*server, "write_note", {{"path", "nope.md"}, {"content", ""}, {"expected_hash", "0"}})["code"],
            "not_found");
}

TEST_F(Aliases, AppendNoteAtTheEndOrUnderAHeading) {
  tool_ok(*server, "note_create", {{"path", "empty.md"}});
  json::Value r = tool_ok(*server, "append_note", {{"path", "empty.md"}, {"content", "x"}});
  // An empty note gets no blank line in front, and a final newline is added because the content
  // has none.
  EXPECT_EQ(slurp(vault.root / "empty.md"), "x\n");
  EXPECT_EQ(r, (json::Value{{"changed", true}, {"hash", mcp::calls::text::content_hash("x\n")}, {"path", "empty.md"}}));

  tool_ok(*server, "append_note", {{"path", "proj.md"}, {"content", "y\n"}});
  // A note with text gets one blank line before the addition, and the newline that "y\n" already
  // ends with is not doubled.
  EXPECT_EQ(slurp(vault.root / "proj.md"), "#Project here\n\ny\n");

  tool_ok(*server, "append_note", {{"path", "tasks.md"}, {"content", "new"}, {"heading", "## Tasks"}});
  // "## Tasks" finds "# tasks", so heading level and case do not count. The text goes straight
  // after the heading, with a blank line on either side, and "old" moves below it.
  EXPECT_EQ(slurp(vault.root / "tasks.md"), "# intro\n# tasks\n\nnew\n\nold\n");
  // The message names the heading without its hash marks, and the note must stay as the previous
  // append left it.
  EXPECT_EQ(tool_err(*server, "append_note", {{"path", "tasks.md"}, {"content", "z"}, {"heading", "# Done"}}),
            (json::Value{{"code", "not_found"}, {"message", "no heading `Done` in the note"}}));
  EXPECT_EQ(slurp(vault.root / "tasks.md"), "# intro\n# tasks\n\nnew\n\nold\n");
}

TEST_F(Aliases, PatchFrontmatterSetsInKeyOrderThenRemoves) {
  json::Value r = tool_ok(*server, "patch_frontmatter",
                          {{"path", "fm.md"}, {"set", {{"b", "2"}, {"a", "\"x y\""}}}, {"remove", {"n", "absent"}}});
  // The set keys come first in key order, although the call gives b before a. The removals follow
  // in the order given, and `absent` is listed even though the note never had it.
  EXPECT_EQ(r["keys"], json::Value::array({"a", "b", "n", "absent"}));
  EXPECT_EQ(r["changed"], true);
  const std::string text = slurp(vault.root / "fm.md");
  // Values are parsed before they are written: the quoted "x y" comes out plain and "2" comes out
  // as 2.0. New keys go after the existing ones, n is gone, and the body is untouched.
  EXPECT_EQ(text, "---\ntitle: Hello\ndone: true\ntags: [a, b]\na: x y\nb: 2.0\n---\nbody #project/x\n");
  EXPECT_EQ(r["hash"], mcp::calls::text::content_hash(text));

  // Setting what is there already writes nothing new.
  EXPECT_EQ(tool_ok(*server, "patch_frontmatter", {{"path", "fm.md"}, {"set", {{"b", "2"}}}})["changed"], false);

  // A null message means that just the code is compared.
  struct Case {
    json::Value args;
    const char *code, *message;
  };
  // In the second case `set` is valid and `remove` is not, and the patch is refused as a whole. In
  // the last, an explicit null for `set` is a wrong type, not the same as leaving it out.
  const Case cases[] = {
      {{{"path", "fm.md"}, {"set", {{"n", 5}}}}, "invalid_params", "`set.n` must be a string"},
      {{{"path", "fm.md"}, {"set", {{"a", "1"}}}, {"remove", {1}}}, "invalid_params", "`remove` must hold key names"},
      {{{"path", "fm.md"}, {"set", {{"bad:key", "1"}}}}, "invalid_value", nullptr},
      {{{"path", "fm.md"}, {"set", nullptr}}, "invalid_params", "`patch_frontmatter` takes `set` as object, found null"},
  };
  for (const auto& c : cases) {
    json::Value e = tool_err(*server, "patch_frontmatter", c.args);
    EXPECT_EQ(e["code"], c.code) << c.args.dump();
    if (c.message) {
      EXPECT_EQ(e["message"], c.message) << c.args.dump();
    }
  }
  EXPECT_EQ(slurp(vault.root / "fm.md"), text) << "a failed patch writes nothing";
}

// Each value is written as a frontmatter value: plain where it may stand
// plain, quoted otherwise, a list as a flow list; so it reads back as given.
TEST_F(Aliases, PatchFrontmatterKeepsTheFrontmatterValid) {
  // Each value tests one hazard: `bad` holds a colon with a space and an unclosed bracket, `hash`
  // would start a comment if written plain, and `quote` mixes both quote marks. The target is
  // plain.md, so the frontmatter block has to be created as well.
  const json::Value set = {{"bad", "a: b: [c"}, {"hash", "#x"}, {"list", "[p, q]"}, {"plain", "two words"},
                           {"quote", "it's \"so\""}};
  tool_ok(*server, "patch_frontmatter", {{"path", "plain.md"}, {"set", set}});
  const std::string text = slurp(vault.root / "plain.md");
  // The newlines at both ends make this match a whole line, so a quoted value would fail.
  EXPECT_NE(text.find("\nplain: two words\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nlist: [p, q]\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("bad: a: b"), std::string::npos) << text;
  json::Value read = tool_ok(*server, "read_note", {{"path", "plain.md"}});
  // Broken frontmatter might not read back as an object, so this must hold before the keys below
  // are looked up.
  ASSERT_TRUE(read["frontmatter"].is_object()) << text;
  EXPECT_EQ(read["frontmatter"]["bad"], "a: b: [c");
  EXPECT_EQ(read["frontmatter"]["hash"], "#x");
  EXPECT_EQ(read["frontmatter"]["list"], json::Value::array({"p", "q"}));
  EXPECT_EQ(read["frontmatter"]["quote"], "it's \"so\"");
}

// The note a composed tool writes is held to the note's own limit; what a
// client sends stays under the cap on parameters.
TEST_F(Aliases, ComposedWritesTakeNotesOverTheParameterCap) {
  // 5 MiB of text is 5242880 bytes, above the parameter cap of 4194304, so the note itself could
  // not be sent as a parameter.
  const std::string big = "---\ntitle: Big\n---\n" + std::string(5 * 1024 * 1024, 'x') + "\n";
  put(vault.root, "big.md", big);
  // The file was put on disk behind the server's back, so the session has to be told about it
  // before the tools use it.
  ASSERT_TRUE(server->session.index_note("big.md").has_value());
  EXPECT_EQ(tool_ok(*server, "append_note", {{"path", "big.md"}, {"content", "tail"}})["changed"], true);
  EXPECT_EQ(slurp(vault.root / "big.md"), big + "\ntail\n");
  tool_ok(*server, "patch_frontmatter", {{"path", "big.md"}, {"set", {{"n", "1"}}}});
  // Compares just the beginning, which holds whether the number is written as 1 or 1.0.
  EXPECT_TRUE(slurp(vault.root / "big.md").starts_with("---\ntitle: Big\nn: 1"));
  // The same text sent by a client is refused. The size in the message is the cap plus one, a
  // lower bound and not the real length of the parameters.
  EXPECT_EQ(tool_err(*server, "write_note", {{"path", "big.md"}, {"content", big}}),
            (json::Value{{"code", "params_too_large"},
                         {"message", "params for `write_note` are at least 4194305 bytes, the cap is 4194304"}}));
}

TEST_F(Aliases, CreateNoteWithContentOrTemplate) {
  // Content of white space alone counts as none, so the file is created empty rather than with
  // three spaces.
  EXPECT_EQ(tool_ok(*server, "create_note", {{"path", "blank.md"}, {"content", "   "}})["path"], "blank.md");
  EXPECT_EQ(slurp(vault.root / "blank.md"), "");
  EXPECT_EQ(tool_err(*server, "create_note", {{"path", "blank.md"}})["code"], "exists");
  // When both are given the template wins, and the content appears neither in the file nor in the
  // reply.
  json::Value t = tool_ok(*server, "create_note", {{"path", "n.md"}, {"template", "Templates/t.md"}, {"content", "ignored"}});
  EXPECT_EQ(t, (json::Value{{"created", true}, {"path", "n.md"}, {"template", "Templates/t.md"}}));
  EXPECT_EQ(slurp(vault.root / "n.md"), "from template\n");
}

TEST_F(Aliases, NotesByTagAndListCommandsReadTheServersOwnState) {
  // The leading # and the capital do not matter for the match: project/x in fm.md and #Project in
  // proj.md are both found. The reply still repeats the tag as it was typed.
  json::Value nested = tool_ok(*server, "notes_by_tag", {{"tag", "#Project"}});
  EXPECT_EQ(nested, (json::Value{{"count", 2}, {"notes", json::Value::array({"fm.md", "proj.md"})}, {"tag", "#Project"}}));
  // Without nesting, fm.md drops out because its tag lies below project.
  EXPECT_EQ(tool_ok(*server, "notes_by_tag", {{"tag", "project"}, {"include_nested", false}})["notes"],
            json::Value::array({"proj.md"}));

  json::Value listed = tool_ok(*server, "list_commands", nullptr);
  EXPECT_EQ(listed["count"], server->registry.commands().size());
  bool saw_save_path = false;
  for (const auto& c : listed["commands"]) {
    if (c["id"] == "attachment.save_path") {
      saw_save_path = true;
      EXPECT_EQ(c["tool"], "attachment_save_path");
    }
  }
  EXPECT_TRUE(saw_save_path) << "commands the gate refuses are listed too";
}

TEST_F(Aliases, RunCommandAndStraightAliasesGoThroughTheGate) {
  // Five is the number of notes in the fixture, the one in Templates included.
  EXPECT_EQ(tool_ok(*server, "run_command", {{"id", "vault.info"}})["notes"], 5);
  EXPECT_EQ(tool_err(*server, "run_command", {{"id", "note.read"}, {"params", json::Value::array()}})["message"],
            "`run_command` takes `params` as object, found array");
  // Deletion is refused whether the command is reached through run_command or through its alias,
  // so neither path gets round the option. The file is checked afterwards because an error code
  // alone would not prove it survived.
  EXPECT_EQ(tool_err(*server, "run_command", {{"id", "note.delete"}, {"params", {{"path", "plain.md"}}}})["code"],
            "delete_disabled");
  EXPECT_EQ(tool_err(*server, "delete_note", {{"path", "plain.md"}})["code"], "delete_disabled");
  EXPECT_TRUE(fs::exists(vault.root / "plain.md"));

  // The folder `moved` does not exist beforehand; the rename has to create it.
  tool_ok(*server, "rename_note", {{"from", "proj.md"}, {"to", "moved/proj.md"}});
  EXPECT_TRUE(fs::exists(vault.root / "moved/proj.md"));
  json::Value daily = tool_ok(*server, "daily_note", {{"date", "2024-05-01"}});
  EXPECT_EQ(daily["created"], true);
  // The test takes the path from the reply, so it does not depend on where daily notes are placed.
  EXPECT_TRUE(fs::exists(vault.root / daily["path"].get<std::string>()));
  json::Value saved = tool_ok(*server, "save_attachment", {{"ext", "png"}, {"data_base64", "iVBORw=="}, {"name", "p"}});
  EXPECT_TRUE(fs::exists(vault.root / saved["path"].get<std::string>())) << saved.dump();
  // A misspelt parameter is an error rather than ignored; otherwise the search would run without
  // the limit the client meant to set.
  EXPECT_EQ(tool_err(*server, "search", {{"query", "x"}, {"limt", 3}})["message"], "`search` has no parameter `limt`");
  EXPECT_EQ(tool_err(*server, "get_links", json::Value::object())["message"], "`get_links` needs `path`");
  // Two aliases and two command tools must give the same answers. A missing note is an error and
  // not an empty list of links, and a path that climbs out of the vault is told apart from one
  // that does not exist.
  for (const char* tool : {"get_links", "get_backlinks", "links_outgoing", "links_backlinks"}) {
    EXPECT_EQ(tool_err(*server, tool, {{"path", "typo.md"}}),
              (json::Value{{"code", "not_found"}, {"message", "`typo.md` does not exist"}}))
        << tool;
    EXPECT_EQ(tool_err(*server, tool, {{"path", "../x.md"}})["code"], "invalid_path") << tool;
  }
  EXPECT_EQ(tool_err(*server, "list_notes", {{"limit", 1.5}})["message"], "`list_notes` takes `limit` as integer, found number");
}

TEST(ListNotes, PagesFiltersAndCursors) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 250; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "n%03d.md", i);
    // The test for 50 must come first, as multiples of 50 are also multiples of 25. Notes 0, 50,
    // 100, 150 and 200 get the nested tag and 25, 75, 125, 175 and 225 the plain one, ten in
    // total. The names are padded to three digits so that name order equals number order.
    files[name] = i % 50 == 0 ? "#area/sub\n" : i % 25 == 0 ? "#area\n" : "x\n";
  }
  Vault vault("pages", files);
  auto server = make_server(vault.root, Options{});

  json::Value first = tool_ok(*server, "list_notes", nullptr);
  // With no arguments the page size is 100, and the cursor is the offset of the next note, sent as
  // a string.
  EXPECT_EQ(first["count"], 100);
  EXPECT_EQ(first["total"], 250);
  EXPECT_EQ(first["nextCursor"], "100");
  EXPECT_EQ(first["notes"][0], "n000.md");

  struct Case {
    json::Value args;
    int count;
    std::optional<std::string> next;
  };
  // A cursor past the end gives an empty page, not an error, and a plus sign is accepted. A limit
  // of 0 returns nothing and repeats its own offset, 7. With a tag the offset counts within the
  // filtered notes, so three of ten lead to "3".
  const Case pages[] = {
      {{{"cursor", "200"}}, 50, std::nullopt},
      {{{"cursor", "300"}}, 0, std::nullopt},
      {{{"cursor", "+100"}}, 100, "200"},
      {{{"limit", 1000}}, 250, std::nullopt},
      {{{"limit", 0}, {"cursor", "7"}}, 0, "7"},
      {{{"tag", "area"}, {"limit", 3}}, 3, "3"},
  };
  for (const auto& c : pages) {
    json::Value r = tool_ok(*server, "list_notes", c.args);
    EXPECT_EQ(r["count"], c.count) << c.args.dump();
    if (c.next) {
      // The default keeps a missing cursor from ending the test early; it then fails as an empty
      // string. On a last page the key must be absent, not null or empty.
      EXPECT_EQ(r.value("nextCursor", ""), *c.next) << c.args.dump();
    } else {
      EXPECT_FALSE(r.contains("nextCursor")) << c.args.dump();
    }
  }
  json::Value tagged = tool_ok(*server, "list_notes", {{"tag", "area"}});
  EXPECT_EQ(tagged["total"], 10);
  EXPECT_EQ(tagged["notes"][0], "n000.md");
  // n025 carries the plain tag and n000 the nested one, so the two kinds are merged in name order
  // rather than grouped.
  EXPECT_EQ(tagged["notes"][1], "n025.md");

  // Bad cursors are refused, not read as offset 0, which would silently restart the listing. The
  // limits sit just outside the accepted range of 0 to 1000.
  const std::pair<json::Value, std::string> refused[] = {
      {{{"cursor", "-1"}}, "`cursor` is `-1`, it must be a page offset in digits"},
      {{{"cursor", " 5"}}, "`cursor` is ` 5`, it must be a page offset in digits"},
      {{{"cursor", ""}}, "`cursor` is ``, it must be a page offset in digits"},
      {{{"limit", 1001}}, "`limit` is 1001, the maximum is 1000"},
      {{{"limit", -1}}, "`limit` is -1, it must be from 0 up"},
  };
  for (const auto& [args, message] : refused) {
    EXPECT_EQ(tool_err(*server, "list_notes", args), (json::Value{{"code", "invalid_params"}, {"message", message}}));
  }
}

}  // namespace
