// The CommonMark examples, run through our parser and through cmark-gfm, and
// compared by a signature of what the note model reads: headings (level,
// lines, first column, text), code blocks (lines, first column, info string,
// content), HTML blocks (lines), links and images (destination, title and
// text), inline code and inline HTML (text), and the decoded text of the
// whole document (entities and escapes resolved, line breaks as line feeds).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commonmark/commonmark.hpp"

#ifdef VT_HAVE_CMARK_GFM
#include <cmark-gfm.h>
#endif

namespace {

using markdown::cm::Event;
using markdown::cm::EventKind;
using markdown::cm::Options;
using markdown::cm::Parser;

struct Example {
  int number;
  std::string section;
  std::string markdown;
};

std::vector<Example> load_examples(const std::string& path) {
  std::ifstream in(path);
  std::vector<Example> out;
  if (!in) return out;
  std::string line;
  std::string section;
  const std::string fence(32, '`');
  int number = 0;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    if (line.rfind("# ", 0) == 0) section = line.substr(2);
    if (line == fence + " example") {
      std::string md;
      while (std::getline(in, line) && line != ".") md += line + "\n";
      while (std::getline(in, line) && line != fence) {
      }
      std::string tabbed;
      for (std::size_t i = 0; i < md.size(); ++i) {
        if (md.compare(i, 3, "\xe2\x86\x92") == 0) {
          tabbed.push_back('\t');
          i += 2;
        } else {
          tabbed.push_back(md[i]);
        }
      }
      out.push_back({++number, section, tabbed});
    }
  }
  return out;
}

std::size_t line_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

// 1-based byte column, as the reference parser counts it.
std::size_t column_of(const std::string& text, std::size_t offset) {
  const std::size_t lf = offset == 0 ? std::string::npos : text.rfind('\n', offset - 1);
  return lf == std::string::npos ? offset + 1 : offset - lf;
}

// A text on one signature line: backslashes and line feeds escaped.
std::string one_line(std::string_view t) {
  std::string out;
  for (const char c : t) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else out.push_back(c);
  }
  return out;
}

std::string ours(const std::string& md) {
  std::ostringstream sig;
  Parser p(md, Options{.extensions = false});
  Event e;
  std::vector<std::string> acc;  // open heading and link texts
  std::string all_text;          // every decoded text, line breaks as LF
  while (p.next(e)) {
    const std::string lines =
        "L" + std::to_string(line_of(md, e.start)) + "-" + std::to_string(line_of(md, e.end > e.start ? e.end - 1 : e.end));
    switch (e.kind) {
      case EventKind::HeadingStart:
        sig << "H" << int(e.level) << " " << lines << " c" << column_of(md, e.start) << "\n";
        acc.emplace_back();
        break;
      case EventKind::HeadingEnd:
        sig << "T " << (acc.empty() ? "" : acc.back()) << "\n";
        if (!acc.empty()) acc.pop_back();
        break;
      case EventKind::LinkStart:
      case EventKind::ImageStart:
        sig << (e.kind == EventKind::LinkStart ? "A " : "I ") << e.text << "\n";
        sig << "t " << one_line(e.title) << "\n";
        acc.emplace_back();
        break;
      case EventKind::LinkEnd:
      case EventKind::ImageEnd:
        sig << "/ " << (acc.empty() ? "" : acc.back()) << "\n";
        if (!acc.empty()) {
          const std::string t = acc.back();
          acc.pop_back();
          for (auto& a : acc) a += t;
        }
        break;
      case EventKind::Text:
        for (auto& a : acc) a += e.text;
        all_text += e.text;
        break;
      case EventKind::SoftBreak:
      case EventKind::HardBreak: all_text += '\n'; break;
      case EventKind::Code:
        sig << "c " << e.text << "\n";
        for (auto& a : acc) a += e.text;
        break;
      case EventKind::CodeBlock:
        sig << "C " << lines << " c" << column_of(md, e.start) << "\n";
        sig << "i " << one_line(e.info) << "\n";
        sig << "k " << one_line(e.text) << "\n";
        break;
      case EventKind::Html:
        if (e.level == 1) sig << "B " << lines << "\n";
        else sig << "h " << md.substr(e.start, e.end - e.start) << "\n";
        break;
      default: break;
    }
  }
  sig << "X " << all_text << "\n";
  return sig.str();
}

#ifdef VT_HAVE_CMARK_GFM
std::string one_line(const char* t) { return one_line(std::string_view(t ? t : "")); }

