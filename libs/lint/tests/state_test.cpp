/*
 * Pins the JSON text in which dismissed issue keys are stored per note, and what reading it
 * accepts. write and read must undo each other. read gives an empty result both for a refused text
 * and for one without dismissals, so its result doesn't tell the two apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "lint/state.hpp"

namespace {

using lint::state::Dismissed;

TEST(StateFile, WritesTheExactLayout) {
  EXPECT_EQ(lint::state::write({}), "{\n  \"dismissed\": {}\n}");
  // Notes come out sorted by path, whatever order they went in, while the keys of a note keep
  // theirs: "k:1" stays ahead of "k:0".
  const Dismissed d = {{"b.md", {"k:2"}}, {"a \"q\".md", {"k:1", "k:0"}}};
  EXPECT_EQ(lint::state::write(d),
            "{\n  \"dismissed\": {\n    \"a \\\"q\\\".md\": [\n      \"k:1\",\n      \"k:0\"\n    ],\n"
            "    \"b.md\": [\n      \"k:2\"\n    ]\n  }\n}");
  EXPECT_EQ(lint::state::read(*lint::state::write(d)), d);
}

TEST(StateFile, ReadsTolerantlyAndRefusesOtherLayouts) {
  EXPECT_EQ(lint::state::read(R"({"other":1,"dismissed":{"a.md":[],"b.md":["x","y"]}})"),
            (Dismissed{{"b.md", {"x", "y"}}}));
  // One bad part refuses the whole text: the valid "a.md" entry in the first case is lost as well.
  const char* refused[] = {
      R"({"dismissed":{"a.md":["x"]},"dismissed":{}})",
      R"({"dismissed":{"a.md":"x"}})",
      R"({"dismissed":{"a.md":[1]}})",
      R"({"dismissed":{"a.md":["x"]}} x)",
      R"({"dismissed":{"a.md":["x")",
      R"(["dismissed"])",
      "{\"dismissed\":{\"a.md\":[\"\xff\"]}}",
  };
  for (const char* r : refused) EXPECT_TRUE(lint::state::read(r).empty()) << r;
  EXPECT_TRUE(lint::state::read(R"({"x":1})").empty());
}

TEST(StateFile, KeepsTheFirstFiveThousandNotesAndFilesUpToFourMebibytes) {
  Dismissed many;
  // Five digits each keep text order equal to number order, so the 5001st note is "15000.md".
  for (int i = 0; i < 5001; ++i) many[std::to_string(10000 + i) + ".md"] = {"k"};
  const auto read = lint::state::read(*lint::state::write(many));
  EXPECT_EQ(read.size(), 5000u);
  EXPECT_FALSE(read.contains("15000.md"));

  std::string exact = R"({"dismissed":{"a.md":["x"]}})";
  // Padding with spaces is valid JSON and reaches the limit exactly; one more byte refuses the
  // file.
  exact += std::string(lint::state::kMaxFileBytes - exact.size(), ' ');
  EXPECT_EQ(lint::state::read(exact).size(), 1u);
  EXPECT_TRUE(lint::state::read(exact + " ").empty());
}

}  // namespace
