// The two rules that judge a note against the rest of the vault; steps of
// `lint::rules::run`.
#pragma once

#include "lint/rules.hpp"

namespace lint::rules::steps {

void unresolved_links(Sink& sink);
void spelling(Sink& sink);

}  // namespace lint::rules::steps
