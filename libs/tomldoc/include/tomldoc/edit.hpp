// Structural edits that keep a document's decoration.
#pragma once

#include "tomldoc/item.hpp"

namespace tomldoc {

// Merges `fresh` into `existing` key by key, in `fresh`'s order: a missing
// key is appended as a copy; two table-like items merge recursively (the
// existing one keeps its form, place and decoration); anything else is
// replaced by a copy of the fresh item, and when both are plain values the
// new value takes over the old one's decoration. Never removes a key.
// Both arguments must be tables.
void merge_tables(Item& existing, const Item& fresh);

// Turns every inline table reachable through tables (not through arrays)
// into a standard table, keeping its entries and their decoration, and
// recurses into it.
void expand_inline_tables(Item& table);

}  // namespace tomldoc
