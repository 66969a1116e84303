// Checks of the texts handed to git: the reserved folders, what the status
// never shows, and the revision forms we pass on. Pure.
#pragma once

#include <expected>
#include <string_view>

#include "git/error.hpp"

namespace git::guard {

// `.obsidian` or `.vellumtide`, ASCII case ignored.
bool reserved(std::string_view component);
// Some component is `.vellumtide` (ASCII case ignored).
bool hidden(std::string_view path);
// "HEAD", "HEAD~N" (N fits 32 bits) or 4..64 hexadecimal digits, at most
// 64 bytes; else `InvalidRevision`.
std::expected<void, Error> revision(std::string_view rev);

}  // namespace git::guard
