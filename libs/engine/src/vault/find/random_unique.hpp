// A note picked at random (one xorshift step seeded from the real-time
// clock, no state kept between calls) and a new empty note named after the
// local date and time (202503071405.md, then -1 up to -1000, never
// overwriting), with their two commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/error.hpp"
#include "engine/spec.hpp"
#include "json/json.hpp"
#include "templates/date.hpp"

namespace engine::vault::session {
class Session;
}

namespace engine::vault::find::random_unique {

inline constexpr std::size_t kMaxUniqueSuffix = 1000;

// One 64-bit xorshift step (13, 7, 17).
std::uint64_t xorshift(std::uint64_t x);
// The seed of a pick: nanoseconds since 1970, 1 when that is 0 or unknown.
std::uint64_t clock_seed();

// Indexed notes under `folder` (trimmed; empty or absent means the whole
// vault), picked by one xorshift step of `seed`.
std::expected<std::string, error::Error> random_note(const session::Session& s,
                                                     std::optional<std::string_view> folder, std::uint64_t seed);
std::expected<std::string, error::Error> random_note(const session::Session& s,
                                                     std::optional<std::string_view> folder);

// Twelve digits YYYYMMDDHHmm.
std::string stamp(const templates::date::DateTime& local);

// Creates the empty note of the given local time.
std::expected<std::string, error::Error> unique_note_at(session::Session& s, const templates::date::DateTime& local);
// The same at the current local time (the process's learnt UTC offset).
std::expected<std::string, error::Error> unique_note(session::Session& s);

std::expected<json::Value, error::CommandError> command_random(session::Session& s, const json::Value& params);
std::expected<json::Value, error::CommandError> command_unique(session::Session& s, const json::Value& params);

// `note.random`, `note.unique`.
std::vector<spec::CommandSpec<session::Session>> specs();

}  // namespace engine::vault::find::random_unique
