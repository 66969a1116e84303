/*
 * Exercises link checking, SHA-256 checksums, grammar checking and the texts of errors through the
 * public functions of syntax::validate and syntax::error. The link and grammar tests loop over
 * tables in which a row gives an input and the refusal expected for it, so they fix the order in
 * which rules apply as well as the rules themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "syntax/validate.hpp"

namespace {

using syntax::error::Error;
using syntax::validate::check_grammar;
using syntax::validate::check_url;

// Rows that break several rules fix which reason wins. The second link has 8 + 2,041 = 2,049 bytes
// and also a host without a dot, yet must be called malformed; us_er:pw@x is refused for its
// credentials, not for its host.
TEST(LinkRules, RefuseEveryUnsafeLink) {
  struct Case {
    std::string url;
    // Set only where the host must equal this registry. The Code.Example.org row shows that letter
    // case does not matter in that comparison.
    std::optional<std::string> registry;
    std::string reason;  // empty: passes
  } cases[] = {
      {"https://example.org/a.sublime-syntax", {}, ""},
      {"https://" + std::string(2041, 'a'), {}, "malformed"},
      {"https://a.org/" + std::string(2034, 'a'), {}, ""},  // exactly 2,048 bytes
      {"", {}, "only https links are allowed"},
      {"https://a.org/with space", {}, "malformed"},
      {"https://a.org/\ttab", {}, "malformed"},
      {"https://a.org/\xc2\x85", {}, "malformed"},       // a C1 control
      {"https://a.org/\xe2\x80\x83x", {}, "malformed"},  // an em space
      {"http://a.org/x", {}, "only https links are allowed"},
      {"HTTPS://a.org/x", {}, "only https links are allowed"},
      {"https://user@a.org/x", {}, "links with credentials are not allowed"},
      {"https://a.org:443/x", {}, "ports and IP literals are not allowed"},
      {"https://[::1]/x", {}, "ports and IP literals are not allowed"},
      {"https://us_er:pw@x/", {}, "links with credentials are not allowed"},
      {"https://a_b.org/x", {}, "malformed host"},
      {"https://.a.org/x", {}, "malformed host"},
      {"https://a.org./x", {}, "malformed host"},
      {"https://a..org/x", {}, "malformed host"},
      {"https://127.0.0.1/x", {}, "IP addresses are not allowed"},
      {"https://0X7f.1/x", {}, "IP addresses are not allowed"},
      {"https:///x", {}, "missing host"},
      {"https://intranet/x", {}, "missing host"},
      {"https://LocalHost/x", {}, "localhost is not allowed"},
      {"https://evil.LOCALHOST?q", {}, "localhost is not allowed"},
      {"https://Code.Example.org/x", std::string("code.example.org"), ""},
      {"https://other.example.org/x", std::string("code.example.org"), "host is not the registry"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> registry;
    // The view points into the string held by the cases array, which outlives the call.
    if (c.registry) registry = *c.registry;
    auto r = check_url(c.url, registry);
    if (c.reason.empty()) {
      EXPECT_TRUE(r) << c.url << ": " << (r ? "" : r.error());
    } else {
      // A link that passes by mistake is compared as "(passed)", because error() may only be
      // called on a failed result.
      EXPECT_EQ(r ? "(passed)" : std::string(r.error()), c.reason) << c.url;
    }
  }
  // The host comes back in the letter case it was written in, and a fragment right after it is not
  // part of it.
  EXPECT_EQ(*check_url("https://Code.Example.org#frag", std::nullopt), "Code.Example.org");
}

// The lengths reach different padding cases: 56 bytes leave no room for the 9 bytes of padding in
// one 64-byte block, and 1,000,000 bytes fill exactly 15,625 blocks, so the padding takes a block
// of its own.
TEST(Checksum, MatchesTheStandardVectors) {
  using syntax::validate::sha256_hex;
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  using syntax::validate::check_sha256;
  // Whitespace around the expected digest and upper-case digits are accepted.
  EXPECT_TRUE(check_sha256("abc", " \tBA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD\n"));
  // The last digit is missing here; a digest of 63 digits is reported as a mismatch like any other
  // wrong one.
  EXPECT_EQ(check_sha256("abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a").error(),
            Error::checksum_mismatch());
}

// Passes every step and yields the name Good. The xml row below puts a prolog before it to show
// that the prolog alone is enough for a refusal.
const std::string kGood = "%YAML 1.2\n---\nname: Good\nscope: source.good\ncontexts:\n  main:\n    - match: a\n      scope: x\n";

TEST(GrammarCheck, StopsAtTheFirstFailingStep) {
  EXPECT_EQ(check_grammar(kGood, ""), "Good");
  EXPECT_EQ(check_grammar(kGood, "aaa\nbbb"), "Good");
  struct Case {
    std::string name, text, sample;
    Error::Kind kind;
    // Looked for as a substring of the error's detail, so an empty value accepts any detail.
    std::string detail;
  } cases[] = {
      {"too large", std::string(syntax::validate::kMaxGrammarBytes + 1, ' '), "", Error::Kind::TooLarge, ""},
      {"xml", "  \n<?xml version='1.0'?>" + kGood, "", Error::Kind::NotSublime, ""},
      {"plist", "<plist>", "", Error::Kind::NotSublime, ""},
      {"json", "\t{\"name\": \"x\"}", "", Error::Kind::NotSublime, ""},
      {"not a grammar", "name: X\n", "", Error::Kind::InvalidGrammar, "no `scope`"},
      {"include cycle", "scope: s\ncontexts:\n  main:\n    - include: main\n", "", Error::Kind::InvalidGrammar,
       "includes itself"},
      {"pathological pattern", "scope: s\ncontexts:\n  main:\n    - match: '(a+)+b'\n", std::string(64, 'a') + "\n",
       Error::Kind::SampleFailed, "backtracking limit"},
  };
  for (const auto& c : cases) {
    auto r = check_grammar(c.text, c.sample);
    // ASSERT rather than EXPECT: the next lines call error(), which needs a failed result, so the
    // test must end here if the row passed.
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().display();
    EXPECT_NE(r.error().detail.find(c.detail), std::string::npos) << c.name << ": " << r.error().display();
  }
  // Exactly the size limit is not too large (it fails later, as YAML).
  auto at_limit = check_grammar(std::string(syntax::validate::kMaxGrammarBytes, '#'), "");
  EXPECT_EQ(at_limit.error().kind, Error::Kind::InvalidGrammar);
}

TEST(GrammarCheck, HighlightsOnlyTheFirst64KiBOfTheSample) {
  // Every `b` is one match; the line of `b`s past the cut would pass the step limit.
  const std::string text = "scope: s\ncontexts:\n  main:\n    - match: '(?=z)'\n      push: deeper\n  deeper:\n    - match: '(?=z)'\n      pop: true\n";
  // Fills the limit exactly, so the z added next is the first byte past the cut and the check
  // passes only if it is never highlighted.
  std::string sample(syntax::validate::kMaxSampleBytes, 'a');
  sample += "z\n";
  EXPECT_TRUE(check_grammar(text, sample));
  // Now the z is inside the cut. Both patterns are lookaheads that consume nothing, so the
  // contexts push and pop at the same position until the check gives up.
  sample = "z\n";
  EXPECT_EQ(check_grammar(text, sample).error().kind, Error::Kind::SampleFailed);
}

// Messages are compared whole, so any change to their wording, or to how the argument is inserted,
// must be made here too.
TEST(Errors, DisplayTheirMessages) {
  EXPECT_EQ(Error::bad_link("malformed").display(), "bad grammar link: malformed");
  EXPECT_EQ(Error::too_large(524288).display(), "grammar is larger than 524288 bytes");
  EXPECT_EQ(Error::sample_failed("x").display(), "grammar failed on its sample: x");
  EXPECT_EQ(Error::download_failed("curl exited with 22").display(), "download failed: curl exited with 22");
}

}  // namespace
