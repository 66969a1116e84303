/*
 * Translates errors of the vault, template and index libraries into engine errors, keeping the
 * path or text for the kinds that have a counterpart.
 */
#include "convert.hpp"

namespace engine::error {

Error from_vault(::vault::Error e) {
  switch (e.kind) {
    case ::vault::ErrorKind::Outside: return Error::invalid_path(e.path);
    case ::vault::ErrorKind::Reserved: return Error::reserved(e.path);
    case ::vault::ErrorKind::ReadOnly: return Error::read_only();
    // A rename destination that is already there.
    case ::vault::ErrorKind::Exists: return Error::exists(e.path);
    // The other kinds keep only their message, so the missing flag is carried over separately;
    // callers could not otherwise recognise an absent file without reading the text.
    default: {
      Error out = Error::vault(e.message());
      out.missing = e.is_missing();
      return out;
    }
  }
}

Error from_templates(templates::error::Error e) {
  if (e.kind() == templates::error::Kind::InvalidPath) return Error::invalid_path(e.text());
  return Error::config(e.message());
}

Error from_index(vt::index::error::Error e) {
  if (e.kind == vt::index::error::Kind::NotIndexed) return Error::not_found(e.text);
  return Error::index(e.message());
}

}  // namespace engine::error
