// The learning steps over a note already scanned, so one scan serves both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lint/scan.hpp"
#include "lint/style.hpp"
#include "lint/words.hpp"

namespace lint::scanned {

style::NoteStyle profile(const scan::Doc& doc);
words::WordTable vocabulary(const scan::Doc& doc);
// The same into `set`, which is cleared first (its room is kept).
void vocabulary(const scan::Doc& doc, words::WordTable& set);

}  // namespace lint::scanned
