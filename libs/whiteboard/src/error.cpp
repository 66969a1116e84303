/*
 * Builds the readable text for an error: json and field failures insert `detail`, while the two
 * limit errors print the limit constant and ignore `detail`.
 */
#include "whiteboard/error.hpp"

#include <fmt/format.h>

namespace whiteboard::error {

std::string Error::message() const {
  switch (kind) {
    case Kind::InvalidJson: return fmt::format("invalid json: {}", detail);
    case Kind::DocumentTooLarge: return fmt::format("document larger than {} bytes", kMaxDocumentBytes);
    case Kind::TooManyElements: return fmt::format("more than {} elements", kMaxElements);
    case Kind::UnsupportedValue: return fmt::format("field `{}` has an unsupported value", detail);
    case Kind::NotAnObject: return "expected a json object";
  }
  return {};
}

}  // namespace whiteboard::error
