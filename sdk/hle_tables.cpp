// The rows of the SDK emulation's hook tables whose host functions exist.
// The installer skips a name the game's executable does not carry.
#include "sdk/hle_tables.h"

#include <iterator>

#include "machine/cpu/machine.h"

void hle_noop(Machine*) {}
void hle_zero_answer(Machine* m) { m->cpu.gpr[3] = 0; }
void hle_aram_base(Machine* m) { m->cpu.gpr[3] = 0x4000; }
void hle_aram_size(Machine* m) { m->cpu.gpr[3] = 0x1000000; }

namespace {

constexpr HleEntry table_a_rows[] = {
    {"ARInit", hle_aram_base},    {"ARGetBaseAddress", hle_aram_base},
    {"ARGetSize", hle_aram_size}, {"ARGetDMAStatus", hle_zero_answer},
    {"CARDInit", hle_noop},       {"CARDGetFastMode", hle_zero_answer},
};

constexpr HleEntry table_b_rows[] = {
    {"__OSInitAudioSystem", hle_noop},
    {"__OSStopAudioSystem", hle_noop},
    {"__AI_SRC_INIT", hle_noop},
    {"DSPCheckMailToDSP", hle_zero_answer},
    {"DCInvalidateRange", hle_noop},
    {"DCFlushRange", hle_noop},
    {"DCStoreRange", hle_noop},
    {"DCFlushRangeNoSync", hle_noop},
    {"DCStoreRangeNoSync", hle_noop},
    {"ICInvalidateRange", hle_noop},
    {"DVDInit", hle_noop},
    {"DVDGetDriveStatus", hle_zero_answer},
    {"DVDCancelAll", hle_zero_answer},
    {"DVDReset", hle_noop},
    {"LCQueueWait", hle_noop},
};

}  // namespace

const HleTable hle_table_a = {table_a_rows, std::size(table_a_rows)};
const HleTable hle_table_b = {table_b_rows, std::size(table_b_rows)};
const HleTable hle_notify_table = {nullptr, 0};
