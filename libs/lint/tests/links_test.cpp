/*
 * Checks the unresolved-link and spelling rules and the title index behind the first. Hand-written
 * cases pin down the messages, ranges and suggestions. For `closest`, `resolves`, `words` and
 * `vocabulary` a slow, plain version of the same answer is written out here and compared with the
 * real one on hundreds or thousands of random inputs, so a change in behaviour has to be made in
 * both places. The random tests use fixed seeds and so meet the same inputs on each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lint/spelling.hpp"
#include "lint/titles.hpp"
#include "support.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace {

using lint::model::Title;
using lint::testing::issues;
using lint::testing::messages;
using lint::testing::only;
using Strings = std::vector<std::string>;

// The first title differs from its file name, so `[[Quarterly plan]]` can resolve only by title
// and `[[PLAN]]` only by file name.
const std::vector<Title> kTitles = {
    {"Projects/Plan.md", "Quarterly Plan"},
    {"Ideas.md", "Ideas"},
    {"Projects/Roadmap.md", "Roadmap"},
};

lint::model::Context links(std::string path = "Projects/Plan.md") {
  auto c = only("unresolved-link");
  c.titles = std::make_shared<const lint::titles::Titles>(kTitles);
  c.path = std::move(path);
  return c;
}

TEST(UnresolvedLink, ResolvesByTitlePathOrNameInAnyCase) {
  const char* resolved[] = {
      "[[Quarterly plan]]",     "[[projects/plan.md]]", "[[Projects/Plan]]", "[[PLAN]]",
      "[[Plan#Goals|the plan]]", "[[Ideas^block]]",    "`[[Nowhere]]`",     "[[picture.png]]",
      "![[scan.PDF]]",          "[[#Heading]]",         "[[ ideas ]]",
  };
  for (const char* r : resolved) EXPECT_TRUE(messages(r, links()).empty()) << r;
  // A dot alone does not make a target an attachment: `v1.2` is reported, while `picture.png`
  // above is not. The link inside the fence gives no message.
  EXPECT_EQ(messages("[[Nowhere]] and [[v1.2]] and ![[Gone]]\n```\n[[Inside]]\n```\n", links()),
            (Strings{"Note \"Nowhere\" does not exist", "Note \"v1.2\" does not exist",
                     "Note \"Gone\" does not exist"}));
  EXPECT_EQ(messages("---\nx: [[Nowhere]]\n---\n", links()), Strings{});
  // Without titles there is nothing to check against, so neither a null list nor an empty one
  // reports a link.
  auto none = links();
  none.titles = nullptr;
  EXPECT_TRUE(messages("[[Nowhere]]", none).empty());
  none.titles = std::make_shared<const lint::titles::Titles>();
  EXPECT_TRUE(messages("[[Nowhere]]", none).empty());
}

TEST(UnresolvedLink, UnclosedAndNestedBrackets) {
  // The inner `[[` starts the link afresh, and the unclosed tail is no link at all.
  EXPECT_EQ(messages("[[open and [[Missing]] then [[tail", links()), (Strings{"Note \"Missing\" does not exist"}));
}

TEST(UnresolvedLink, FixesReplaceTheRawTargetOrCreateTheNote) {
  const auto found = issues("see [[ Roadmp ]] now", links());
  ASSERT_EQ(found.size(), 1u);
  // `see [[` takes 6 bytes and ` Roadmp ` 8, so the range 6 to 14 includes the spaces inside the
  // brackets, and the replacement removes them too.
  EXPECT_EQ(found[0].range, (lint::model::Range{6, 14}));
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->label, "Replace with Roadmap");
  EXPECT_FALSE(found[0].fix->safe);
  EXPECT_EQ(lint::fix::apply("see [[ Roadmp ]] now", *found[0].fix), "see [[Roadmap]] now");
  ASSERT_EQ(found[0].extra_fixes.size(), 1u);
  EXPECT_EQ(found[0].extra_fixes[0].label, "Create note");
  // Creating a note changes nothing in this text, hence no edits.
  EXPECT_TRUE(found[0].extra_fixes[0].edits.empty());

  std::string many;
  // `roadmp0` is 2 edits from `roadmap`, a similarity of 1 - 2/7 = 0.71, just above the threshold
  // of 0.7. So each of these links has a suggestion to offer, and only the limit can take it away.
  for (int i = 0; i < 101; ++i) many += "[[Roadmp" + std::to_string(i % 10) + "]]\n";
  const auto all = issues(many, links());
  ASSERT_EQ(all.size(), 101u);
  EXPECT_TRUE(all[99].fix);
  // The limit of 100 counts links, not different names: the last link is `Roadmp0` again, which
  // had its suggestion before.
  EXPECT_FALSE(all[100].fix);
  EXPECT_EQ(all[100].extra_fixes.size(), 1u);
}

// The index is gone when this returns; the match holds its own copy of the title.
std::optional<lint::suggest::Match> closest(std::string_view name, std::vector<Title> titles, std::string_view folder) {
  return lint::titles::Titles(std::move(titles)).closest(name, folder);
}

TEST(Closest, SimilarityLengthGapAndFolderBonus) {
  EXPECT_FALSE(closest("   ", kTitles, ""));
  // Lengths 4 and 8 differ by 4, more than 30 percent of 8, so the title is passed over.
  EXPECT_FALSE(closest("Idea", std::vector<Title>{{"a.md", "IdeaIdea"}}, ""));
  const auto m = closest("roadmap", kTitles, "");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->title, "Roadmap");
  EXPECT_FLOAT_EQ(m->similarity, 1.0f);
  // Only the first 128 characters are compared, so the differing last one does not count.
  const std::string long_a = std::string(128, 'a') + "x";
  const std::string long_b = std::string(128, 'a') + "y";
  const auto same = closest(long_a, std::vector<Title>{{"a.md", long_b}}, "");
  ASSERT_TRUE(same);
  EXPECT_FLOAT_EQ(same->similarity, 1.0f);
  // Equal similarity: the candidate in the folder wins, else the earlier.
  const std::vector<Title> twins = {{"A/x.md", "abcdefghij"}, {"B/x.md", "abcdefghik"}};
  // Each twin is 1 edit in 10 away, a similarity of 0.9; the folder lifts the second to 0.95.
  EXPECT_EQ(closest("abcdefghiz", twins, "B")->title, "abcdefghik");
  EXPECT_EQ(closest("abcdefghiz", twins, "C")->title, "abcdefghij");
}

// The length groups and the character filter must find what comparing with
// every title finds, ties and folder bonus included.
TEST(Closest, SameAsComparingWithEveryTitle) {
  const auto plain = [](std::string_view name, const std::vector<Title>& titles,
                        std::string_view folder) -> std::optional<std::string> {
    const std::u32string a = lint::suggest::norm(name);
    if (a.empty()) return std::nullopt;
    std::optional<std::string> best;
    float best_score = 0;
    for (const Title& t : titles) {
      const std::u32string b = lint::suggest::norm(t.title);
      if (b.empty()) continue;
      // One row of the edit distance table: after round `i`, `row[j]` is the distance between the
      // first `i` characters of `a` and the first `j` of `b`.
      std::vector<std::size_t> row(b.size() + 1);
      for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
      for (std::size_t i = 1; i <= a.size(); ++i) {
        // `diag` keeps the previous round's value at `j - 1`, which the row has already
        // overwritten when `j` needs it.
        std::size_t diag = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
          const std::size_t up = row[j];
          row[j] = std::min({up + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
          diag = up;
        }
      }
      const float m = static_cast<float>(std::max(a.size(), b.size()));
      const float similarity = 1.0f - static_cast<float>(row[b.size()]) / m;
      // The threshold is tested before the folder bonus: a similarity of 0.68 stays out even in
      // the same folder.
      if (similarity < 0.7f) continue;
      const std::size_t slash = t.path.rfind('/');
      const std::string_view in = slash == std::string::npos ? "" : std::string_view(t.path).substr(0, slash);
      const float score = similarity + (in == folder ? 0.05f : 0.0f);
      // Titles come in note order, so the strict comparison leaves a tie with the earlier note.
      if (!best || score > best_score) {
        best = t.title;
        best_score = score;
      }
    }
    return best;
  };
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"an", "el", "pol", "Ru", "shi", " ", "7", "3", "é", "ß", "İ", "-", "x"};
  const auto word = [&](std::size_t most) {
    std::string w;
    for (std::size_t n = 1 + random() % most; n > 0; --n) w += pieces[random() % pieces.size()];
    return w;
  };
  std::vector<Title> titles;
  for (int i = 0; i < 600; ++i) {
    // Every seventh title repeats an earlier one, which makes ties between notes certain. The
    // first repeat is at 6, when there are titles to pick from.
    const std::string title = i % 7 == 6 ? titles[random() % titles.size()].title : word(8);
    titles.push_back({std::string(i % 3 == 0 ? "A/" : "B/") + std::to_string(i) + ".md", title});
  }
  const lint::titles::Titles prepared(titles);
  int found = 0;
  for (int q = 0; q < 400; ++q) {
    std::string name = q % 2 == 0 ? titles[random() % titles.size()].title : word(8);
    // This erases a byte, not a character, so some names are malformed UTF-8.
    if (!name.empty() && q % 3 != 0) name.erase(random() % name.size(), 1);
    if (q % 5 == 0) name += pieces[random() % pieces.size()];
    // No path lies outside `A` and `B`, so the empty folder gives no bonus.
    const std::string_view folder = q % 4 == 0 ? "A" : q % 4 == 1 ? "B" : "";
    const auto got = prepared.closest(name, folder);
    const auto want = plain(name, titles, folder);
    ASSERT_EQ(got.has_value(), want.has_value()) << name;
    if (got) {
      EXPECT_EQ(got->title, *want) << name;
      ++found;
    }
  }
  // Agreement on finding nothing would prove little, so enough names must match.
  EXPECT_GT(found, 100);
}

// A target resolves when, lower-cased and without `.md`, it or its file
// name is one of a note's four names: its title, its path with and without
// `.md`, and that path's file name. Titles that are and are not their
// path's file name, `.MD`, doubled extensions and characters whose lower
// case is longer all take part.
TEST(Resolves, SameAsTheFourNamesOfEveryNote) {
  const auto lower = [](std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
      const auto d = text::decode_at(s, i);
      text::append_lower(out, d.cp);
      i += d.len == 0 ? 1 : d.len;
    }
    return out;
  };
  const auto bare = [](std::string_view s) { return s.ends_with(".md") ? s.substr(0, s.size() - 3) : s; };
  // Without a slash `rfind` gives `npos`, and adding 1 wraps to 0: the whole string is the file
  // name.
  const auto file = [](std::string_view s) { return s.substr(s.rfind('/') + 1); };
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"a", "B", "İ", "é", ".md", ".MD", "/", "x", " "};
  const auto word = [&] {
    std::string w;
    for (std::size_t n = 1 + random() % 5; n > 0; --n) w += pieces[random() % pieces.size()];
    return w;
  };
  std::vector<Title> titles;
  std::set<std::string> names;
  for (int i = 0; i < 300; ++i) {
    std::string path = word() + (i % 4 == 0 ? ".MD" : ".md");
    // Taken before lower-casing, where `bare` does not see `.MD`: the path `x.MD` gives the title
    // `x.MD`, which is not the file name `x` that the index derives.
    const std::string stem(file(bare(path)));
    std::string title = i % 3 == 0 ? word() : stem;
    const std::string p = lower(path);
    names.insert({lower(title), std::string(bare(p)), std::string(file(bare(p))), p});
    titles.push_back({std::move(path), std::move(title)});
  }
  const lint::titles::Titles prepared(titles);
  int resolved = 0;
  for (int q = 0; q < 3000; ++q) {
    std::string target = q % 2 == 0 ? titles[random() % titles.size()].path : word();
    if (q % 3 == 0) target = lower(target);
    if (q % 5 == 0) target += ".md";
    // The view points into the temporary that `lower` returns, so it is copied within the same
    // expression. Only one ending is removed: `a.md.md` becomes `a.md`.
    const std::string key(bare(lower(target)));
    const bool want = names.contains(key) || names.contains(std::string(file(key)));
    ASSERT_EQ(prepared.resolves(target), want) << target;
    resolved += want;
  }
  // Both bounds together make sure that resolving and failing targets are each met often.
  EXPECT_GT(resolved, 1000);
  EXPECT_LT(resolved, 2900);
}

TEST(Words, JoinersAndSkippedSpans) {
  using lint::rules::spelling::words;
  std::vector<std::string> got;
  // A joiner counts only between two letters: `a--b` splits, and `'tis` and `end-` lose theirs. A
  // digit ends a word, so `x2y` gives two.
  for (const auto& w : words("well-known don't rock'n'roll a--b x2y 'tis end-")) got.emplace_back(w.text);
  EXPECT_EQ(got, (Strings{"well-known", "don't", "rock'n'roll", "a", "b", "x", "y", "tis", "end"}));
}

TEST(Vocabulary, ProseWordsOnly) {
  auto v = lint::rules::spelling::vocabulary(
      "# Heading words\n[[Weekly Planning]] and [Quarterly review](Reports/Q3.md)\n"
      "`inline code` #tagged @someone www.example.com https://host/path NASA don't e-mail\n"
      "```\nfenced block\n```\n- listed item\n");
  std::sort(v.begin(), v.end());
  // The text of a Markdown link counts but its target does not, and nothing of a wiki link does.
  // `and` is missing because words under four characters are left out.
  EXPECT_EQ(v, (Strings{"don't", "e-mail", "heading", "item", "listed", "nasa", "quarterly", "review", "words"}));
}

// The words of a line read plainly, character by character, each with
// whether a skipped span (marked byte by byte) holds it: what the fast walk
// must agree with.
struct PlainWord {
  std::size_t offset;
  std::string text;
  bool skipped;
};

// Decodes the line, marks skipped bytes in three passes (code spans, links, tokens) and then
// collects the words. The marks do not split or drop a word; they are only noted with it.
std::vector<PlainWord> plain_words(std::string_view line) {
  struct Char {
    std::size_t at, len;
    char32_t cp;
  };
  std::vector<Char> cs;
  for (std::size_t i = 0; i < line.size();) {
    const auto d = text::decode_at(line, i);
    const std::size_t len = d.len == 0 ? 1 : d.len;
    cs.push_back({i, len, d.cp});
    i += len;
  }
  std::vector<bool> skipped(line.size(), false);
  const auto skip = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < std::min(to, line.size()); ++k) skipped[k] = true;
  };
  // Each run of backticks pairs with the next run of its length.
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = 0;
    while (i + n < line.size() && line[i + n] == '`') ++n;
    if (n > 0) runs.emplace_back(i, n);
    i += std::max<std::size_t>(n, 1);
  }
  for (std::size_t k = 0; k < runs.size();) {
    // A run that touches the end of the line is the last one and has no partner left.
    if (runs[k].first + runs[k].second == line.size()) break;
    std::size_t j = k + 1;
    while (j < runs.size() && runs[j].second != runs[k].second) ++j;
    if (j == runs.size()) {
      // A run without a partner is plain text, and the next may still open a span: in ``` ``a`b`
      // ``` the double run is passed over and the two single ones pair.
      ++k;
      continue;
    }
    skip(runs[k].first, runs[j].first + runs[j].second);
    // Runs inside the span are used up with it and cannot open another.
    k = j + 1;
  }
  for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"[[", "]]"}, {"](", ")"}}) {
    for (std::size_t from = 0, m; (m = line.find(open, from)) != std::string_view::npos;) {
      // An unclosed opener skips the rest of the line.
      const std::size_t c = line.find(close, m);
      const std::size_t end = c == std::string_view::npos ? line.size() : c + close.size();
      skip(m, end);
      from = std::max(end, m + 1);
    }
  }
  // Tokens end after each white-space character.
  for (std::size_t k = 0; k < cs.size();) {
    std::size_t e = k;
    while (e < cs.size() && !text::is_white_space(cs[e].cp)) ++e;
    // The white space belongs to the token it ends, so the next token starts at its own first
    // character, where `#` and `@` are looked for.
    if (e < cs.size()) ++e;
    const std::size_t from = cs[k].at, to = e < cs.size() ? cs[e].at : line.size();
    const std::string_view t = line.substr(from, to - from);
    if (t[0] == '#' || t[0] == '@' || t.starts_with("www.") || t.find("://") != std::string_view::npos) skip(from, to);
    k = e;
  }
  std::vector<PlainWord> out;
  // False past the end, so the callers can look one character ahead without a check.
  const auto letter = [&](std::size_t k) { return k < cs.size() && text::is_alphabetic(cs[k].cp); };
  for (std::size_t k = 0; k < cs.size();) {
    if (!letter(k)) {
      ++k;
      continue;
    }
    std::size_t e = k + 1;
    for (;;) {
      if (letter(e)) {
        ++e;
      } else if (e < cs.size() && (cs[e].cp == U'\'' || cs[e].cp == U'-' || cs[e].cp == U'\u2019') && letter(e + 1)) {
        // Passes the joiner and the letter after it, which has just been checked.
        e += 2;
      } else {
        break;
      }
    }
    const std::size_t to = e < cs.size() ? cs[e].at : line.size();
    // The word's first byte decides whether it counts as skipped.
    out.push_back({cs[k].at, std::string(line.substr(cs[k].at, to - cs[k].at)), skipped[cs[k].at]});
    k = e;
  }
  return out;
}

TEST(Vocabulary, SameAsThePlainReading) {
  // Pieces that meet every branch of the walk: ASCII and other letters,
  // joiners, white space past ASCII, and what opens skipped spans.
  const std::vector<std::string> pieces = {
      "word", "Ab", "x", "\u00e9t\u00e9", "\u00c9", "\u00df", "\u0130", "\u4e2d", "'", "-", "\u2019", " ", " ",
      "\t", "\u00a0", "\u3000", "`", "``", "[[", "]]", "](", ")", "[", "#", "@", "://", ":", "/", "www.", "w",
      "1", ".", "\xff", "\xe2\x80",
      // Letter runs longer than eight bytes, and the bytes next to the
      // letters' ranges.
      "Quarterly", "AZaz", "{", "\x7f", "\x01"};
  std::mt19937 rng(7);
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    const std::size_t count = 1 + rng() % 30;
    for (std::size_t k = 0; k < count; ++k) line += pieces[rng() % pieces.size()];
    const auto plain = plain_words(line);
    const auto walked = lint::rules::spelling::words(line);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(walked.size(), plain.size()) << line;
    for (std::size_t k = 0; k < plain.size(); ++k) {
      ASSERT_EQ(walked[k].offset, plain[k].offset) << line;
      ASSERT_EQ(walked[k].text, plain[k].text) << line;
    }
    // The line goes in behind `Text `, so that its first characters cannot be read as a heading,
    // list or fence; that word is then expected as well. The set holds each word once, in byte
    // order, as the sorted result must.
    std::set<std::string> expected = {"text"};
    for (const auto& [at, w, skipped] : plain) {
      std::size_t chars = 0;
      // Counts characters by leaving out UTF-8 continuation bytes: `été` has 5 bytes but 3
      // characters, too short for the vocabulary.
      for (const char c : w) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (skipped || chars < 4) continue;
      std::string lowered;
      for (std::size_t i = 0; i < w.size();) {
        const auto d = text::decode_at(w, i);
        text::append_lower(lowered, d.cp);
        i += d.len == 0 ? 1 : d.len;
      }
      expected.insert(lowered);
    }
    auto got = lint::rules::spelling::vocabulary("Text " + line + "\n");
    std::sort(got.begin(), got.end());
    ASSERT_EQ(got, Strings(expected.begin(), expected.end())) << line;
  }
}

lint::model::Context spelling(std::vector<std::string> known) {
  auto c = only("spelling");
  c.known_words = std::make_shared<lint::model::KnownWords>(std::move(known));
  return c;
}

TEST(Spelling, FlagsWordsNoTwoNotesUse) {
  const auto c = spelling({"project", "planning"});
  // `NASA`, `don't` and `cat` are not in the vocabulary either, yet are not reported.
  EXPECT_EQ(messages("Project planning wiht NASA don't cat Planing", c),
            (Strings{"\"wiht\" is not in this vault's vocabulary", "\"Planing\" is not in this vault's vocabulary"}));
  // An empty vocabulary turns the rule silent instead of flagging every word.
  EXPECT_TRUE(messages("anything", spelling({})).empty());
  auto off = spelling({"project"});
  off.rules.enabled["spelling"] = false;
  EXPECT_TRUE(messages("wiht", off).empty());
}

TEST(Spelling, SuggestionsInDistanceThenByteOrder) {
  // `bare`, `bark` and `barn` are 1 edit from `barx` and go in byte order; `care` and `dare` are 2
  // away and fall outside the three suggestions.
  const auto c = spelling({"bark", "bare", "care", "dare", "barn"});
  const auto found = issues("Barx", c);
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0].fix);
  EXPECT_EQ(found[0].fix->label, "Change to bare");
  // The label shows the word as known, while the edit takes over the capital of the word it
  // replaces.
  EXPECT_EQ(found[0].fix->edits[0].text, "Bare");
  ASSERT_EQ(found[0].extra_fixes.size(), 2u);
  EXPECT_EQ(found[0].extra_fixes[0].label, "Change to bark");
  EXPECT_EQ(found[0].extra_fixes[1].label, "Change to barn");

  // Distances are 1, 1, 3 and 2, so `abcxy` takes the third place and `abxyz` gets none.
  const auto one_two = issues("abcde", spelling({"abcdx", "abcdy", "abxyz", "abcxy"}));
  ASSERT_TRUE(one_two[0].fix);
  EXPECT_EQ(one_two[0].fix->label, "Change to abcdx");
  EXPECT_EQ(one_two[0].extra_fixes[0].label, "Change to abcdy");
  EXPECT_EQ(one_two[0].extra_fixes[1].label, "Change to abcxy");
}

TEST(Spelling, SuggestsForFortyWordsOnly) {
  std::string text;
  // The letter repeats after 26, so `zorkxaq` comes at 0 and 26, and the other 43 words are each
  // one edit away from it.
  for (int i = 0; i < 45; ++i) text += "zorkx" + std::string(1, static_cast<char>('a' + i % 26)) + "q ";
  const auto found = issues(text, spelling({"zorkxaq", "known"}));
  std::size_t with_fix = 0;
  for (const auto& i : found) with_fix += i.fix.has_value();
  EXPECT_EQ(found.size(), 43u);  // the two "zorkxaq" are known
  // The limit counts flagged places, not different words: only 25 different ones are flagged here.
  EXPECT_EQ(with_fix, 40u);
}

}  // namespace
