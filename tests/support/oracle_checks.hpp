// The checks every exported file of these suites passes: qpdf finds no
// fault, pdffonts lists the four embedded CID TrueType fonts with Unicode
// maps, pdfinfo reads version 1.7 and the expected page count.
#pragma once

#include <gtest/gtest.h>

#include <sstream>

#include "pdf_oracles.hpp"

namespace oracle_checks {

inline void check_file(const std::filesystem::path& file, std::uint32_t pages) {
  using pdf_oracles::quoted;
  using pdf_oracles::run;
  auto q = run("qpdf --check " + quoted(file));
  EXPECT_EQ(q.status, 0) << q.out;
  auto fonts = run("pdffonts " + quoted(file));
  ASSERT_EQ(fonts.status, 0) << fonts.out;
  for (const char* name : {"Vellumtide-Regular", "Vellumtide-Bold", "Vellumtide-Italic", "Vellumtide-Mono"}) {
    std::istringstream lines(fonts.out);
    std::string line;
    bool found = false;
    while (std::getline(lines, line)) {
      if (!line.starts_with(std::string(name) + " ")) continue;
      found = true;
      EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
      EXPECT_NE(line.find("Identity-H"), std::string::npos) << line;
      // emb yes, sub no, uni yes
      EXPECT_NE(line.find("yes no  yes"), std::string::npos) << line;
    }
    EXPECT_TRUE(found) << name << "\n" << fonts.out;
  }
  auto info = run("pdfinfo " + quoted(file));
  ASSERT_EQ(info.status, 0) << info.out;
  EXPECT_EQ(pdf_oracles::info_field(info.out, "PDF version"), "1.7");
  EXPECT_EQ(pdf_oracles::info_field(info.out, "Pages"), std::to_string(pages));
}

}  // namespace oracle_checks
