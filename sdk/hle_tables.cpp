// The rows of the SDK emulation's hook tables whose host functions exist, in
// the tables' fixed order. The installer skips a name the game's executable
// does not carry.
#include "sdk/hle_tables.h"

#include <iterator>

#include "machine/cpu/machine.h"
#include "sdk/audio/sound_counters.h"
#include "sdk/gx/gx_hle.h"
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
    {"GXSetArray", hle_gx_set_array},
    {"GXBegin", hle_gx_begin},
    {"GXCallDisplayList", hle_gx_call_display_list},
};

constexpr HleEntry notify_rows[] = {
    {"OSSleepThread", hle_os_sleep_thread},
    {"OSLoadContext", hle_os_load_context},
    {"GXSetDrawSync", hle_gx_set_draw_sync},
    {"GXSetDrawDone", hle_gx_set_draw_done},
    {"GXEnableBreakPt", hle_gx_enable_break_pt},
    {"PPCMtwpar", hle_ppc_mtwpar},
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

const HleTable hle_table_a = {table_a_rows, std::size(table_a_rows)};
const HleTable hle_table_b = {table_b_rows, std::size(table_b_rows)};
const HleTable hle_notify_table = {notify_rows, std::size(notify_rows)};
