/*
 * Runs the property commands on notes in a temporary vault and compares the JSON reply or the
 * error, and often the file afterwards. Notes and the type file `.obsidian/types.json` are written
 * before the session is opened. A property's type comes from the command's `type` parameter when
 * setting, else from that file, else from the value itself. Edits change the frontmatter block and
 * leave the body alone, and they go to the open buffer if the note has one.
 */
#include <gtest/gtest.h>

#include <string>

#include "vault/properties.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace props = engine::vault::properties;
using engine::error::CommandError;

class Properties : public VaultTest {};

TEST_F(Properties, ListingTypesValuesAndRawText) {
  write("none.md", "body\n");
  write("empty.md", "---\n---\nbody\n");
  write("full.md", "---\ntitle: Hello\ncount: 3\ndone: true\ntags:\n  - a\n  - b\nwhen: 2024-01-02\nwords: many\n---\n");
  // Both entries disagree with the note on purpose: `words` holds text and `count` a number.
  write(".obsidian/types.json", R"({"types":{"words":"number","count":"text"}})");
  open();
  EXPECT_EQ(ok("note.properties", {{"path", "none.md"}}),
            (J{{"path", "none.md"}, {"has_frontmatter", false}, {"properties", J::array()}}));
  // A block without entries still counts as frontmatter, unlike no block at all.
  EXPECT_EQ(ok("note.properties", {{"path", "empty.md"}})["has_frontmatter"], true);
  const J listed = ok("note.properties", {{"path", " full.md"}});
  // The reply repeats the path as it was passed, though the lookup trimmed it.
  EXPECT_EQ(listed["path"], " full.md");
  // A declared type changes the name but does not convert the value: `count` is named text and
  // stays 3.0, `words` is named number and stays `many`. The undeclared keys show the type found
  // for them, such as date for 2024-01-02. The raw text of `tags` is empty because its items stand
  // on the lines below the key.
  const J want = J::array({
      {{"key", "title"}, {"name", "text"}, {"value", "Hello"}, {"raw", "Hello"}},
      {{"key", "count"}, {"name", "text"}, {"value", 3.0}, {"raw", "3"}},
      {{"key", "done"}, {"name", "checkbox"}, {"value", true}, {"raw", "true"}},
      {{"key", "tags"}, {"name", "tags"}, {"value", {"a", "b"}}, {"raw", ""}},
      {{"key", "when"}, {"name", "date"}, {"value", "2024-01-02"}, {"raw", "2024-01-02"}},
      {{"key", "words"}, {"name", "number"}, {"value", "many"}, {"raw", "many"}},
  });
  EXPECT_EQ(listed["properties"], want) << listed.dump();
  EXPECT_EQ(fails("note.properties", {{"path", "none.txt"}}).code, "invalid_path");
  EXPECT_EQ(fails("note.properties", {{"path", "missing.md"}}).message, "`missing.md` does not exist");
}

TEST_F(Properties, SettingChecksTheValueAgainstItsType) {
  write("n.md", "body\n");
  write(".obsidian/types.json", R"({"types":{"score":"number"}})");
  open();
  struct Case {
    J params;
    CommandError error;
  };
  // `score` has no `type` parameter and gets its type from the type file; the rows with one are
  // held to it. Dates must exist: February 2024 has 29 days, so the 30th fails, as does hour 25. A
  // null gives no type to go by and is refused. A bad key is reported under the same code as a bad
  // value.
  const Case cases[] = {
      {{{"key", "score"}, {"value", "lots"}}, CommandError::make("invalid_value", "`lots` is not a number")},
      {{{"key", "k"}, {"type", "list"}, {"value", {"a"}}},
       CommandError::make("invalid_params", "unknown property type `list`")},
      {{{"key", "k"}, {"type", "date"}, {"value", "2024-02-30"}},
       CommandError::make("invalid_value", "`2024-02-30` is not a real calendar date")},
      {{{"key", "k"}, {"type", "text"}, {"value", 1}},
       CommandError::make("invalid_value", "a text property needs a string, found number")},
      {{{"key", "k"}, {"type", "checkbox"}, {"value", "yes"}},
       CommandError::make("invalid_value", "a checkbox property needs a boolean, found string")},
      {{{"key", "k"}, {"type", "number"}, {"value", {1, 2}}},
       CommandError::make("invalid_value", "a number property needs a finite number, found [1,2]")},
      {{{"key", "k"}, {"type", "number"}, {"value", "inf"}}, CommandError::make("invalid_value", "`inf` is not a number")},
      {{{"key", "k"}, {"type", "datetime"}, {"value", "2024-01-01 25:00"}},
       CommandError::make("invalid_value", "`2024-01-01 25:00` is not a real calendar date")},
      {{{"key", "k"}, {"type", "tags"}, {"value", true}},
       CommandError::make("invalid_value", "a list property needs an array of strings or a string, found boolean")},
      {{{"key", "k"}, {"value", nullptr}},
       CommandError::make("invalid_value", "a property value may be a string, number, boolean or array, found null")},
      {{{"key", "k"}, {"value", {"a", 2}}}, CommandError::make("invalid_value", "a list item must be a string, found number")},
      {{{"key", "bad: key"}, {"value", "x"}}, CommandError::make("invalid_value", "")},
  };
  for (const auto& c : cases) {
    J params = c.params;
    params["path"] = "n.md";
    const auto e = fails("note.property_set", params);
    EXPECT_EQ(e.code, c.error.code) << params.dump();
    // An empty message in the table means that the code alone is compared.
    if (!c.error.message.empty()) {
      EXPECT_EQ(e.message, c.error.message) << params.dump();
    }
  }
  // A refused value must not leave even an empty block behind.
  EXPECT_EQ(read("n.md"), "body\n");
  // Leaving `value` out is a fault in the params, whereas passing null, as above, is a fault in
  // the value.
  EXPECT_EQ(run("note.property_set", {{"path", "n.md"}, {"key", "k"}}).error().code(), "invalid_params");
}

