// Cutting notes into blocks.
#include <gtest/gtest.h>

#include "layout/scan.hpp"

namespace {

using namespace pdf::layout::scan;

// The result is dereferenced unchecked, so the text must be within the size cap; the cap test
// calls scan itself.
std::vector<Block> blocks(std::string_view text, bool props = false) { return scan(text, props)->blocks; }

std::string kinds(std::string_view text, bool props = false) {
  // Indexed by the position of the alternative in the Block variant, so the names must stay in the
  // variant's order.
  static const char* names[] = {"props", "h", "p", "fence", "icode", "list", "table", "quote", "rule", "fn"};
  std::string out;
  for (const auto& b : blocks(text, props)) out += std::string(out.empty() ? "" : " ") + names[b.index()];
  return out;
}

TEST(Scan, ClassifiesLines) {
  // A heading needs one to six hashes followed by a space or the line's end. A fence closes only
  // on a run at least as long as its opener with nothing after it, and otherwise takes the rest of
  // the text. Dashes under a paragraph are a rule, not an underlined heading. A blank line ends a
  // list or quote, while a non-blank line after an item stays in the list.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"\n  \n\n", ""},
      {"# Title", "h"},
      {"#", "h"},
      {"#Title", "p"},
      {"####### Title", "p"},
      {"#\tTitle", "p"},
      {"- - -\n* * *\n--", "rule rule p"},
      {"para\n---", "p rule"},
      {"para\n    code", "p icode"},
      {"````\n```\nstill\n", "fence"},
      {"```\nx\n``` trailing\n", "fence"},
      {"   ```\nx\n```\nafter", "fence p"},
      {"> a\n> b\n\n> c", "quote quote"},
      {"| a | b |\n|---|---|", "table"},
      {"- a\n- b\n\n- c", "list list"},
      {"    - indented", "icode"},
      {"[^1]: text\n[^]: text", "fn p"},
      {"1.a", "p"},
      {"1234567890. a", "p"},
      {"- a\n# heading under an item", "list"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(kinds(text), want) << text;
}

TEST(Scan, FrontmatterIsPropertiesOrNothing) {
  const std::string note = "---\ntitle: x\n---\nbody";
  EXPECT_EQ(kinds(note, true), "props p");
  // With properties off the frontmatter is still recognised and skipped; otherwise its dashes
  // would show up as rules.
  EXPECT_EQ(kinds(note, false), "p");
}

TEST(Scan, BlockFactsAndRanges) {
  auto b = blocks("## Two ##\r\nnext");
  auto& h = std::get<Heading>(b[0]);
  EXPECT_EQ(h.level, 2);
  EXPECT_EQ(h.start, 0u);
  EXPECT_EQ(h.end, 10u);  // the line feed's offset: the carriage return lies inside

  auto t = blocks("| a |\n|---|\n| b |\n");
  EXPECT_TRUE(std::get<Table>(t[0]).has_header);
  // A header is reported only when a delimiter row follows the first row; a lone row is still a
  // table.
  EXPECT_FALSE(std::get<Table>(blocks("| a |")[0]).has_header);

  auto f = blocks("```\nnever closed\n\nmore");
  // The text is 22 bytes long, so an unclosed fence ends at the end of the text, blank line
  // included.
  EXPECT_EQ(std::get<Fence>(f[0]).end, 22u);

  auto fn = blocks("[^note]: the text");
  EXPECT_EQ(std::get<FootnoteDef>(fn[0]).label, "note");
}

TEST(Scan, ListItems) {
  // Two spaces of indent make one level. The item with 70 spaces would be at depth 35, so the 32
  // expected below shows the cap.
  const std::string text = "- [ ] a\n- [x] b\n- [X] c\n- [ ]\n1. one\n01) two\n  - d1\n    - d2\n" + std::string(70, ' ') +
                           "- deep\n  continued";
  auto l = std::get<List>(blocks(text)[0]);
  ASSERT_EQ(l.items.size(), 9u);
  EXPECT_EQ(l.items[0].task, Task::Unchecked);
  // The text offset lies past the marker and the task box.
  EXPECT_EQ(text.substr(l.items[0].text_start, 1), "a");
  EXPECT_EQ(l.items[1].task, Task::Checked);
  EXPECT_EQ(l.items[2].task, Task::Checked);
  // A box with no text after it is not a task.
  EXPECT_EQ(l.items[3].task, Task::None);
  EXPECT_EQ(l.items[4].number, 1u);
  // The leading zero in 01) is read as part of a decimal number, and the parenthesis works like
  // the dot.
  EXPECT_EQ(l.items[5].number, 1u);
  EXPECT_EQ(l.items[6].depth, 1u);
  EXPECT_EQ(l.items[7].depth, 2u);
  EXPECT_EQ(l.items[8].depth, 32u);
  // The indented line without a marker belongs to the last item and extends its range to the end
  // of the text.
  EXPECT_EQ(l.items[8].end, text.size());
}

TEST(Scan, CalloutsAreTakenFromTheParsedNote) {
  auto q = std::get<Quote>(blocks("> [!warning] Careful\n> body")[0]);
  ASSERT_TRUE(q.callout);
  EXPECT_EQ(q.callout->first.name, markdown::scanning::callouts::CalloutKind::Name::Warning);
  // The second half of the pair is the title from the marker line; the body line is not part of
  // it.
  EXPECT_EQ(q.callout->second, "Careful");
  EXPECT_FALSE(std::get<Quote>(blocks("> just a quote")[0]).callout);
}

TEST(Scan, SizeCap) {
  // The cap is inclusive: exactly 2097152 bytes are scanned, and one more is an error.
  std::string exact(kMaxNoteBytes, 'a');
  EXPECT_TRUE(scan(exact, false));
  exact.push_back('a');
  auto r = scan(exact, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "pdf: too large: note is 2097153 bytes, more than the 2097152 cap");
}

}  // namespace
