// The rows of the SDK emulation's hook tables whose host functions exist, in
// the tables' fixed order. The installer skips a name the game's executable
// does not carry.
#include "sdk/hle_tables.h"

#include <iterator>

#include "machine/cpu/machine.h"
#include "sdk/gx/gx_notify.h"
#include "sdk/os/os.h"

void hle_noop(Machine*) {}
void hle_zero_answer(Machine* m) { m->cpu.gpr[3] = 0; }
void hle_aram_base(Machine* m) { m->cpu.gpr[3] = 0x4000; }
void hle_aram_size(Machine* m) { m->cpu.gpr[3] = 0x1000000; }

namespace {

constexpr HleEntry table_a_rows[] = {
    {"OSReport", hle_os_report},
    {"ARInit", hle_aram_base},
    {"ARGetBaseAddress", hle_aram_base},
    {"ARGetSize", hle_aram_size},
    {"ARGetDMAStatus", hle_zero_answer},
    {"ARStartDMA", hle_ar_start_dma},
    {"CARDInit", hle_noop},
    {"CARDGetFastMode", hle_zero_answer},
};

constexpr HleEntry table_b_rows[] = {
    {"__OSInitAudioSystem", hle_noop},
    {"__OSStopAudioSystem", hle_noop},
    {"__AI_SRC_INIT", hle_noop},
    {"ARQPostRequest", hle_arq_post_request},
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
    {"OSGetResetButtonState", hle_os_reset_button},
    {"__OSReboot", hle_os_reboot},
    {"Reset", hle_os_hot_reset},
    {"LCStoreBlocks", hle_lc_blocks},
    {"LCLoadBlocks", hle_lc_blocks},
    {"LCStoreData", hle_lc_store_data},
    {"LCQueueWait", hle_noop},
    {"PSMTXConcat", hle_ps_mtx_concat},
};

constexpr HleEntry notify_rows[] = {
    {"OSSleepThread", hle_os_sleep_thread},
    {"OSLoadContext", hle_os_load_context},
    {"GXSetDrawSync", hle_gx_set_draw_sync},
    {"GXSetDrawDone", hle_gx_set_draw_done},
    {"GXEnableBreakPt", hle_gx_enable_break_pt},
    {"PPCMtwpar", hle_ppc_mtwpar},
    {"OSResetSystem", hle_os_reset_system},
    {"LCEnable", hle_lc_enable},
    {"LCDisable", hle_lc_disable},
    {"GXCopyDisp", hle_gx_copy_disp},
    {"GXCopyTex", hle_gx_copy_tex},
    {"GXLoadPosMtxImm", hle_gx_load_pos_mtx_imm},
    {"VIWaitForRetrace", hle_vi_wait_for_retrace},
    {"VIConfigure", hle_vi_configure},
    {"VIFlush", hle_vi_flush},
    {"VISetNextFrameBuffer", hle_vi_set_next_frame_buffer},
    {"VISetBlack", hle_vi_set_black},
};

}  // namespace

const HleTable hle_table_a = {table_a_rows, std::size(table_a_rows)};
const HleTable hle_table_b = {table_b_rows, std::size(table_b_rows)};
const HleTable hle_notify_table = {notify_rows, std::size(notify_rows)};