TEST_F(Properties, SetRemoveAndRenameEditOnlyTheBlock) {
  write("n.md", "body\n");
  open();
  EXPECT_EQ(ok("note.property_set", {{"path", "n.md"}, {"key", "count"}, {"value", 3}}),
            (J{{"path", "n.md"}, {"key", "count"}, {"changed", true}}));
  // The note had no block, so one is put before the body. The integer 3 is written as 3.0.
  EXPECT_EQ(read("n.md"), "---\ncount: 3.0\n---\nbody\n");
  const J listed = ok("note.properties", {{"path", "n.md"}})["properties"][0];
  EXPECT_EQ(listed["value"], 3.0);
  EXPECT_EQ(listed["raw"], "3.0");
  // Setting 3 again gives the same `3.0` that is already there, so nothing counts as changed.
  EXPECT_EQ(ok("note.property_set", {{"path", "n.md"}, {"key", "count"}, {"value", 3}})["changed"], false);

  ok("note.property_set", {{"path", "n.md"}, {"key", "al"}, {"type", "multitext"}, {"value", {"x", "y"}}});
  // Set as `multitext` but listed as `list`: the type is not stored in the note, so reading goes
  // by the value.
  EXPECT_EQ(ok("note.properties", {{"path", "n.md"}})["properties"][1]["name"], "list");
  // Without a `type` parameter an impossible date is no error, as it was above; it is kept as
  // plain text.
  ok("note.property_set", {{"path", "n.md"}, {"key", "due"}, {"value", "2024-02-30"}});
  EXPECT_EQ(ok("note.properties", {{"path", "n.md"}})["properties"][2]["name"], "text");

  // Removing or renaming a key that is not there is a success without a change, so callers need
  // not look first.
  EXPECT_EQ(ok("note.property_remove", {{"path", "n.md"}, {"key", "absent"}})["changed"], false);
  EXPECT_EQ(ok("note.property_rename", {{"path", "n.md"}, {"from", "absent"}, {"to", "x"}})["changed"], false);
  EXPECT_EQ(ok("note.property_rename", {{"path", "n.md"}, {"from", "count"}, {"to", "total"}}),
            (J{{"path", "n.md"}, {"from", "count"}, {"to", "total"}, {"changed", true}}));
  EXPECT_EQ(ok("note.property_remove", {{"path", "n.md"}, {"key", "al"}})["changed"], true);
  // The newline ties the search to the start of a line; without it `al:` would be found inside
  // `total:`.
  EXPECT_EQ(read("n.md").find("\nal:"), std::string::npos);
  // The renamed key keeps its value and its place as the first entry.
  EXPECT_TRUE(read("n.md").starts_with("---\ntotal: 3.0\n"));
  EXPECT_TRUE(read("n.md").ends_with("---\nbody\n"));
  write("plain.md", "no block\n");
  // Opened again because `plain.md` was written after the first session had been set up.
  open();
  // Removing from a note without frontmatter reports no change.
  EXPECT_EQ(ok("note.property_remove", {{"path", "plain.md"}, {"key", "k"}})["changed"], false);
}

TEST_F(Properties, AnOpenBufferTakesTheEditAsOneUndoableStep) {
  write("n.md", "---\na: 1\n---\nbody\n");
  open();
  auto buffer = session->open_buffer("n.md");
  ASSERT_TRUE(buffer.has_value());
  // An unsaved edit in the body, which the property edit must keep and its undo must not take
  // away.
  ASSERT_TRUE((*buffer)->apply((*buffer)->text.size(), (*buffer)->text.size(), "more\n").has_value());
  EXPECT_EQ(ok("note.property_set", {{"path", "n.md"}, {"key", "b"}, {"value", "two"}})["changed"], true);
  const auto* b = session->buffer("n.md");
  EXPECT_EQ(b->text, "---\na: 1\nb: two\n---\nbody\nmore\n");
  EXPECT_EQ(read("n.md"), "---\na: 1\n---\nbody\n");
  // The listing reads the file and not the buffer: it still finds one property while the buffer
  // already has two.
  EXPECT_EQ(ok("note.properties", {{"path", "n.md"}})["properties"].size(), 1u);
  // One undo removes `b: two` and keeps `more`, so the property edit is a step of its own.
  ASSERT_TRUE(session->buffer_mut("n.md").value()->undo().value());
  EXPECT_EQ(session->buffer("n.md")->text, "---\na: 1\n---\nbody\nmore\n");
}

TEST_F(Properties, ReadOnlySessionListsOnly) {
  write("n.md", "---\na: 1\n---\n");
  open_read_only();
  EXPECT_EQ(ok("note.properties", {{"path", "n.md"}})["properties"].size(), 1u);
  for (const char* id : {"note.property_set", "note.property_remove", "note.property_rename"}) {
    // The params hold the keys of all three commands together, so one call suits each of them. The
    // code is `disabled`, not the `read_only` that the session's own write calls return.
    EXPECT_EQ(run(id, {{"path", "n.md"}, {"key", "a"}, {"value", 1}, {"from", "a"}, {"to", "b"}}).error().code(),
              "disabled");
  }
  // This vault has no type file, which gives an empty set of types and not an error.
  EXPECT_EQ(props::property_types(*session).size(), 0u);
}

}  // namespace
