// Differential check against an independent TOML reader: the same documents
// are accepted and refused, and accepted ones hold the same values.
#ifdef VT_HAVE_TOMLPP

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "canonical.hpp"

namespace fs = std::filesystem;
using tomldoc_test::canonical;
using tomldoc_test::canonical_float;
using tomldoc_test::canonical_string;

namespace {

// Reduces what two TOML readers make of one text to the same tagged string, so that differing
// value types compare as plain text. `oracle_canonical` writes for toml++ nodes the format
// `canonical` writes for tomldoc items, and the two must change together. The tests read corpus
// files as raw bytes, since line ends are part of the input, and test the outcome of `toml::parse`
// as a result, which needs toml++ built without exceptions.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Walks the node recursively. The tag in front of a scalar keeps types apart: integer 1 gives
// `i:1` and cannot match a float.
std::string oracle_canonical(const toml::node& n) {
  if (auto* s = n.as_string()) return "s:" + canonical_string(s->get());
  if (auto* i = n.as_integer()) return fmt::format("i:{}", i->get());
  if (auto* f = n.as_floating_point()) return "f:" + canonical_float(f->get());
  if (auto* b = n.as_boolean()) return b->get() ? "b:true" : "b:false";
  // Fixed widths make equal moments equal text: 07:30:00 becomes `T07:30:00.000000000`.
  auto date = [](const toml::date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); };
  auto time = [](const toml::time& t) {
    return fmt::format("T{:02}:{:02}:{:02}.{:09}", t.hour, t.minute, t.second, t.nanosecond);
  };
  if (auto* d = n.as_date()) return "d:" + date(d->get());
  if (auto* t = n.as_time()) return "d:" + time(t->get());
  if (auto* dt = n.as_date_time()) {
    const auto& v = dt->get();
    std::string s = "d:" + date(v.date) + time(v.time);
    // An offset of zero still adds `@0`, so a UTC date-time differs from a local one, which gets
    // no suffix. -00:30 gives `@-30`.
    if (v.offset) s += fmt::format("@{}", v.offset->minutes);
    return s;
  }
  if (auto* a = n.as_array()) {
    std::string s = "[";
    // Array order counts. The comma follows each element, the last one too: [1, 2] gives
    // `[i:1,i:2,]`.
    for (const auto& el : *a) s += oracle_canonical(el) + ",";
    return s + "]";
  }
  if (auto* t = n.as_table()) {
    std::vector<std::pair<std::string, std::string>> members;
    for (const auto& [k, v] : *t) members.emplace_back(std::string(k.str()), oracle_canonical(v));
    // Sorting by key makes the text independent of the order in which the reader yields members.
    std::sort(members.begin(), members.end());
    std::string s = "{";
    for (const auto& [k, v] : members) s += canonical_string(k) + ":" + v + ",";
    return s + "}";
  }
  return "?";
}

// Directory iteration has no fixed order; sorting makes failures appear in the same order on each
// run.
std::vector<fs::path> corpus(const char* sub) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(VT_TEST_DATA) / sub)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Oracle, ValidCorpusHasTheSameValues) {
  for (const auto& p : corpus("valid")) {
    std::string text = slurp(p);
    auto ours = tomldoc::parse(text);
    auto theirs = toml::parse(text);
    // ASSERT ends the test here because the comparison below needs both results to hold a
    // document.
    ASSERT_TRUE(ours) << p.filename() << ": " << ours.error().to_string();
    ASSERT_TRUE(theirs) << p.filename() << ": " << theirs.error().description();
    EXPECT_EQ(canonical(ours->root()), oracle_canonical(theirs.table())) << p.filename();
  }
}

TEST(Oracle, InvalidCorpusIsRefusedByBoth) {
  for (const auto& p : corpus("invalid")) {
    std::string text = slurp(p);
    EXPECT_FALSE(tomldoc::parse(text)) << p.filename();
    EXPECT_FALSE(toml::parse(text)) << p.filename() << " (reference reader)";
  }
}

// Documents made by editing still mean what the reference reader reads
// from their text.
TEST(Oracle, RenderedDocumentsReadTheSame) {
  for (const auto& p : corpus("valid")) {
    auto ours = tomldoc::parse(slurp(p));
    ASSERT_TRUE(ours);
    // The tab and the quote must be escaped when rendered, so the edit also exercises the string
    // writer.
    ours->root().set("added_by_test", tomldoc::Item::string("x\ty\"z"));
    std::string text = ours->render();
    auto again = tomldoc::parse(text);
    auto theirs = toml::parse(text);
    ASSERT_TRUE(again) << p.filename() << ": " << again.error().to_string() << "\n" << text;
    ASSERT_TRUE(theirs) << p.filename() << ": " << theirs.error().description() << "\n" << text;
    EXPECT_EQ(canonical(again->root()), oracle_canonical(theirs.table())) << p.filename();
    // The check above only shows that both readers agree on the rendered text; this one shows that
    // the text still holds the edited document, so a lost edit fails here.
    EXPECT_EQ(canonical(again->root()), canonical(ours->root())) << p.filename();
  }
}

}  // namespace

#else

#include <gtest/gtest.h>

// Without the reference reader the same tests exist and report a skip.
namespace {
constexpr const char* kNoReader = "toml++ is not installed (scripts/install-test-deps)";
}  // namespace
TEST(Oracle, ValidCorpusHasTheSameValues) { GTEST_SKIP() << kNoReader; }
TEST(Oracle, InvalidCorpusIsRefusedByBoth) { GTEST_SKIP() << kNoReader; }
TEST(Oracle, RenderedDocumentsReadTheSame) { GTEST_SKIP() << kNoReader; }

#endif
