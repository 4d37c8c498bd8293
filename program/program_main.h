// The program's entry: parses the command line, reads the settings, starts
// the renderer and the front end, lets the user choose a disc, builds the
// guest machine, runs it, writes the exit report and shuts everything down in
// a fixed order. Its call mode (--call) runs one guest function on the main
// thread with no window and reports how it ended.
//
// Called by main() with the process's arguments, on the main thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "machine/boot/game_id.h"

inline constexpr uint32_t PROGRAM_ITEMS_MAX = 32;
// The entry the translated code was made for.
inline constexpr uint32_t RECOMPILED_ENTRY = 0x80005308;
inline constexpr const char* DEFAULT_DOL_PATH = "generated/main.dol";
inline constexpr const char* DEFAULT_DISC_PATH = "dump/GKVP01.iso";
inline constexpr const char* DEFAULT_CARD_PATH = "kv-GKVP01-slot-a.dolcard";
inline constexpr uint64_t CALL_MODE_BLOCK_LIMIT = 50'000'000;

// One --set-reg or --set-fpr item; an index above 31 is kept but never applied.
struct RegisterItem {
  uint64_t index;
  uint64_t value;  // a GPR's value, or an FPR's 64-bit pattern
};

// The command line. Unset values are 0 or null.
struct ProgramOptions {
  const char* dol_path;  // the last argument not starting with "-"
  const char* iso;
  const char* card;
  const char* card_b;
  bool help;  // --help or -h: the usage text, and nothing run
  bool no_card;
  bool no_launcher;
  bool mmio_log;
  uint64_t max_blocks;  // 0: absent
  uint64_t trace_every;
  const char* snapshot_out;
  uint64_t snapshot_at_block;
  const char* restore;
  const char* restore_mem;
  const char* dump_mem;
  const char* gap_report;
  uint64_t call_address;  // 0: run mode
  RegisterItem set_reg[PROGRAM_ITEMS_MAX];
  uint32_t set_reg_count;
  RegisterItem set_fpr[PROGRAM_ITEMS_MAX];
  uint32_t set_fpr_count;
};

// Fills `out` (zeroed first). False for a usage error, with `error` (when
// given) naming the option and the value: an unknown option, an option
// without its value, a number that is not one whole, or a 33rd --set-reg or
// --set-fpr. A --help or -h ends the parse with `help` set.
bool parse_program_options(int argc, char** argv, ProgramOptions* out, std::string* error = nullptr);
// The usage text, every option with its meaning, with `program` for the path.
void print_usage(FILE* to, const char* program);

// Fills every table through which the lower layers reach the upper ones (the
// devices', the diagnostics', the hook layer's, quick states' and the
// renderer core's) with the upper layers' bodies. program_main calls it first
// of all; test programs that run the machine with its upper layers call it
// too. Main thread, before any game thread.
void program_install_layer_tables();

// 0 after a normal run or a quit in the launcher; 1 when a start-up step
// fails; 2 for a usage error.
int program_main(int argc, char** argv);
