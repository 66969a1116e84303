/*
 * Pins what detect_language answers for short snippets, and that it does not depend on text far
 * into a long input. Each row gives a text and the wanted language name, or nullopt when no guess
 * should be made.
 */
#include <gtest/gtest.h>

#include <string>

#include "blocks/detect.hpp"

namespace {

using blocks::detect::detect_language;

}  // namespace

TEST(DetectLanguage, Table) {
  struct Case {
    std::string text;
    std::optional<std::string_view> want;
  };
  // Many hits sit beside a near miss that marks the edge of a rule: one "$ " line is not enough
  // for bash but two are, and a semicolon after a value stops the yaml answer.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"  \n\t\n", std::nullopt},
      {"#!/bin/sh\necho", "bash"},
      {"#!/usr/bin/env zsh\n", "bash"},
      {"#!/usr/bin/env node\n", "javascript"},
      {"#!/usr/bin/python\n", "python"},
      {"#!/usr/bin/python3\nx", std::nullopt},
      {"#!/usr/bin/env\n", std::nullopt},
      {"\n\n   <?php echo 1;", "php"},
      {"  <!DOCTYPE HTML>", "html"},
      {"<html>", "html"},
      {"<?XML version", std::nullopt},
      {"<?xml version=\"1.0\"?>", "xml"},
      {"{\"a\": 1}", "json"},
      {"42", std::nullopt},
      {"key: value\nother:\n- item", "yaml"},
      {"---\nkey: value\nother:\n- item", std::nullopt},
      {"key: value\nother:x\n- item", std::nullopt},
      {"key: value;\nother:\n- item", std::nullopt},
      {"--- a/x\nnoise\n+++ b/x", "diff"},
      {"diff --git a/x b/x", "diff"},
      {"$ ls\n$ pwd", "bash"},
      {"$ ls", std::nullopt},
      {"fn main() {\n  let x = 1;\n}", "rust"},
      {"fn main()", std::nullopt},
      {"import os\nprint(os)", "python"},
      {"from os\nprint(1)", std::nullopt},
      {"from os import path\nprint(1)", "python"},
      {"select * from t;", "sql"},
      {"SELECT 1", std::nullopt},
      {"UPDATE t SET a = 1\nWHERE b", "sql"},
      {"[section]", "toml"},
      {"a = 1\nb = 2", "toml"},
      {"a.b = 1\nc = 2", std::nullopt},
      {"[a, b]", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_language(c.text), c.want) << c.text;
}

TEST(DetectLanguage, ReadsOnlyTheHead) {
  // This is valid JSON, but its closing bracket lies beyond byte 5000, and no language is
  // expected.
  std::string big = "[" + std::string(5000, ' ') + "1]";
  EXPECT_EQ(detect_language(big), std::nullopt);
  // The two-byte character occupies bytes 4095 and 4096, so a cut at 4096 would fall inside it.
  std::string straddle(4095, ' ');
  straddle += "é";
  EXPECT_EQ(detect_language(straddle), std::nullopt);
}
