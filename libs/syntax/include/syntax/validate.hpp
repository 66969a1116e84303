// `syntax::validate`: the checks every grammar passes before it is
// installed — the link rules, the SHA-256 comparison and the grammar check
// (size, format, compiling, and highlighting a sample under a time budget).
// Pure apart from the clock; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/error.hpp"

namespace syntax::validate {

inline constexpr std::size_t kMaxGrammarBytes = 524288;
inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr std::size_t kMaxSampleBytes = 65536;
inline constexpr std::chrono::milliseconds kSampleBudget{1000};

// The link's host (a view into `url`) or the reason the link is refused.
std::expected<std::string_view, std::string_view> check_url(std::string_view url,
                                                            std::optional<std::string_view> registry_host);

std::string sha256_hex(std::string_view bytes);
std::expected<void, error::Error> check_sha256(std::string_view bytes, std::string_view expected);

// The name the grammar declares.
std::expected<std::string, error::Error> check_grammar(std::string_view text, std::string_view sample);

}  // namespace syntax::validate
