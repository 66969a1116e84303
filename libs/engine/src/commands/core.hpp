// The core command area: notes, links, tags, vault information and edit
// buffers.
#pragma once

#include <vector>

#include "commands/toolkit.hpp"

namespace engine::commands::core {

// The declarations of the area, in registration order.
std::vector<Spec> specs();

}  // namespace engine::commands::core
