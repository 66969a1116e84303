#include "regex.hpp"

#include <mutex>

#include <fmt/format.h>

namespace syntax::grammar {

namespace {

void initialize_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
    onig_set_parse_depth_limit(kParseDepthLimit);
  });
}

struct MatchParamFree {
  void operator()(OnigMatchParam* p) const { onig_free_match_param(p); }
};

// One bounded match parameter per thread: Oniguruma reads it, never writes it.
OnigMatchParam* bounded_param() {
  thread_local std::unique_ptr<OnigMatchParam, MatchParamFree> param = [] {
    std::unique_ptr<OnigMatchParam, MatchParamFree> p(onig_new_match_param());
    onig_initialize_match_param(p.get());
    onig_set_retry_limit_in_match_of_match_param(p.get(), kRetryLimitInMatch);
    onig_set_retry_limit_in_search_of_match_param(p.get(), kRetryLimitInSearch);
    return p;
  }();
  return param.get();
}

// A pattern as messages quote it: at most 80 bytes, cut at a character.
std::string shown(std::string_view pattern) {
  constexpr std::size_t kMax = 80;
  if (pattern.size() <= kMax) return std::string(pattern);
  std::size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(pattern[n]) & 0xC0) == 0x80) --n;
  return std::string(pattern.substr(0, n)) + "...";
}

std::string onig_message(int code, OnigErrorInfo* info) {
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  int n = info ? onig_error_code_to_str(buf, code, info) : onig_error_code_to_str(buf, code);
  return std::string(reinterpret_cast<const char*>(buf), n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

Region new_region() { return Region(onig_region_new()); }

std::expected<std::shared_ptr<Regex>, std::string> Regex::compile(std::string_view pattern) {
  initialize_once();
  std::shared_ptr<Regex> r(new Regex());
  r->pattern_ = std::string(pattern);
  OnigErrorInfo info{};
  const auto* p = reinterpret_cast<const OnigUChar*>(r->pattern_.data());
  int rc = onig_new(&r->reg_, p, p + r->pattern_.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                    ONIG_SYNTAX_RUBY, &info);
  if (rc != ONIG_NORMAL) {
    r->reg_ = nullptr;
    return std::unexpected(fmt::format("pattern `{}`: {}", shown(pattern), onig_message(rc, &info)));
  }
  r->anchored_ = r->pattern_.find("\\G") != std::string::npos;
  r->first_ = first_bytes(r->pattern_);
  return r;
}

Regex::~Regex() {
  if (reg_) onig_free(reg_);
}

std::expected<bool, std::string> Regex::search(std::string_view text, std::size_t from, OnigRegion* region) const {
  const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = s + text.size();
  int rc = onig_search_with_param(reg_, s, end, s + from, end, region, ONIG_OPTION_NONE, bounded_param());
  if (rc >= 0) return true;
  if (rc == ONIG_MISMATCH) return false;
  if (rc == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || rc == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER) {
    return std::unexpected(fmt::format("pattern `{}` passed the backtracking limit", shown(pattern_)));
  }
  return std::unexpected(fmt::format("pattern `{}`: {}", shown(pattern_), onig_message(rc, nullptr)));
}

}  // namespace syntax::grammar
