/*
 * Switches on the kind to choose the prefix; a value outside the enumerators falls through to the
 * bare message.
 */
#include "pdf/error.hpp"

namespace pdf::error {

std::string Error::display() const {
  switch (kind) {
    case Kind::TooLarge: return "pdf: too large: " + message;
    case Kind::InvalidOptions: return "pdf: invalid options: " + message;
    case Kind::Font: return "pdf: font: " + message;
    case Kind::Asset: return "pdf: asset: " + message;
  }
  return message;
}

}  // namespace pdf::error
