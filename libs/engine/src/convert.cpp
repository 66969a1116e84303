#include "engine/convert.hpp"

namespace engine::error {

Error from_vault(vault::Error e) {
  switch (e.kind) {
    case vault::ErrorKind::Outside: return Error::invalid_path(e.path);
    case vault::ErrorKind::Reserved: return Error::reserved(e.path);
    case vault::ErrorKind::ReadOnly: return Error::read_only();
    default: return Error::vault(e.message());
  }
}

Error from_templates(templates::error::Error e) {
  if (e.kind() == templates::error::Kind::InvalidPath) return Error::invalid_path(e.text());
  return Error::config(e.message());
}

}  // namespace engine::error
