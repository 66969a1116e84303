// Whether a value can be written as JSON, found without writing it: the
// same walk and the same first error as `write_compact`, and no text built.
// Never throws; does not recurse.
#pragma once

#include <expected>

#include "json/json.hpp"

namespace json {

std::expected<void, WriteError> check_writable(const Value& value);

}  // namespace json
