// The learning steps over a note already scanned, so one scan serves both.
#pragma once

#include <string>
#include <vector>

#include "lint/scan.hpp"
#include "lint/style.hpp"

namespace lint::scanned {

style::NoteStyle profile(const scan::Doc& doc);
std::vector<std::string> vocabulary(const scan::Doc& doc);

}  // namespace lint::scanned
