/*
 * Checks bookmark commands end to end by running them against a vault folder on disk and then
 * reading back both the replies and the JSON file they leave. Most tests first write notes, then
 * open a session, then run commands through the fixture's ok, fails or run. A target is a path
 * plus an optional heading, and several tests turn on that pair being unique. Others write the
 * bookmark file by hand, to show which contents are refused and that a refusal leaves the bytes
 * untouched.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "vault/bookmarks.hpp"
#include "folders_fixture.hpp"

namespace {

using vt_test::VaultTest;
using J = json::Value;
namespace fs = std::filesystem;

class Bookmarks : public VaultTest {};

constexpr std::string_view kFile = ".vellumtide/bookmarks.json";

TEST_F(Bookmarks, FirstAddCreatesTheFileInItsWrittenForm) {
  write("a.md", "# A\n");
  open();
  // Listing an absent file gives an empty array and must not create the file as a side effect,
  // which the next check confirms.
  EXPECT_EQ(ok("bookmarks.list", nullptr), (J{{"bookmarks", J::array()}}));
  EXPECT_FALSE(exists(kFile));
  EXPECT_EQ(ok("bookmarks.add", {{"path", "a.md"}}), (J{{"added", true}}));
  // The comparison is byte for byte: two-space indent, null written out for an absent heading or
  // title, and no newline at the end.
  EXPECT_EQ(read(kFile),
            "[\n  {\n    \"path\": \"a.md\",\n    \"heading\": null,\n    \"title\": null\n  }\n]");
  EXPECT_EQ(engine::vault::bookmarks::encode({}), "[]");
}

TEST_F(Bookmarks, TargetsArePathAndHeadingAndTheTitleIsKept) {
  write("a.md", "# A\n");
  open();
  EXPECT_EQ(ok("bookmarks.add", {{"path", "a.md"}, {"title", "First"}}), (J{{"added", true}}));
  // The title is not part of the target, so this repeats the first add. It reports false rather
  // than failing, and the listing below still shows "First".
  EXPECT_EQ(ok("bookmarks.add", {{"path", "a.md"}, {"title", "Second"}}), (J{{"added", false}}));
  EXPECT_EQ(ok("bookmarks.add", {{"path", "a.md"}, {"heading", "A"}}), (J{{"added", true}}));
  const J listed = ok("bookmarks.list", nullptr);
  ASSERT_EQ(listed["bookmarks"].size(), 2u);
  EXPECT_EQ(listed["bookmarks"][0], (J{{"path", "a.md"}, {"heading", nullptr}, {"title", "First"}}));
  EXPECT_EQ(listed["bookmarks"][1], (J{{"path", "a.md"}, {"heading", "A"}, {"title", nullptr}}));

  // Without a heading only the whole-file bookmark goes, and the other way round.
  EXPECT_EQ(ok("bookmarks.remove", {{"path", "a.md"}}), (J{{"removed", true}}));
  EXPECT_EQ(ok("bookmarks.list", nullptr)["bookmarks"].size(), 1u);
  const std::string before = read(kFile);
  // The bytes alone would not reveal a rewrite with identical content, so the modification time is
  // compared too: removing something that is not there must not write at all.
  const auto stamp = fs::last_write_time(root / kFile);
  EXPECT_EQ(ok("bookmarks.remove", {{"path", "a.md"}}), (J{{"removed", false}}));
  EXPECT_EQ(read(kFile), before);
  EXPECT_EQ(fs::last_write_time(root / kFile), stamp);
  EXPECT_EQ(ok("bookmarks.remove", {{"path", "a.md"}, {"heading", "A"}}), (J{{"removed", true}}));
  // Removing the last bookmark leaves an empty array in the file; the file itself stays.
  EXPECT_EQ(read(kFile), "[]");
}

TEST_F(Bookmarks, RefusedTargets) {
  write("a.md", "x");
  write(".Obsidian/x.md", "x");
  // A real folder, so the `folder` case below shows that existing is not enough: the target must
  // be a file.
  fs::create_directories(root / "folder");
  open();
  struct Case {
    J params;
    std::string code;
    std::string message;
  };
  const std::string label_rule =
      "settings: bookmark heading/title must be nonblank, NUL-free and at most 1024 bytes";
  // Each row breaks one rule. The oversized heading is one byte past the 1024 limit, and the NUL
  // title is built with an explicit length of 3, since a plain literal would end at the NUL and
  // pass as "a".
  const Case cases[] = {
      {{{"path", "Projects/"}}, "invalid_path", "invalid note path `Projects/`"},
      {{{"path", "a//b.md"}}, "invalid_path", "invalid note path `a//b.md`"},
      {{{"path", "./a.md"}}, "invalid_path", "invalid note path `./a.md`"},
      {{{"path", "x/../a.md"}}, "invalid_path", "invalid note path `x/../a.md`"},
      {{{"path", "a\\b.md"}}, "invalid_path", "invalid note path `a\\b.md`"},
      {{{"path", ""}}, "invalid_path", "invalid note path ``"},
      {{{"path", ".obsidian/x.md"}}, "reserved", "`.obsidian/x.md` is a reserved path"},
      {{{"path", "folder"}}, "not_found", "`folder` is not a vault file"},
      {{{"path", "missing.md"}}, "not_found", "`missing.md` is not a vault file"},
      {{{"path", "a.md"}, {"heading", "   "}}, "settings", label_rule},
      {{{"path", "a.md"}, {"heading", std::string(1025, 'h')}}, "settings", label_rule},
      {{{"path", "a.md"}, {"title", std::string("a\0b", 3)}}, "settings", label_rule},
  };
  for (const auto& c : cases) {
    const auto e = fails("bookmarks.add", c.params);
    EXPECT_EQ(e.code, c.code) << c.params.dump();
    EXPECT_EQ(e.message, c.message) << c.params.dump();
  }
  // The reserved names are compared exactly: another spelling is an ordinary folder.
  EXPECT_EQ(ok("bookmarks.add", {{"path", ".Obsidian/x.md"}}), (J{{"added", true}}));
  // Exactly 1024 bytes is still accepted, which with the 1025-byte row above fixes the limit as
  // inclusive.
  EXPECT_EQ(ok("bookmarks.add", {{"path", "a.md"}, {"heading", std::string(1024, 'h')}}), (J{{"added", true}}));
  EXPECT_EQ(fails("bookmarks.add", {{"path", std::string(4097, 'a')}}).code, "invalid_path");
}

// Builds a compact array of n bookmarks on one note. The headings h0, h1 and so on differ, so a
// large n trips the count limit and not the duplicate check; n of 0 gives "[]".
std::string entries(std::size_t n) {
  std::string text = "[";
  for (std::size_t i = 0; i < n; ++i) {
    text += fmt::format("{}{{\"path\":\"a.md\",\"heading\":\"h{}\"}}", i ? "," : "", i);
  }
  return text + "]";
}

TEST_F(Bookmarks, DamagedFilesAreRefusedByEveryOperationAndLeftAlone) {
  write("a.md", "x");
  open();
  struct Case {
    std::string text;
    std::string message;
  };
  std::string padded = entries(1);
  // Spaces after the bracket keep the JSON valid while growing it. The entry is 32 bytes, so
  // 1048545 spaces are inserted and the total is 1048577, one byte over 1 MiB.
  padded.insert(1, 1048576 - padded.size() + 1, ' ');
  // An empty message stands for a failure while decoding, where only the prefix is checked. The
  // duplicate row shows that a missing heading and a null heading name the same target.
  const Case cases[] = {
      {entries(1025), "settings: too many bookmarks"},
      {padded, "settings: bookmarks exceed the byte limit"},
      {R"([{"path":"a.md","extra":1}])", ""},
      {R"([{"path":"a.md","heading":"x","heading":"y"}])", ""},
      {R"([{"heading":"x"}])", ""},
      {R"([["a.md"]])", ""},
      {R"({"path":"a.md"})", ""},
      {R"([{"path":"a.md"},{"path":"a.md","heading":null}])", "settings: duplicate bookmark target"},
      {R"([{"path":"../a.md"}])", "invalid note path `../a.md`"},
  };
  for (const auto& c : cases) {
    write(kFile, c.text);
    const auto listed = fails("bookmarks.list", nullptr);
    if (c.message.empty()) {
      EXPECT_TRUE(listed.message.starts_with("settings: invalid bookmarks: ")) << c.text << " -> " << listed.message;
    } else {
      EXPECT_EQ(listed.message, c.message) << c.text.substr(0, 80);
    }
    // Adding has to read the file first, so it meets the same error as listing and stops before it
    // could replace the damaged text.
    EXPECT_EQ(fails("bookmarks.add", {{"path", "a.md"}, {"heading", "new"}}).message, listed.message);
    EXPECT_EQ(read(kFile), c.text);
  }
  // The greatest accepted file: 1024 entries, and exactly 1 MiB.
  write(kFile, entries(1024));
  EXPECT_EQ(ok("bookmarks.list", nullptr)["bookmarks"].size(), 1024u);
  // The entries all carry headings, so the whole-file target is new and would be number 1025.
  EXPECT_EQ(fails("bookmarks.add", {{"path", "a.md"}}).message, "settings: too many bookmarks");
  std::string exact = entries(1);
  // Without the extra one used for `padded`, the text comes to exactly 1048576 bytes; whitespace
  // counts towards the limit.
  exact.insert(1, 1048576 - exact.size(), ' ');
  write(kFile, exact);
  EXPECT_EQ(ok("bookmarks.list", nullptr)["bookmarks"].size(), 1u);
}

TEST_F(Bookmarks, ReadOnlySessionListsButCannotChange) {
  write("a.md", "x");
  write(kFile, R"([{"path":"a.md","heading":null,"title":"T"}])");
  open_read_only();
  EXPECT_EQ(ok("bookmarks.list", nullptr)["bookmarks"][0]["title"], "T");
  auto r = run("bookmarks.add", {{"path", "a.md"}, {"heading", "x"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "disabled");
  // Calling the function directly goes round the command, whose refusal was `disabled`, and still
  // meets a check of its own on the session.
  EXPECT_EQ(engine::vault::bookmarks::add_bookmark(*session, "a.md", "x", std::nullopt).error().code(), "read_only");
}

TEST_F(Bookmarks, NoteRenameCarriesBookmarksByTheTrimmedPath) {
  write("a.md", "x");
  write("b.md", "y");
  open();
  ok("bookmarks.add", {{"path", "a.md"}});
  ok("bookmarks.add", {{"path", "a.md"}, {"heading", "H"}});
  // The spaces around the old path are deliberate: bookmarks are stored under "a.md", so matching
  // the raw parameter would leave them behind. Both the whole-file and the heading bookmark must
  // move.
  ok("note.rename", {{"from", "  a.md "}, {"to", "c.md"}});
  const J listed = ok("bookmarks.list", nullptr)["bookmarks"];
  EXPECT_EQ(listed[0]["path"], "c.md");
  EXPECT_EQ(listed[1]["path"], "c.md");
  // A rename onto a path that is already bookmarked (its file removed by
  // hand) changes nothing.
  write("d.md", "z");
  open();
  ok("bookmarks.add", {{"path", "d.md"}});
  fs::remove(root / "d.md");
  open();
  const std::string before = read(kFile);
  // Carrying the whole-file bookmark of c.md over would give two entries for d.md without a
  // heading, a file that every later operation would refuse. The rename therefore fails before the
  // note or the bookmarks change.
  const auto e = fails("note.rename", {{"from", "c.md"}, {"to", "d.md"}});
  EXPECT_EQ(e.message, "settings: rename would duplicate a bookmark target");
  EXPECT_EQ(read(kFile), before);
  EXPECT_TRUE(exists("c.md"));
}

}  // namespace
