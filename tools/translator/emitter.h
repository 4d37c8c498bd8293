// Writes the C++ of a translated program: one region function per span, cut
// into a fixed number of units that build in parallel, plus the table unit
// with the region table.
#pragma once

#include <string>
#include <vector>

#include "tools/translator/program.h"

namespace translator {

struct GeneratedFile {
  std::string name;  // file name inside the output folder
  std::string content;
};

// The same program and unit count always give the same files, byte for byte.
// Files: "unit_00.cpp" ... with the region functions, "entry_00.cpp" ... with
// their entry copies (the code for entries between block starts, in the same
// unit numbers), and "region_table.cpp". The regions are written on up to
// `jobs` threads; the files do not depend on how many. With `forms`, also
// what the check of the code forms against each other runs
// (translated/forms.h): the entry copies hold every word, block starts
// included, and the tables of the entry copies' parts and of the leaf
// functions are written.
std::vector<GeneratedFile> emit_program(const Program& program, int units, int jobs = 1, bool forms = false);

// The C++ statements of one instruction as region code emits it (for tests).
std::string emit_instruction_text(const Program& program, uint32_t address);
// The whole leaf function at `entry`, empty when it is none (for tests).
std::string emit_leaf_text(const Program& program, uint32_t entry);

}  // namespace translator
