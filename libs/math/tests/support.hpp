// Helpers shared by the math tests: a compact printed form of syntax trees,
// and the record of every formula a test expects to be accepted or refused,
// which the KaTeX oracle re-checks (set VT_MATH_ACCEPTED and VT_MATH_REFUSED
// to files to collect them).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/json.hpp"
#include "math/syntax/ast.hpp"
#include "math/syntax/parse.hpp"
#include "math/syntax/symbols.hpp"

namespace mt {

namespace ast = math::syntax::ast;

// Does nothing when the variable is unset or empty, so ordinary runs write no file. Each formula
// becomes one JSON string on its own line; a line feed inside it is escaped and cannot split the
// record.
inline void record_to(const char* variable, std::string_view src) {
  const char* path = std::getenv(variable);
  if (!path || !*path) return;
  // Bytes that are not UTF-8 are written as U+FFFD.
  std::string line = json::Value(std::string(src)).dump(-1, ' ', false, json::Value::error_handler_t::replace) + "\n";
  // Append mode keeps the records of earlier calls and runs, so a fresh collection needs an empty
  // file. A file that cannot be opened is skipped without failing the test.
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

inline void record_accepted(std::string_view src) { record_to("VT_MATH_ACCEPTED", src); }
inline void record_refused(std::string_view src) { record_to("VT_MATH_REFUSED", src); }

// Encodes one code point by its range. The lead byte carries the top bits and each following byte
// six more: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9. The value is expected to be a
// valid code point, as no range is checked here.
inline std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For U+221A the three parts are 2, 0x08 and 0x1A, giving E2 88 9A.
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The enum value is the index, so the names must stand in the order of `ast::Atom`, and a new
// class needs its name at the same position.
inline const char* atom_name(ast::Atom a) {
  static const char* names[] = {"ord", "op", "bin", "rel", "open", "close", "punct"};
  return names[static_cast<int>(a)];
}

// Glyphs print as `char/class/face`; rows as `[...]`; scripts as
// `scripts(base _sub ^sup)`; absent parts as `-`.
inline std::string show(const ast::Node& node);

// Calls `show` for a child that is present and is called by it in turn, which is why `show` is
// declared ahead of its definition.
inline std::string show_owned(const ast::Owned& o) { return o ? show(*o) : "-"; }

// Walks the tree recursively, choosing the branch by node type at compile time. The last branch
// takes whatever type is left and reads `em`, so a new node type without that member does not
// compile until it gets its own branch.
inline std::string show(const ast::Node& node) {
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ast::Row>) {
          std::string s = "[";
          for (std::size_t i = 0; i < n.items.size(); ++i) s += (i ? " " : "") + show(n.items[i]);
          return s + "]";
        } else if constexpr (std::is_same_v<T, ast::Glyph>) {
          return fmt::format("{}/{}/{}", utf8(n.ch), atom_name(n.cls), math::syntax::symbols::face_name(n.face));
        } else if constexpr (std::is_same_v<T, ast::OpName>) {
          return "op(" + n.text + ")";
        } else if constexpr (std::is_same_v<T, ast::Text>) {
          return "text(" + n.text + ")";
        } else if constexpr (std::is_same_v<T, ast::Frac>) {
          // Indexed by the style's enum value, so the order must match the enum.
          static const char* styles[] = {"auto", "display", "text"};
          return fmt::format("frac.{}({} {})", styles[static_cast<int>(n.style)], show_owned(n.num),
                             show_owned(n.den));
        } else if constexpr (std::is_same_v<T, ast::Sqrt>) {
          return fmt::format("sqrt({} {})", show_owned(n.body), show_owned(n.index));
        } else if constexpr (std::is_same_v<T, ast::Scripts>) {
          return fmt::format("scripts({} _{} ^{})", show_owned(n.base), show_owned(n.sub), show_owned(n.sup));
        } else if constexpr (std::is_same_v<T, ast::Accent>) {
          // The mark prints as at least four upper-case hex digits, because a combining character
          // would be hard to read in a failure message: U+0302 gives `accent.0302(...)`.
          return fmt::format("accent.{:04X}({})", static_cast<unsigned>(n.mark), show_owned(n.body));
        } else if constexpr (std::is_same_v<T, ast::LeftRight>) {
          // A missing delimiter prints as `.`, the way TeX writes an empty one.
          return fmt::format("lr({} {} {})", n.left ? utf8(*n.left) : ".", show_owned(n.body),
                             n.right ? utf8(*n.right) : ".");
        } else if constexpr (std::is_same_v<T, ast::Matrix>) {
          std::string s = std::string(math::syntax::symbols::env_name(n.kind)) + "{";
          for (std::size_t r = 0; r < n.rows.size(); ++r) {
            if (r) s += " \\\\ ";
            for (std::size_t c = 0; c < n.rows[r].size(); ++c) s += (c ? " & " : "") + show(n.rows[r][c]);
          }
          return s + "}";
        } else {
          // Four fixed decimals hide float noise: a width of 0.16667 prints as `sp(0.1667)`.
          return fmt::format("sp({:.4f})", n.em);
        }
      },
      node.v);
}

// Parses a formula the test expects to be accepted.
inline ast::Node parse_ok(std::string_view src) {
  auto r = math::syntax::parse::parse(src);
  if (!r) {
    ADD_FAILURE() << "rejected: " << src << ": " << r.error().message();
    // An empty row lets the calling test carry on after the reported failure; it prints as `[]`.
    return ast::Row{};
  }
  // Recorded only after the parse succeeds, so a refused formula never enters the accepted list.
  record_accepted(src);
  return std::move(*r);
}

}  // namespace mt
