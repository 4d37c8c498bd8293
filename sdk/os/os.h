// Host versions of the SDK's small OS, auxiliary-RAM, locked-cache and
// matrix functions, as rows of the SDK hook tables: the debug print, the ARAM
// DMA calls, the reset button, the two reboot paths (a restart from the boot
// quick state), the locked-cache copies, one matrix product, and the notify
// hooks on OS functions. Game thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Machine;

// Replace rows.
void hle_os_report(Machine* m);         // OSReport
void hle_ar_start_dma(Machine* m);      // ARStartDMA
void hle_arq_post_request(Machine* m);  // ARQPostRequest
void hle_sal_init_dsp(Machine* m);      // salInitDsp
void hle_os_reset_button(Machine* m);   // OSGetResetButtonState
void hle_os_reboot(Machine* m);         // __OSReboot
void hle_os_hot_reset(Machine* m);      // Reset
void hle_lc_blocks(Machine* m);         // LCStoreBlocks, LCLoadBlocks
void hle_lc_store_data(Machine* m);     // LCStoreData
void hle_ps_mtx_concat(Machine* m);     // PSMTXConcat

// Notify rows.
void hle_os_sleep_thread(Machine* m);  // OSSleepThread
void hle_os_load_context(Machine* m);  // OSLoadContext
void hle_os_reset_system(Machine* m);  // OSResetSystem
void hle_lc_enable(Machine* m);        // LCEnable
void hle_lc_disable(Machine* m);       // LCDisable

// Set by a reboot path once it has queued the restart, so that a second
// reboot call before the boot state is loaded queues nothing; program entry
// clears it after every quick-state load.
extern uint8_t os_restarting;

// The switches read at first use (KV_RESET_BUTTON, KV_ARAM_LOG,
// KV_TOME11_LOG) are kept for the run; this forgets them. For tests.
void os_switches_reset();

// The arguments of one OSReport call as the guest passed them.
struct OsReportArguments {
  uint32_t integers[7];  // r4..r10
  double floats[12];     // f1..f12
};

// Reads the NUL-terminated guest string at `address`, at most `limit` bytes.
using GuestStringReader = std::string (*)(void* context, uint32_t address, size_t limit);

inline constexpr size_t OS_REPORT_FORMAT_MAX = 1023;
inline constexpr size_t OS_REPORT_OUTPUT_MAX = 2047;

// The text OSReport prints for `format` (at most OS_REPORT_FORMAT_MAX bytes
// are read): printf's rules on 32-bit integer and double arguments, guest
// strings for %s, length modifiers dropped, unknown conversions printed as
// they stand. Widths and precisions are capped; at most
// OS_REPORT_OUTPUT_MAX characters.
std::string os_report_format(std::string_view format, const OsReportArguments& arguments,
                             GuestStringReader read_string, void* context);

// The fuzzing entry of the formatter: the first bytes are argument words
// (seven integers, twelve doubles, little-endian, missing ones 0), the rest is
// the format; %s strings are read from the input itself. Returns 0.
int os_report_fuzz_one(const uint8_t* data, size_t size);
