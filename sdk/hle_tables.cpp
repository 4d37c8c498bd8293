// The rows of the SDK emulation's hook tables whose host functions exist, in
// the tables' fixed order. The installer skips a name the game's executable
// does not carry.
#include "sdk/hle_tables.h"

#include <iterator>

#include "machine/cpu/machine.h"
#include "sdk/audio/ax.h"
#include "sdk/audio/sound_counters.h"
#include "sdk/card/card_sdk.h"
#include "sdk/dvd/dvd.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/gx/gx_notify.h"
#include "sdk/os/os.h"
#include "sdk/pad/pad_hooks.h"
#include "sdk/pad/read/pad_read_hook.h"

// Binds SDK function names to the host functions that answer them. Each row pairs a name with a
// function taking only the Machine, so arguments and results travel in the guest's registers, with
// r3 as first argument and return value. The small stubs come first because rows in the first two
// tables point to them. Those two tables replace the guest function, while the third only runs a
// hook ahead of it. The row arrays are private to this file; the three HleTable objects at the end
// are what other code sees.
void hle_noop(Machine*) {}
// Zero is the finished answer for functions that callers poll: a loop that waits on ARGetDMAStatus
// or DSPCheckMailToDSP until it reads 0 ends at its first test. Use it only where 0 has a suitable
// meaning for the caller, since it overwrites whatever r3 held.
void hle_zero_answer(Machine* m) { m->cpu.gpr[3] = 0; }
// ARInit and ARGetBaseAddress must agree on where the game's own audio memory begins, so one stub
// answers both. ARInit's arguments are ignored: the stack table the game passes in is neither read
// nor written.
void hle_aram_base(Machine* m) { m->cpu.gpr[3] = 0x4000; }
// The size counts from address 0, not from the base: 0x1000000 less the 0x4000 below the base
// leaves 0xFFC000 bytes, or 16,760,832, for the game.
void hle_aram_size(Machine* m) { m->cpu.gpr[3] = 0x1000000; }

