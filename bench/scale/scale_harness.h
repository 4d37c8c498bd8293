// Runs a translated scale program in call mode: loads its DOL into the
// guest machine, marks every code word an entry and calls guest functions
// until they return. Used by the reduced-scale test and the full-scale run.
#pragma once

#include <cstdint>
#include <string>

#include "machine/boot/dol.h"

// Loads the DOL into g_machine and sets the CPU up for the program (direct
// memory paths on, floating point and paired singles enabled). Fills header.
bool scale_prepare(const char* dol_path, DolHeader* header, std::string& error);

// Calls the guest function at address; false when it stopped without
// returning. The function's r3 goes to result.
bool scale_call(uint32_t address, uint32_t* result);

// The first address past the DOL's last text section.
uint32_t scale_text_end(const DolHeader& header);

// Releases what scale_prepare set up.
void scale_release();
