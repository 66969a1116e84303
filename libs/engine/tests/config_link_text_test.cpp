/*
 * Checks the link text that FilesConfig builds for a note linking to another file, in wikilink and
 * Markdown form with shortest, relative and absolute paths. Each table row sets the two options on
 * a fresh config, calls link_text with holder, target and optional display text, and compares the
 * whole string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/prefs/files_config.hpp"

namespace {

using engine::prefs::files_config::FilesConfig;
using engine::prefs::files_config::LinkFormat;
using engine::prefs::files_config::LinkPath;

struct Case {
  LinkFormat format;
  LinkPath path;
  const char* holder;
  const char* target;
  // When unset, the label of a Markdown link comes from the target's own name, as in `[My
  // Plan](My%20Plan.md)`.
  std::optional<std::string> display;
  const char* expected;
};

constexpr auto W = LinkFormat::Wikilink;
constexpr auto M = LinkFormat::Markdown;
constexpr auto S = LinkPath::Shortest;
constexpr auto R = LinkPath::Relative;
constexpr auto A = LinkPath::Absolute;

TEST(LinkText, Table) {
  // A wikilink drops a lower-case `.md` and writes the display text only if it differs from the
  // path as written: `Plan` adds nothing to `[[Plan]]` but gives `[[Projects/Plan|Plan]]` for an
  // absolute path. Relative paths drop the folders both sides share and climb one `..` for each
  // holder folder left, so from `Areas/Work/Today.md` to `Areas/Home/List.md` only `Work` is
  // climbed: `../Home/List`.
  const Case cases[] = {
      {W, S, "Daily/Today.md", "Projects/Plan.md", std::nullopt, "[[Plan]]"},
      {W, S, "Daily/Today.md", "Projects/Plan.md", "Plan", "[[Plan]]"},
      {W, S, "Daily/Today.md", "Projects/Plan.md", "the plan", "[[Plan|the plan]]"},
      {W, A, "Daily/Today.md", "Projects/Plan.md", std::nullopt, "[[Projects/Plan]]"},
      {W, A, "Daily/Today.md", "Projects/Plan.md", "Plan", "[[Projects/Plan|Plan]]"},
      {W, A, "Daily/Today.md", "Projects/Plan.md", "Projects/Plan", "[[Projects/Plan]]"},
      {W, R, "Areas/Work/Today.md", "Areas/Home/List.md", std::nullopt, "[[../Home/List]]"},
      {W, R, "Today.md", "Areas/List.md", std::nullopt, "[[Areas/List]]"},
      {W, R, "Areas/Today.md", "List.md", std::nullopt, "[[../List]]"},
      {W, R, "Areas/Today.md", "Areas/List.md", std::nullopt, "[[List]]"},
      {M, S, "Daily/Today.md", "Projects/My Plan.md", std::nullopt, "[My Plan](My%20Plan.md)"},
      {M, R, "Areas/Work/Today.md", "Areas/Home/My List.md", std::nullopt, "[My List](../Home/My%20List.md)"},
      {W, S, "Daily/Today.md", "Scans/Receipt.pdf", std::nullopt, "[[Receipt.pdf]]"},
      // The ending counts only in lower case.
      {W, S, "a.md", "Notes/Loud.MD", std::nullopt, "[[Loud.MD]]"},
      {W, A, "a.md", "Notes/Loud.MD", std::nullopt, "[[Notes/Loud.MD]]"},
      {W, S, "a.md", ".md", std::nullopt, "[[]]"},
      {W, S, "a.md", "", std::nullopt, "[[]]"},
      {M, S, "a.md", "", std::nullopt, "[]()"},
      // Spaces are encoded only in a Markdown destination; the label is always written.
      {W, A, "a.md", "My Notes/My Plan.md", std::nullopt, "[[My Notes/My Plan]]"},
      {M, A, "a.md", "My Notes/My Plan.md", "My Plan", "[My Plan](My%20Notes/My%20Plan.md)"},
      {M, S, "a.md", "x/[odd] (name).md", std::nullopt, "[[odd] (name)]([odd]%20(name).md)"},
      // The target's own name stays even when the holder sits below it.
      {W, R, "Areas/List.md/Today.md", "Areas/List.md", std::nullopt, "[[../List]]"},
      {W, R, "a/b/c/Today.md", "a/x.md", std::nullopt, "[[../../x]]"},
      {M, R, "a/b/Today.md", "a/b/c/x y.md", std::nullopt, "[x y](c/x%20y.md)"},
  };
  for (const auto& c : cases) {
    FilesConfig f;
    f.link_format = c.format;
    f.link_path = c.path;
    std::optional<std::string_view> display;
    // The view refers to the string inside the table row, which outlives the call; without display
    // text the optional stays unset, which is not the same as an empty string.
    if (c.display) display = *c.display;
    EXPECT_EQ(f.link_text(c.holder, c.target, display), c.expected) << c.holder << " -> " << c.target;
  }
}

}  // namespace