namespace {

// Mostly the asynchronous card functions are listed. The SDK builds blocking calls such as
// CARDMount and CARDRead on top of the asynchronous ones, so they reach the host without rows of
// their own. hle_noop suits CARDInit because that function returns nothing; in a row for a
// function with a result, the caller would read back its own first argument from r3. One card
// function, CARDFormatAsync, sits in table B instead, so look in both tables when changing the
// card interface.
constexpr HleEntry table_a_rows[] = {
    {"OSReport", hle_os_report},
    {"ARInit", hle_aram_base},
    {"ARGetBaseAddress", hle_aram_base},
    {"ARGetSize", hle_aram_size},
    {"ARGetDMAStatus", hle_zero_answer},
    {"ARStartDMA", hle_ar_start_dma},
    {"CARDInit", hle_noop},
    {"CARDProbe", hle_card_probe},
    {"CARDProbeEx", hle_card_probe_ex},
    {"CARDGetResultCode", hle_card_get_result_code},
    {"CARDGetFastMode", hle_zero_answer},
    {"CARDGetXferredBytes", hle_card_get_xferred_bytes},
    {"CARDMountAsync", hle_card_mount_async},
    {"CARDCheckExAsync", hle_card_check_ex_async},
    {"CARDCheckAsync", hle_card_check_async},
    {"CARDFreeBlocks", hle_card_free_blocks},
    {"CARDOpen", hle_card_open},
    {"CARDCreateAsync", hle_card_create_async},
    {"CARDDeleteAsync", hle_card_delete_async},
    {"CARDGetStatus", hle_card_get_status},
    {"CARDSetStatusAsync", hle_card_set_status_async},
    {"CARDGetSerialNo", hle_card_get_serial_no},
    {"CARDUnmount", hle_card_unmount},
    {"CARDClose", hle_card_close},
    {"CARDReadAsync", hle_card_read_async},
    {"CARDWriteAsync", hle_card_write_async},
};

// The cache rows (DCFlushRange, DCStoreRange, ICInvalidateRange and their kin) do nothing, so host
// code that reads or writes guest memory cannot wait for a flush or an invalidate to tell it about
// a change. LCQueueWait is also empty, which means a locked-cache transfer has to be complete when
// LCStoreData, LCStoreBlocks or LCLoadBlocks returns. The two block functions share hle_lc_blocks.
// GXBegin and GXCallDisplayList may finish later through sdk_gx_continuation, so their rows depend
// on that resume path as well.
constexpr HleEntry table_b_rows[] = {
    {"__OSInitAudioSystem", hle_noop},
    {"__OSStopAudioSystem", hle_noop},
    {"__AI_SRC_INIT", hle_noop},
    {"salInitDsp", hle_sal_init_dsp},
    {"ARQPostRequest", hle_arq_post_request},
    {"DSPCheckMailToDSP", hle_zero_answer},
    {"DCInvalidateRange", hle_noop},
    {"DCFlushRange", hle_noop},
    {"DCStoreRange", hle_noop},
    {"DCFlushRangeNoSync", hle_noop},
    {"DCStoreRangeNoSync", hle_noop},
    {"ICInvalidateRange", hle_noop},
    {"DVDInit", hle_noop},
    {"DVDConvertPathToEntrynum", hle_dvd_convert_path_to_entrynum},
    {"DVDFastOpen", hle_dvd_fast_open},
    {"DVDOpen", hle_dvd_open},
    {"DVDChangeDir", hle_dvd_change_dir},
    {"DVDGetCurrentDir", hle_dvd_get_current_dir},
    {"DVDClose", hle_dvd_close},
    {"DVDReadAsyncPrio", hle_dvd_read_async_prio},
    {"DVDGetCommandBlockStatus", hle_dvd_get_command_block_status},
    {"DVDGetDriveStatus", hle_zero_answer},
    {"DVDReadPrio", hle_dvd_read_prio},
    {"DVDReadAbsAsyncPrio", hle_dvd_read_abs_async_prio},
    {"DVDReadDiskID", hle_dvd_read_disk_id},
    {"DVDInquiryAsync", hle_dvd_inquiry_async},
    {"DVDCancelAsync", hle_dvd_cancel_async},
    {"DVDCancel", hle_dvd_cancel},
    {"DVDCancelAll", hle_zero_answer},
    {"DVDCheckDisk", hle_dvd_check_disk},
    {"DVDGetCurrentDiskID", hle_dvd_get_current_disk_id},
    {"DVDReset", hle_noop},
    {"DVDPrepareStreamAsync", hle_dvd_prepare_stream_async},
    {"DVDPrepareStreamAbsAsync", hle_dvd_prepare_stream_abs_async},
    {"DVDCancelStreamAsync", hle_dvd_cancel_stream_async},
    {"DVDStopStreamAtEndAsync", hle_dvd_stop_stream_at_end_async},
    {"DVDGetStreamErrorStatusAsync", hle_dvd_get_stream_error_status_async},
    {"DVDGetStreamPlayAddrAsync", hle_dvd_get_stream_play_addr_async},
    {"CARDFormatAsync", hle_card_format_async},
    {"OSGetResetButtonState", hle_os_reset_button},
    {"__OSReboot", hle_os_reboot},
    {"Reset", hle_os_hot_reset},
    {"LCStoreBlocks", hle_lc_blocks},
    {"LCLoadBlocks", hle_lc_blocks},
    {"LCStoreData", hle_lc_store_data},
    {"LCQueueWait", hle_noop},
    {"PSMTXConcat", hle_ps_mtx_concat},
    {"GXSetArray", hle_gx_set_array},
    {"GXBegin", hle_gx_begin},
    {"GXCallDisplayList", hle_gx_call_display_list},
    {"PADReset", hle_pad_reset},
    {"PADRecalibrate", hle_pad_recalibrate},
    {"PADInit", hle_pad_init},
    {"PADControlMotor", hle_pad_control_motor},
    {"PADSetSpec", hle_pad_set_spec},
    {"PADRead", hle_pad_read},
};

// The guest function still runs after these hooks and reads its arguments from the same registers,
// so a hook here has to leave them intact; hle_zero_answer, for one, would destroy the first
// argument in r3. The snd rows share one counter function, and the row itself does not tell it
// which name was called. The names in sound_api_counters are a separate list, resolved by
// sdk_hle_resolve_names. OSLoadContext has a row here and is also the last stage of a callback
// injection.
constexpr HleEntry notify_rows[] = {
    {"OSSleepThread", hle_os_sleep_thread},
    {"OSLoadContext", hle_os_load_context},
    {"GXSetDrawSync", hle_gx_set_draw_sync},
    {"GXSetDrawDone", hle_gx_set_draw_done},
    {"GXEnableBreakPt", hle_gx_enable_break_pt},
    {"PPCMtwpar", hle_ppc_mtwpar},
    {"DSPSendMailToDSP", hle_dsp_send_mail},
    {"sndInit", hle_sound_call_counter},
    {"sndQuit", hle_sound_call_counter},
    {"sndIsInstalled", hle_sound_call_counter},
    {"sndSetHooks", hle_sound_call_counter},
    {"sndFXStartParaInfo", hle_sound_call_counter},
    {"sndFXKeyOff", hle_sound_call_counter},
    {"sndFXCheck", hle_sound_call_counter},
    {"sndFXCtrl", hle_sound_call_counter},
    {"sndFXCtrl14", hle_sound_call_counter},
    {"sndFXAssignVolGroup2FXId", hle_sound_call_counter},
    {"sndVolume", hle_sound_call_counter},
    {"sndSilence", hle_sound_call_counter},
    {"sndOutputMode", hle_sound_call_counter},
    {"sndSetAuxProcessingCallbacks", hle_sound_call_counter},
    {"sndStreamActivate", hle_sound_call_counter},
    {"sndStreamDeactivate", hle_sound_call_counter},
    {"sndStreamAllocEx", hle_sound_call_counter},
    {"sndStreamFree", hle_sound_call_counter},
    {"sndStreamMixParameterEx", hle_sound_call_counter},
    {"sndStreamARAMUpdate", hle_sound_call_counter},
    {"sndStreamLPFParameter", hle_sound_call_counter},
    {"sndStreamADPCMParameter", hle_sound_call_counter},
    {"sndStreamFrq", hle_sound_call_counter},
    {"sndPushGroup", hle_sound_call_counter},
    {"sndPopGroup", hle_sound_call_counter},
    {"sndSeqPlayEx", hle_sound_call_counter},
    {"sndStackSetCurrent", hle_sound_call_counter},
    {"sndStackGetSize", hle_sound_call_counter},
    {"sndStackAdd", hle_sound_call_counter},
    {"sndStackGetARAMAddressRange", hle_sound_call_counter},
    {"sndStackGetAvailableSampleMemory", hle_sound_call_counter},
    {"sndSetSampleDataUploadCallback", hle_sound_call_counter},
    {"sndAddEmitter2StudioPara", hle_sound_call_counter},
    {"sndUpdateEmitter", hle_sound_call_counter},
    {"sndRemoveEmitter", hle_sound_call_counter},
    {"sndCheckEmitter", hle_sound_call_counter},
    {"sndEmitterVoiceID", hle_sound_call_counter},
    {"sndAddListenerEx", hle_sound_call_counter},
    {"sndUpdateListener", hle_sound_call_counter},
    {"sndRemoveListener", hle_sound_call_counter},
    {"sndPitchUpOne", hle_sound_call_counter},
    {"sndGetPitch", hle_sound_call_counter},
    {"sndSin", hle_sound_call_counter},
    {"sndAuxCallbackPrepareReverbSTD", hle_sound_call_counter},
    {"sndAuxCallbackUpdateSettingsReverbSTD", hle_sound_call_counter},
    {"sndAuxCallbackShutdownReverbSTD", hle_sound_call_counter},
    {"sndAuxCallbackPrepareReverbHI", hle_sound_call_counter},
    {"sndAuxCallbackUpdateSettingsReverbHI", hle_sound_call_counter},
    {"sndAuxCallbackShutdownReverbHI", hle_sound_call_counter},
    {"sndAuxCallbackPrepareDelay", hle_sound_call_counter},
    {"sndAuxCallbackUpdateSettingsDelay", hle_sound_call_counter},
    {"sndAuxCallbackShutdownDelay", hle_sound_call_counter},
    {"sndAuxCallbackPrepareChorus", hle_sound_call_counter},
    {"sndAuxCallbackUpdateSettingsChorus", hle_sound_call_counter},
    {"sndAuxCallbackShutdownChorus", hle_sound_call_counter},
    {"OSResetSystem", hle_os_reset_system},
    {"LCEnable", hle_lc_enable},
    {"LCDisable", hle_lc_disable},
    {"GXCopyDisp", hle_gx_copy_disp},
    {"GXCopyTex", hle_gx_copy_tex},
    {"GXLoadTexObj", hle_gx_load_tex_obj},
    {"GXLoadTlut", hle_gx_load_tlut},
    {"GXLoadPosMtxImm", hle_gx_load_pos_mtx_imm},
    {"VIWaitForRetrace", hle_vi_wait_for_retrace},
    {"VIConfigure", hle_vi_configure},
    {"VIFlush", hle_vi_flush},
    {"VISetNextFrameBuffer", hle_vi_set_next_frame_buffer},
    {"VISetBlack", hle_vi_set_black},
};

}  // namespace

// The count comes from the array itself, so adding a row needs no second edit. The rows have
// static storage, which keeps the pointer valid for the whole run. A const object at namespace
// scope would be private to this file; the extern declarations in the header are what make these
// three visible elsewhere.
const HleTable hle_table_a = {table_a_rows, std::size(table_a_rows)};
const HleTable hle_table_b = {table_b_rows, std::size(table_b_rows)};
// Has the same shape as the other two, rows and a count, so nothing in a row marks it as a notify
// hook. Moving a row between tables changes whether the guest function still runs.
const HleTable hle_notify_table = {notify_rows, std::size(notify_rows)};
