// Engine errors from the errors of the components below the engine. Each
// conversion consumes its input and cannot fail.
#pragma once

#include "engine/error.hpp"
#include "templates/error.hpp"
#include "vault/error.hpp"

namespace engine::error {

// Outside -> InvalidPath, Reserved -> Reserved, ReadOnly -> ReadOnly, every
// other kind -> Vault with the vault's message.
Error from_vault(vault::Error e);
// InvalidPath -> InvalidPath; InvalidDate, InvalidUtcOffset -> Config.
Error from_templates(templates::error::Error e);

}  // namespace engine::error
