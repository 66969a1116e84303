/*
 * Loads Oniguruma at run time and wraps its compile and search calls in `Regex`. `compile` and
 * `new_region` deal with a library that did not load; the other calls use its functions untested,
 * which holds because they need a compiled pattern or an existing region. Each search passes a
 * per-thread parameter with retry limits, so a pattern that backtracks too much ends in an error
 * and not in a very long run.
 */
#include "regex.hpp"

#include <dlfcn.h>

#include <mutex>
#include <type_traits>

#include <fmt/format.h>

namespace syntax::grammar {

namespace {

// The Oniguruma functions this file calls, each looked up by its name in the
// library once it is loaded.
#define VT_ONIG_FUNCTIONS(X)                                                                          \
  X(onig_initialize) X(onig_set_parse_depth_limit) X(onig_new) X(onig_free) X(onig_search_with_param) \
  X(onig_region_new) X(onig_region_free) X(onig_new_match_param) X(onig_free_match_param)             \
  X(onig_initialize_match_param) X(onig_set_retry_limit_in_match_of_match_param)                      \
  X(onig_set_retry_limit_in_search_of_match_param) X(onig_error_code_to_str)

// One pointer per listed function, typed from the header's declaration, so that no call here needs
// the library at link time.
struct Onig {
#define VT_ONIG_SLOT(name) decltype(&::name) name;
  VT_ONIG_FUNCTIONS(VT_ONIG_SLOT)
#undef VT_ONIG_SLOT
  OnigEncoding utf8;
  OnigSyntaxType* ruby;
};

// Loads and initialises Oniguruma on first use; null (with the reason in
// `failure`) when it cannot be loaded. The library stays loaded to the end.
const Onig* onig(std::string* failure = nullptr) {
  static Onig lib{};
  static const Onig* loaded = nullptr;
  static std::string reason;
  static std::once_flag once;
  // Runs once for all threads, and a failure is final: later calls get the same reason without
  // another attempt.
  std::call_once(once, [] {
    void* handle = ::dlopen(VT_ONIG_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      reason = fmt::format("Oniguruma could not be loaded: {}", ::dlerror());
      return;
    }
    bool complete = true;
    auto find = [&](auto& slot, const char* name) {
      void* symbol = ::dlsym(handle, name);
      // A missing name only clears the flag; `loaded` is set once every slot is known to be
      // filled, so callers never see a partial table.
      if (!symbol) complete = false;
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
#define VT_ONIG_FIND(name) find(lib.name, #name);
    VT_ONIG_FUNCTIONS(VT_ONIG_FIND)
#undef VT_ONIG_FIND
    find(lib.utf8, "OnigEncodingUTF8");
    find(lib.ruby, "OnigSyntaxRuby");
    if (!complete) {
      reason = fmt::format("Oniguruma could not be loaded: {} lacks a function or table", VT_ONIG_SONAME);
      return;
    }
    OnigEncoding encodings[] = {lib.utf8};
    lib.onig_initialize(encodings, 1);
    lib.onig_set_parse_depth_limit(kParseDepthLimit);
    loaded = &lib;
  });
  if (!loaded && failure) *failure = reason;
  return loaded;
}

struct MatchParamFree {
  void operator()(OnigMatchParam* p) const { onig()->onig_free_match_param(p); }
};

// One bounded match parameter per thread: Oniguruma reads it, never writes it.
OnigMatchParam* bounded_param() {
  thread_local std::unique_ptr<OnigMatchParam, MatchParamFree> param = [] {
    const Onig& lib = *onig();
    std::unique_ptr<OnigMatchParam, MatchParamFree> p(lib.onig_new_match_param());
    lib.onig_initialize_match_param(p.get());
    lib.onig_set_retry_limit_in_match_of_match_param(p.get(), kRetryLimitInMatch);
    lib.onig_set_retry_limit_in_search_of_match_param(p.get(), kRetryLimitInSearch);
    return p;
  }();
  return param.get();
}

// A pattern as messages quote it: at most 80 bytes, cut at a character.
std::string shown(std::string_view pattern) {
  constexpr std::size_t kMax = 80;
  if (pattern.size() <= kMax) return std::string(pattern);
  // A three-byte character at bytes 79 to 81 would be split at 80; `n` steps back to 79 and the
  // character is left out whole.
  std::size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(pattern[n]) & 0xC0) == 0x80) --n;
  return std::string(pattern.substr(0, n)) + "...";
}

std::string onig_message(int code, OnigErrorInfo* info) {
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  const Onig& lib = *onig();
  int n = info ? lib.onig_error_code_to_str(buf, code, info) : lib.onig_error_code_to_str(buf, code);
  return std::string(reinterpret_cast<const char*>(buf), n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace

// Not reached for a null region, as `unique_ptr` skips its deleter then; a region that exists
// means the library is loaded.
void RegionFree::operator()(OnigRegion* r) const { onig()->onig_region_free(r, 1); }

Region new_region() {
  const Onig* lib = onig();
  return Region(lib ? lib->onig_region_new() : nullptr);
}

std::expected<std::shared_ptr<Regex>, std::string> Regex::compile(std::string_view pattern) {
  std::string failure;
  const Onig* lib = onig(&failure);
  if (!lib) return std::unexpected(failure);
  std::shared_ptr<Regex> r(new Regex());
  r->pattern_ = std::string(pattern);
  OnigErrorInfo info{};
  const auto* p = reinterpret_cast<const OnigUChar*>(r->pattern_.data());
  // The capture option keeps plain groups numbered when a pattern also has named ones. Ruby syntax
  // would otherwise not capture them, and the line parser reads captures by number.
  int rc = lib->onig_new(&r->reg_, p, p + r->pattern_.size(), ONIG_OPTION_CAPTURE_GROUP, lib->utf8, lib->ruby, &info);
  if (rc != ONIG_NORMAL) {
    // Leaves the destructor nothing to free.
    r->reg_ = nullptr;
    return std::unexpected(fmt::format("pattern `{}`: {}", shown(pattern), onig_message(rc, &info)));
  }
  // A plain text test: an escaped backslash followed by `G` also counts, which costs only the
  // reuse of results.
  r->anchored_ = r->pattern_.find("\\G") != std::string::npos;
  r->first_ = first_bytes(r->pattern_);
  return r;
}

Regex::~Regex() {
  if (reg_) onig()->onig_free(reg_);
}

std::expected<bool, std::string> Regex::search(std::string_view text, std::size_t from, OnigRegion* region) const {
  const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
  const auto* end = s + text.size();
  // The whole text is passed with a start inside it, so lookbehind sees what comes before `from`,
  // and region offsets count from the start of `text`.
  int rc = onig()->onig_search_with_param(reg_, s, end, s + from, end, region, ONIG_OPTION_NONE, bounded_param());
  // The result is the match position, so 0 is a match too.
  if (rc >= 0) return true;
  if (rc == ONIG_MISMATCH) return false;
  if (rc == ONIGERR_RETRY_LIMIT_IN_MATCH_OVER || rc == ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER) {
    return std::unexpected(fmt::format("pattern `{}` passed the backtracking limit", shown(pattern_)));
  }
  return std::unexpected(fmt::format("pattern `{}`: {}", shown(pattern_), onig_message(rc, nullptr)));
}

}  // namespace syntax::grammar
