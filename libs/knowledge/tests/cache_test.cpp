/*
 * Pins down the JSON form of a `Vocab` from both directions: the exact bytes `to_json` writes, and
 * what `from_json` takes, refuses or trims. A vocabulary is filled through `replace` or `update`,
 * written out, and read back to compare its notes and counts. Malformed text fails the whole load,
 * while a note with too many lists or terms is cut down and still loads.
 */
#include <gtest/gtest.h>

#include <string>

#include "knowledge/vocab.hpp"

namespace knowledge::vocab {
namespace {

TEST(Cache, ExactBytes) {
  EXPECT_EQ(*Vocab().to_json(), R"({"version":1,"notes":{}})");
  Vocab v;
  ASSERT_TRUE(v.replace("Projects/launch.md", {{"budget", "quarter", "review"}, {"launch"}}));
  ASSERT_TRUE(v.replace("empty.md", {}));
  // The quote, backslash and newline in the path must come out escaped, while the two bytes of the
  // accented letter are written as they are.
  ASSERT_TRUE(v.replace("q\"\\\n.md", {{"caf\xc3\xa9"}}));
  EXPECT_EQ(*v.to_json(),
            R"({"version":1,"notes":{"Projects/launch.md":[["budget","quarter","review"],["launch"]],)"
            R"("empty.md":[],"q\"\\\n.md":[["caf)" "\xc3\xa9" R"("]]}})");
}

TEST(Cache, RoundTripKeepsNotesAndCounts) {
  Vocab v;
  ASSERT_TRUE(v.update("a.md", "alpha beta gamma\n\n# two\nbeta delta epsilon"));
  ASSERT_TRUE(v.update("b/c.md", "gamma delta zeta"));
  // A note without text has no lists, yet its path must survive the round trip.
  ASSERT_TRUE(v.update("e.md", ""));
  auto text = v.to_json();
  ASSERT_TRUE(text);
  auto back = Vocab::from_json(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->paths(), v.paths());
  for (const auto& p : v.paths()) EXPECT_EQ(back->lists(p), v.lists(p));
  EXPECT_EQ(back->term_count(), v.term_count());
  EXPECT_EQ(back->pair_count(), v.pair_count());
  EXPECT_EQ(back->passage_count(), v.passage_count());
  // These two terms share a list only in "b/c.md", as "a.md" has them in separate passages.
  EXPECT_EQ(back->pair("delta", "gamma"), v.pair("delta", "gamma"));
  EXPECT_EQ(*back->to_json(), *text);
}

TEST(Cache, RefusedTexts) {
  // 4294967297 is 2^32 + 1, which would pass for version 1 if narrowed to 32 bits before the
  // check.
  const char* bad[] = {
      R"({"version":2,"notes":{}})",
      R"({"version":1})",
      R"({"notes":{}})",
      R"({"version":1,"version":1,"notes":{}})",
      R"({"version":1,"notes":{},"notes":{}})",
      R"({"version":1,"notes":{}} x)",
      R"({"version":-1,"notes":{}})",
      R"({"version":1.0,"notes":{}})",
      R"({"version":4294967297,"notes":{}})",
      R"({"version":1,"notes":{"a.md":[["x",1]]}})",
      R"({"version":1,"notes":{"a.md":["x"]}})",
      R"({"version":1,"notes":[]})",
      R"([1])",
      R"([1,{},2])",
      R"("text")",
      "\xEF\xBB\xBF{\"version\":1,\"notes\":{}}",
      R"({"version":1,"notes":{"a.md":[["caf\ud800"]]}})",
      "",
  };
  for (const char* text : bad) {
    auto r = Vocab::from_json(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().kind, error::Error::Kind::InvalidCache) << text;
  }
  auto two = Vocab::from_json(R"({"version":2,"notes":{}})");
  EXPECT_EQ(two.error().message(), "invalid vocabulary cache: version 2");
  // Blanks alone are not JSON either, so the message shows that size is reported ahead of syntax.
  EXPECT_EQ(Vocab::from_json(std::string(kMaxCacheBytes + 1, ' ')).error().message(),
            "invalid vocabulary cache: too large");
  // One byte over the 4096 a path may have; this gives the path error, not `InvalidCache`.
  auto long_path = Vocab::from_json(R"({"version":1,"notes":{")" + std::string(4097, 'a') + R"(":[]}})");
  EXPECT_EQ(long_path.error(), error::Error::invalid_path());
}

TEST(Cache, AcceptedShapesAndPerNoteLimits) {
  auto extra = Vocab::from_json(R"( {"other":{"x":[1,{"y":null}]},"notes":{"a.md":[["kiwi"]]},"version":1,"z":true} )");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra->lists("a.md"), (TermLists{{"kiwi"}}));
  // The array form holds the version, then the notes.
  auto array = Vocab::from_json(R"([1,{"a.md":[["kiwi"]],"a.md":[["pear"]]}])");
  ASSERT_TRUE(array);
  EXPECT_EQ(*array->lists("a.md"), (TermLists{{"pear"}}));  // a repeated path keeps its last value

  std::string lists;
  for (int i = 0; i < 600; ++i) lists += (i ? "," : "") + std::string(R"(["t)") + std::to_string(i) + R"("])";
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += (i ? "," : "") + std::string(R"("w)") + std::to_string(i) + R"(")";
  const std::string text = R"({"version":1,"notes":{"a.md":[)" + lists + R"(],"b.md":[["x","x","y",")" +
                           std::string(65, 'z') + R"("],[)" + forty + "]]}}";
  auto v = Vocab::from_json(text);
  ASSERT_TRUE(v);
  // Of 600 lists, 500 stay.
  EXPECT_EQ(v->lists("a.md")->size(), 500u);
  auto b = *v->lists("b.md");
  ASSERT_EQ(b.size(), 2u);
  // The repeated "x" and the 65-byte term are dropped.
  EXPECT_EQ(b[0], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(b[1].size(), 32u);
}

}  // namespace
}  // namespace knowledge::vocab
