// Inline runs and line wrapping.
#include <gtest/gtest.h>

#include "layout/inline.hpp"
#include "layout_fixtures.hpp"
#include "markdown/document.hpp"

namespace {

using namespace pdf::layout;
using pdf::fonts::FontRole;

// Without a document there are no zones, so only the emphasis markers in the text are at work.
// With one, each parsed item becomes a zone that points at the item's kind, so the document must
// outlive the call.
std::vector<Piece> runs_of(std::string_view text, const markdown::Document* doc = nullptr) {
  std::vector<Zone> zones;
  if (doc) {
    for (const auto& i : doc->items) zones.push_back({i.start, i.end, &i.kind});
  }
  Style base;
  base.size = 10;
  return inlines::runs(text, zones, base);
}

// Writes each piece as [text|role flags], where the role is the enumerator's number and the flags
// come in the fixed order s, c, o, h, then @ and the link target. The expected strings in the
// tests below depend on that order.
std::string show(const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    out += "[" + p.text + "|" + std::to_string(int(p.style.role));
    if (p.style.strike) out += "s";
    if (p.style.code) out += "c";
    if (p.style.oblique) out += "o";
    if (p.style.highlight) out += "h";
    if (p.style.link) out += "@" + *p.style.link;
    out += "]";
  }
  return out;
}

TEST(Runs, EmphasisMarkers) {
  // Markers with spaces on both sides, or underscores inside a word, stay as text. An unclosed
  // marker styles the rest of the run. Emphasis still works inside code, but shows as oblique on
  // top of role 4 instead of changing the role.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a **b** c", "[a |0][b|1][ c|0]"},
      {"a ** b", "[a ** b|0]"},
      {"snake_case_name", "[snake_case_name|0]"},
      {"_word_", "[word|2]"},
      {"2 * 3 * 4", "[2 * 3 * 4|0]"},
      {"***both***", "[both|3]"},
      {"`code`", "[code|4c]"},
      {"`a*b*`", "[a|4c][b|4co]"},
      {"~~gone~~", "[gone|0s]"},
      {"**open", "[open|1]"},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(show(runs_of(text)), want) << text;
}

TEST(Runs, ItemsBecomeTheirOwnPieces) {
  // Only the web link keeps a target; the relative link and the wikilinks leave just their shown
  // text. A hidden comment vanishes, but the spaces on both sides of it stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"see [text](https://x.org/a) now", "[see |0][text|0@https://x.org/a][ now|0]"},
      {"see [text](notes/a.md)", "[see |0][text|0]"},
      {"[[Target|Alias]] and [[Other#Head]]", "[Alias|0][ and |0][Other|0]"},
      {"==hi==", "[hi|0h]"},
      {"$x^2$", "[x^2|4co]"},
      {"a %%hidden%% b", "[a |0][ b|0]"},
      {"#tag here", "[#tag|0][ here|0]"},
  };
  for (const auto& [text, want] : cases) {
    auto doc = markdown::parse(text);
    EXPECT_EQ(show(runs_of(text, &doc)), want) << text;
  }
}

// At size 10 every printable ASCII character is 5 points wide, so width / 5 is the number of
// characters that fit on a line. Empty text is passed as no pieces at all, and wrap still returns
// one empty line for it.
std::vector<std::string> wrapped(const std::string& text, float width) {
  auto faces = layout_fixtures::half_em_faces();
  Style s;
  s.size = 10;
  std::vector<Piece> in;
  if (!text.empty()) in.push_back(Piece{text, s, 0});
  std::vector<std::string> out;
  for (const auto& line : wrap::wrap(std::move(in), faces, width)) {
    std::string t;
    for (const auto& p : line) t += p.text;
    out.push_back(t);
  }
  return out;
}

TEST(Wrap, BreaksAtSpacesAndSplitsLongWords) {
  using L = std::vector<std::string>;
  EXPECT_EQ(wrapped("aaa bbb", 25), (L{"aaa", "bbb"}));      // "aaa b" fits, "aaa bb" does not
  EXPECT_EQ(wrapped("aaaa bbb", 20), (L{"aaaa", " bbb"}));   // the overflowing space starts the next line
  // Three characters fit in 15 points. The tab is the third, so the line breaks there and the tab
  // is dropped as a space would be.
  EXPECT_EQ(wrapped("aa\tbb", 15), (L{"aa", "bb"}));
  EXPECT_EQ(wrapped(std::string(40, 'x'), 50), (L{std::string(10, 'x'), std::string(10, 'x'), std::string(10, 'x'),
                                                   std::string(10, 'x')}));
  EXPECT_EQ(wrapped("", 100), (L{""}));
  EXPECT_EQ(wrapped("ab", 0), (L{"a", "b"}));  // width 0 counts as 1 point
}

TEST(Wrap, RegroupKeepsPiecesAndGaps) {
  auto faces = layout_fixtures::half_em_faces();
  Style s;
  s.size = 10;
  Style b = s;
  b.role = FontRole::Bold;
  // No space separates ab from cd, so only their styles keep them apart. The width of 1000 rules
  // out a break, which leaves the regrouping as the only thing that could merge pieces or lose the
  // gap.
  std::vector<Piece> in = {Piece{"1.", s, 6}, Piece{"ab", b, 0}, Piece{"cd", s, 0}};
  auto lines = wrap::wrap(std::move(in), faces, 1000);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 3u);
  EXPECT_EQ(lines[0][0].gap_after, 6);
  EXPECT_EQ(lines[0][1].style.role, FontRole::Bold);
  EXPECT_FLOAT_EQ(wrap::text_width("a\xEE\x80\x80", FontRole::Regular, faces, 10), 10);  // missing glyph: 500
}

}  // namespace
