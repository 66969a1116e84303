// The lint commands through `run`, one process each, so the dismissed issues
// must reach the state file to survive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.hpp"
#include "json/json.hpp"

namespace {

// Each helper starts the program once on a temporary vault whose two notes carry one spacing
// problem each. result() demands exit code 0 and unwraps the "result" member of the printed
// envelope, while run() leaves failures to the test. first_key() checks a note and returns the key
// of its first issue, which the dismiss and fix commands need. Keys must be fetched before a note
// changes, since they are tied to its text.
class Lint : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("a.md", "a  b\n");
    dir.write("b.md", "c \n");
  }
  e2e::Run run(const std::string& id, const std::string& params) {
    return e2e::cli({"--vault", dir.path().string(), "--json", "run", id, params});
  }
  json::Value result(const std::string& id, const std::string& params) {
    auto r = run(id, params);
    EXPECT_EQ(r.exit_code, 0) << id << ": " << r.err << r.out;
    auto v = json::parse(r.out, 64);
    EXPECT_TRUE(v.has_value()) << r.out;
    return v ? (*v)["result"] : json::Value();
  }
  std::string first_key(const std::string& path) {
    const auto checked = result("lint.check", R"({"path":")" + path + R"("})");
    EXPECT_FALSE(checked["issues"].empty());
    return checked["issues"].empty() ? "" : checked["issues"][0]["key"].get<std::string>();
  }

  e2e::TempDir dir;
};

}  // namespace

TEST_F(Lint, DismissalsSurviveRenamesAndDeletesAcrossRuns) {
  const std::string a = first_key("a.md"), b = first_key("b.md");
  result("lint.dismiss", R"({"path":"a.md","key":")" + a + R"("})");
  result("lint.dismiss", R"({"path":"b.md","key":")" + b + R"("})");
  result("note.rename", R"({"from":"a.md","to":"moved.md"})");
  result("note.delete", R"({"path":"b.md"})");
  // The key of a.md moves unchanged to moved.md and the one of b.md goes with its note, so two
  // dismissals leave a count of 1.
  EXPECT_EQ(result("lint.state", "{}"), (json::Value{{"count", 1}, {"dismissed", {{"moved.md", {a}}}}}));
  EXPECT_EQ(result("lint.check", R"({"path":"moved.md"})")["issues"], json::Value::array());
  EXPECT_EQ(result("lint.state_clear", "{}")["count"], 0);
}

TEST_F(Lint, FixesRulesAndStyle) {
  const std::string a = first_key("a.md");
  EXPECT_EQ(result("lint.fix", R"({"path":"a.md","key":")" + a + R"("})")["changed"], true);
  EXPECT_EQ(dir.read("a.md"), "a b\n");
  // The key was made for "a  b" and the note now reads "a b", so using it again must fail instead
  // of editing newer text.
  auto stale = run("lint.fix", R"({"path":"a.md","key":")" + a + R"("})");
  EXPECT_EQ(stale.exit_code, 1);
  EXPECT_NE(stale.out.find("stale: the note changed"), std::string::npos) << stale.out;
  EXPECT_EQ(result("lint.fix_all_safe", R"({"path":"b.md"})")["applied"], 1);
  EXPECT_EQ(dir.read("b.md"), "c\n");
  EXPECT_EQ(result("lint.rules", "{}")["rules"].size(), 12u);
  EXPECT_EQ(result("lint.style", "{}")["notes"], 2);
}
