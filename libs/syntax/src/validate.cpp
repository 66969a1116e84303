/*
 * Checks a link, a digest, and a grammar together with its sample text. `check_url` judges only
 * the text of the link and looks nothing up, `check_sha256` compares digests, and `check_grammar`
 * compiles and links the grammar and runs it over the sample. Each stops at its first failed test,
 * so the order of the tests decides which error is given.
 */
#include "syntax/validate.hpp"

#include <algorithm>
#include <array>

// The digest's own functions, not the generic digest interface: that one
// would bring the library's whole provider machinery, and its relocated
// tables, into the program, to be relocated at every start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "syntax/grammar.hpp"
#include "syntax/parse.hpp"
#include "text/ascii.hpp"
#include "text/unicode.hpp"
#include "text/utf8.hpp"

namespace syntax::validate {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Control characters (C0, DEL, C1), spaces and any other white space.
bool has_blank_or_control(std::string_view url) {
  for (std::size_t i = 0; i < url.size();) {
    auto d = text::decode_at(url, i);
    if (d.cp <= 32 || (d.cp >= 127 && d.cp <= 159) || text::is_white_space(d.cp)) return true;
    i += d.len == 0 ? 1 : d.len;
  }
  return false;
}

// Backs up to the start of a character, so the result can be slightly shorter than `limit`.
std::string_view cut_to_char(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t n = limit;
  while (n > 0 && !text::is_char_boundary(s, n)) --n;
  return s.substr(0, n);
}

}  // namespace

// The returned host is a view into `url` in its original case, so the text behind `url` must
// outlive it.
std::expected<std::string_view, std::string_view> check_url(std::string_view url,
                                                            std::optional<std::string_view> registry_host) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() > kMaxUrlBytes) return std::unexpected("malformed");
  if (url.empty()) return std::unexpected("only https links are allowed");
  if (has_blank_or_control(url)) return std::unexpected("malformed");
  if (!url.starts_with(kScheme)) return std::unexpected("only https links are allowed");
  std::string_view rest = url.substr(kScheme.size());
  std::string_view host = rest.substr(0, std::min(rest.find_first_of("#/?"), rest.size()));
  // Tested before the colon, so `user:pw@host` is reported as credentials and not as a port.
  if (host.find('@') != std::string_view::npos) return std::unexpected("links with credentials are not allowed");
  if (host.find_first_of(":[]") != std::string_view::npos) return std::unexpected("ports and IP literals are not allowed");
  if (!std::all_of(host.begin(), host.end(), [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; })) {
    return std::unexpected("malformed host");
  }
  if (!host.empty() && (host.front() == '.' || host.back() == '.')) return std::unexpected("malformed host");
  if (host.find("..") != std::string_view::npos) return std::unexpected("malformed host");
  const std::string lower = text::ascii_lower(host);
  // Looks at the start of every label, so `0x7f.1` and `a.0x10` are both refused.
  for (std::size_t i = 0; i <= lower.size();) {
    auto end = std::min(lower.find('.', i), lower.size());
    if (std::string_view(lower).substr(i, end - i).starts_with("0x")) return std::unexpected("IP addresses are not allowed");
    i = end + 1;
  }
  // An empty host gets through the character tests above, as they have nothing to look at.
  if (host.empty()) return std::unexpected("missing host");
  if (host.find('.') == std::string_view::npos) {
    return std::unexpected(lower == "localhost" ? "localhost is not allowed" : "missing host");
  }
  if (std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return std::unexpected("IP addresses are not allowed");
  }
  if (std::string_view(lower).ends_with(".localhost")) return std::unexpected("localhost is not allowed");
  if (registry_host && !text::ascii_iequals(host, *registry_host)) return std::unexpected("host is not the registry");
  return host;
}

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(digest.data(), &ctx);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : digest) {
    // High half first: byte 165 gives `a`, then `5`.
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

std::expected<void, error::Error> check_sha256(std::string_view bytes, std::string_view expected) {
  // White space around the expected digest and the case of its letters do not matter.
  if (!text::ascii_iequals(text::trim(expected), sha256_hex(bytes))) return std::unexpected(error::Error::checksum_mismatch());
  return {};
}

std::expected<std::string, error::Error> check_grammar(std::string_view text, std::string_view sample) {
  if (text.size() > kMaxGrammarBytes) return std::unexpected(error::Error::too_large(kMaxGrammarBytes));
  // Blank text gives `npos`, which `min` turns into an empty head.
  std::string_view head = text.substr(std::min(text.find_first_not_of(" \t\r\n\f\v"), text.size()));
  // XML, property lists and JSON are recognised by their first characters and get their own error
  // before the compiler sees them.
  if (head.starts_with("<?xml") || head.starts_with("<plist") || head.starts_with("{")) {
    return std::unexpected(error::Error::not_sublime());
  }
  auto compiled = grammar::compile(text);
  if (!compiled) return std::unexpected(error::Error::invalid_grammar(compiled.error()));
  // Copied now, as the grammar is moved into the set below.
  std::string name = compiled->name;
  grammar::Set set;
  set.add(std::move(*compiled));
  // Strict, so an include cycle or an oversized context fails the check. References to other
  // grammars do not: the set holds only this one, so they lead to an empty context.
  if (auto linked = set.link(true); !linked) return std::unexpected(error::Error::invalid_grammar(linked.error()));
  parse::State state(set, set.grammars().front());
  // One budget for the whole sample, not one per line.
  state.set_deadline(std::chrono::steady_clock::now() + kSampleBudget);
  std::vector<parse::Op> ops;
  // Patterns only ever see UTF-8.
  const std::string lossy = text::is_utf8(sample) ? std::string() : text::decode_lossy(sample);
  // Cut after decoding, because replacement characters can make the text longer. One `State` reads
  // all the lines, as contexts stay open between them; the ops are thrown away and only errors
  // count.
  for (auto line : parse::lines(cut_to_char(lossy.empty() ? sample : lossy, kMaxSampleBytes))) {
    ops.clear();
    if (auto ok = state.parse_line(line, ops); !ok) return std::unexpected(error::Error::sample_failed(ok.error()));
  }
  return name;
}

}  // namespace syntax::validate
