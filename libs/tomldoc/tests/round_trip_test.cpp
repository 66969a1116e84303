// Every document of the corpus renders back to its exact bytes; every
// invalid one is refused.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tomldoc/document.hpp"

namespace fs = std::filesystem;

namespace {

// Compares rendered text with the raw bytes of each source file, for a parsed document and for a
// copy of one, so comments, spacing and line ends count as much as values. Files are read in
// binary mode to keep those bytes, and sorted so failures appear in a stable order.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> corpus(const char* sub) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(VT_TEST_DATA) / sub)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RoundTrip, CorpusRendersBackByteForByte) {
  auto files = corpus("valid");
  // Without a minimum count an emptied corpus folder would pass, because the loop would check
  // nothing.
  ASSERT_GE(files.size(), 10u);
  for (const auto& p : files) {
    std::string text = slurp(p);
    auto doc = tomldoc::parse(text);
    ASSERT_TRUE(doc) << p.filename() << ": " << doc.error().to_string();
    EXPECT_EQ(doc->render(), text) << p.filename();
  }
}

TEST(RoundTrip, InvalidCorpusIsRefused) {
  auto files = corpus("invalid");
  ASSERT_GE(files.size(), 50u);
  for (const auto& p : files) {
    auto doc = tomldoc::parse(slurp(p));
    EXPECT_FALSE(doc) << p.filename() << " was accepted";
  }
}

TEST(RoundTrip, CopiedDocumentRendersTheSame) {
  for (const auto& p : corpus("valid")) {
    std::string text = slurp(p);
    auto doc = tomldoc::parse(text);
    ASSERT_TRUE(doc);
    // The copy must carry the source layout as well as the values, or its text would differ.
    tomldoc::Document copy = *doc;
    EXPECT_EQ(copy.render(), text) << p.filename();
  }
}

}  // namespace