std::string theirs(const std::string& md) {
  std::ostringstream sig;
  cmark_node* doc = cmark_parse_document(md.data(), md.size(), CMARK_OPT_SOURCEPOS);
  cmark_iter* it = cmark_iter_new(doc);
  std::vector<std::string> acc;
  std::string all_text;
  int html_block_open = -1;
  cmark_event_type ev;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    const auto type = cmark_node_get_type(n);
    const std::string lines = "L" + std::to_string(cmark_node_get_start_line(n)) + "-" +
                              std::to_string(cmark_node_get_end_line(n));
    const bool enter = ev == CMARK_EVENT_ENTER;
    (void)html_block_open;
    if (type == CMARK_NODE_HEADING) {
      if (enter) {
        sig << "H" << cmark_node_get_heading_level(n) << " " << lines << " c" << cmark_node_get_start_column(n) << "\n";
        acc.emplace_back();
      } else {
        sig << "T " << acc.back() << "\n";
        acc.pop_back();
      }
    } else if (type == CMARK_NODE_LINK || type == CMARK_NODE_IMAGE) {
      if (enter) {
        sig << (type == CMARK_NODE_LINK ? "A " : "I ") << cmark_node_get_url(n) << "\n";
        sig << "t " << one_line(cmark_node_get_title(n)) << "\n";
        acc.emplace_back();
      } else {
        sig << "/ " << acc.back() << "\n";
        const std::string t = acc.back();
        acc.pop_back();
        for (auto& a : acc) a += t;
      }
    } else if (type == CMARK_NODE_TEXT) {
      for (auto& a : acc) a += cmark_node_get_literal(n);
      all_text += cmark_node_get_literal(n);
    } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
      all_text += '\n';
    } else if (type == CMARK_NODE_CODE) {
      sig << "c " << cmark_node_get_literal(n) << "\n";
      for (auto& a : acc) a += cmark_node_get_literal(n);
    } else if (type == CMARK_NODE_CODE_BLOCK) {
      sig << "C " << lines << " c" << cmark_node_get_start_column(n) << "\n";
      sig << "i " << one_line(cmark_node_get_fence_info(n)) << "\n";
      sig << "k " << one_line(cmark_node_get_literal(n)) << "\n";
    } else if (type == CMARK_NODE_HTML_BLOCK) {
      sig << "B " << lines << "\n";
    } else if (type == CMARK_NODE_HTML_INLINE) {
      sig << "h " << cmark_node_get_literal(n) << "\n";
    }
  }
  cmark_iter_free(it);
  cmark_node_free(doc);
  sig << "X " << all_text << "\n";
  return sig.str();
}
#endif

// Block HTML is reported line by line by us and as one node by cmark-gfm;
// fold consecutive block lines into one range.
std::string fold_html_blocks(const std::string& sig, const std::string& md) {
  std::vector<bool> blank_line{true};
  {
    std::istringstream lines(md);
    std::string l;
    while (std::getline(lines, l)) blank_line.push_back(l.find_first_not_of(" \t>") == std::string::npos);
  }
  auto blank_between = [&](std::size_t a, std::size_t b) {
    for (std::size_t k = a + 1; k < b; ++k) {
      if (k >= blank_line.size() || !blank_line[k]) return false;
    }
    return true;
  };
  std::istringstream in(sig);
  std::string line;
  std::string out;
  std::string pending;
  std::size_t first = 0;
  std::size_t last = 0;
  auto flush = [&]() {
    if (!pending.empty()) out += "B L" + std::to_string(first) + "-" + std::to_string(last) + "\n";
    pending.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("B L", 0) == 0) {
      const std::size_t dash = line.find('-');
      const std::size_t a = std::stoul(line.substr(3, dash - 3));
      const std::size_t b = std::stoul(line.substr(dash + 1));
      if (!pending.empty() && blank_between(last, a)) {
        last = b;
      } else {
        flush();
        pending = line;
        first = a;
        last = b;
      }
      continue;
    }
    flush();
    out += line + "\n";
  }
  flush();
  return out;
}

// The signature without the end lines of headings, code blocks and HTML
// blocks: "H1 L3-4 c1" reads "H1 L3 c1".
std::string without_end_lines(const std::string& sig) {
  std::istringstream in(sig);
  std::string line;
  std::string out;
  while (std::getline(in, line)) {
    if (!line.empty() && (line[0] == 'H' || line[0] == 'C' || line[0] == 'B')) {
      const std::size_t l = line.find(" L");
      const std::size_t dash = l == std::string::npos ? l : line.find('-', l);
      if (dash != std::string::npos) {
        const std::size_t stop = line.find(' ', dash);
        line.erase(dash, stop == std::string::npos ? std::string::npos : stop - dash);
      }
    }
    out += line + "\n";
  }
  return out;
}

