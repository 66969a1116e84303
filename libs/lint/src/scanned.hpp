// The learning steps over a note already scanned, so one scan serves both.
#pragma once

#include <string>
#include <vector>

#include "lint/scan.hpp"
#include "lint/style.hpp"
#include "lint/words.hpp"

namespace lint::scanned {

style::NoteStyle profile(const scan::Doc& doc);
words::WordTable vocabulary(const scan::Doc& doc);

}  // namespace lint::scanned
