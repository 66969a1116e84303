// Failures of reading a whiteboard scene. Each kind's message is what the
// user sees.
#pragma once

#include <cstdint>
#include <string>

namespace whiteboard::error {

inline constexpr std::uint64_t kMaxDocumentBytes = 33554432;  // 32 MiB
inline constexpr std::uint64_t kMaxElements = 100000;

enum class Kind { InvalidJson, DocumentTooLarge, TooManyElements, UnsupportedValue, NotAnObject };

struct Error {
  Kind kind;
  // InvalidJson: the JSON reader's description; UnsupportedValue: the member
  // name as spelled in the scene; otherwise empty.
  std::string detail;

  static Error invalid_json(std::string description) { return {Kind::InvalidJson, std::move(description)}; }
  static Error document_too_large() { return {Kind::DocumentTooLarge, {}}; }
  static Error too_many_elements() { return {Kind::TooManyElements, {}}; }
  static Error unsupported(std::string member) { return {Kind::UnsupportedValue, std::move(member)}; }
  static Error not_an_object() { return {Kind::NotAnObject, {}}; }

  std::string message() const;
};

}  // namespace whiteboard::error