TEST(CommonMarkExamples, MatchReferenceParserOnStructureLinksCodeAndHtml) {
#ifndef VT_HAVE_CMARK_GFM
  GTEST_SKIP() << "cmark-gfm not available";
#else
  const auto examples = load_examples(VT_COMMONMARK_SPEC);
  if (examples.empty()) GTEST_SKIP() << "commonmark-spec is not installed (scripts/install-test-deps)";
  // Where the two differ, the examples' own expected output sides with us:
  // cmark-gfm ends a setext heading, an indented code block, an unclosed
  // fence or an HTML block on the line after its last line (or before its
  // first): these compare without end lines.
  const std::set<int> end_line_only = {59,  80,  83,  84,  91,  96,  103, 115, 117, 128, 141, 169, 170,
                                       172, 176, 177, 178, 179, 180, 181, 182, 183, 191, 211, 237, 253,
                                       254, 272, 273, 274, 286, 287, 288, 290, 300, 308, 309};
  const std::set<int> known = {
      // cmark-gfm starts a setext heading that follows a link reference
      // definition on the definition's line.
      215,
      // The examples' version counts `textarea` as a raw-text block, and
      // reads `<!-->`, `<!--->` and comments holding `--` as comments; the
      // reference parser predates both rules.
      171, 625, 626,
      // A decimal character reference has 1 to 7 digits, so `&#87654321;`
      // is text; the reference parser reads it as U+FFFD.
      28,
      // Unicode punctuation includes the symbol categories, so `*` beside
      // `£` or `€` is flanked by punctuation and `*£*bravo` is no emphasis;
      // the reference parser predates the rule.
      354};
  std::set<int> differing;
  std::size_t comparing = 0;
  for (const Example& ex : examples) {
    std::string a = fold_html_blocks(ours(ex.markdown), ex.markdown);
    std::string b = fold_html_blocks(theirs(ex.markdown), ex.markdown);
    if (a != "X \n" || b != "X \n") ++comparing;
    if (end_line_only.contains(ex.number)) {
      EXPECT_NE(a, b) << "example " << ex.number << " now agrees with its end lines";
      a = without_end_lines(a);
      b = without_end_lines(b);
    }
    if (a != b) {
      differing.insert(ex.number);
      if (!known.contains(ex.number)) {
        ADD_FAILURE() << "example " << ex.number << " (" << ex.section << ")\n--- input\n"
                      << ex.markdown << "--- ours\n"
                      << a << "--- cmark-gfm\n"
                      << b;
      }
    }
  }
  for (const int n : known) EXPECT_TRUE(differing.contains(n)) << "example " << n << " now agrees";
  std::printf("%zu of %zu examples compare something; %zu differ, all of them listed\n", comparing, examples.size(),
              differing.size());
#endif
}

// Code content and titles where the examples have few cases: tabs taken in
// part by a quote or a list item, a fence's indentation taken off its lines,
// blank lines at the end of indented code, line ends other than a line feed
// and none at the end, escapes and entities in info strings and titles, and
// a definition's title over two lines.
TEST(CommonMarkExamples, CodeContentAndTitlesMatchReferenceParserBeyondTheExamples) {
#ifndef VT_HAVE_CMARK_GFM
  GTEST_SKIP() << "cmark-gfm not available";
#else
  const std::vector<std::string> cases = {
      ">\t\tcode\n",
      ">  \tcode\n> \t more\n",
      "- a\n\n\t\tb\n\t  c\n",
      "1.  a\n\n     \tb\n",
      "  ```  info \\* &amp; x  \n   one\n  two\n three\nfour\n  ```\n",
      "> ~~~\n> a\n>\n>  b\n",
      "    a\n      \n    b\n    \n  \n\nc\n",
      "```\n\n  \n```\n",
      "```\r\na\r\n\r\nb\r\n```\r\n",
      "```\na\n\tb\nc",
      "[a]: /u\n  'two\nlines'\n\n[a] ![a]\n",
      "[x](/u \"t &quot; \\\" \") [y](/v (p\\)q)) [z](</w> 'single')\n",
  };
  // Compared without end lines: the reference parser ends indented code
  // after its trailing blank lines (see the end-line examples above).
  for (const std::string& md : cases) {
    EXPECT_EQ(without_end_lines(fold_html_blocks(ours(md), md)), without_end_lines(fold_html_blocks(theirs(md), md)))
        << md;
  }
#endif
}

}  // namespace
