// Engine errors from the errors of the components below the engine. Each
// conversion consumes its input and cannot fail.
#pragma once

#include "engine/error.hpp"
#include "index/error.hpp"
#include "templates/error.hpp"
#include "vault/error.hpp"

namespace engine::error {

// Outside -> InvalidPath, Reserved -> Reserved, ReadOnly -> ReadOnly,
// Exists -> Exists, every
// other kind -> Vault with the vault's message.
Error from_vault(::vault::Error e);
// InvalidPath -> InvalidPath; InvalidDate, InvalidUtcOffset -> Config.
Error from_templates(templates::error::Error e);
// NotIndexed -> NotFound with the bare path; every other kind -> Index with
// the index error's message.
Error from_index(vt::index::error::Error e);

}  // namespace engine::error
