// Writes what the structural rules report for a list of files, for the
// comparison with another linter (tests/markdownlint_oracle.js). Does
// nothing unless VT_LINT_ORACLE_FILES names the list (one path a line) and
// VT_LINT_ORACLE_OUT the output: one JSON line per file with its issues as
// [line, rule] pairs and the kind of each scanned line as one letter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json.hpp"
#include "lint/check.hpp"
#include "lint/scan.hpp"
#include "support.hpp"

namespace {

char letter(lint::scan::LineKind k) {
  using K = lint::scan::LineKind;
  switch (k) {
    case K::OrderedItem: return 'o';
    case K::BulletItem: return 'b';
    case K::Blank: return '_';
    case K::FrontmatterLine: return 'f';
    case K::FrontmatterDelimiter: return 'F';
    case K::Heading: return 'h';
    case K::FenceOpen: return '[';
    case K::Code: return 'c';
    case K::FenceClose: return ']';
    case K::ListText: return 'l';
    case K::Text: return 't';
  }
  return '?';
}

TEST(Oracle, WritesTheIssuesOfTheListedFiles) {
  const char* files = std::getenv("VT_LINT_ORACLE_FILES");
  const char* out_path = std::getenv("VT_LINT_ORACLE_OUT");
  if (files == nullptr || out_path == nullptr) GTEST_SKIP() << "no files to compare";
  const auto ctx = lint::testing::only({"heading-increment", "list-marker", "trailing-space", "duplicate-heading",
                                        "blank-around-headings", "blank-around-fences", "blank-around-lists"});
  std::ifstream list(files);
  std::ofstream out(out_path, std::ios::binary);
  for (std::string path; std::getline(list, path);) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    json::Value issues = json::Value::array();
    for (const auto& i : lint::check(text, ctx).issues) issues.push_back(json::Value::array({i.line, i.rule}));
    std::string kinds;
    for (const auto& l : lint::scan::Doc::make(text).lines) kinds.push_back(letter(l.kind));
    json::Value line = json::Value::object();
    line["file"] = path;
    line["issues"] = std::move(issues);
    line["kinds"] = kinds;
    out << *json::write_compact(line) << "\n";
  }
}

}  // namespace
