// The 55 sound library functions, in the order the counter's report lists
// them, their call counter with the API log (KV_AUDIO_LOG) and the report at
// exit. The models' shutdown and their quick-state block live with the
// register model in audio.cpp.
#include "sdk/audio/sound_counters.h"

#include <cstdio>

#include "machine/cpu/machine.h"
#include "machine/hle/hooks.h"
#include "platform/log_line.h"
#include "sdk/audio/audio_state.h"

// Counts guest calls to the sound functions and logs a sample of them. hle_sound_call_counter
// matches the guest PC against this table's addresses and bumps the row it finds; audio_api_report
// later reads the same rows to print totals. The audio_log switch gates the printing but not the
// counting. Addresses start at 0, so a row counts nothing until its address is filled in. Keep the
// number of rows equal to SOUND_API_COUNT: an extra row does not compile, and a missing one leaves
// a zeroed row whose null name would reach the report's %s.
SoundApiCounter sound_api_counters[SOUND_API_COUNT] = {
    {0, "sndInit", 0},
    {0, "sndQuit", 0},
    {0, "sndIsInstalled", 0},
    {0, "sndSetHooks", 0},
    {0, "sndFXStartParaInfo", 0},
    {0, "sndFXKeyOff", 0},
    {0, "sndFXCheck", 0},
    {0, "sndFXCtrl", 0},
    {0, "sndFXCtrl14", 0},
    {0, "sndFXAssignVolGroup2FXId", 0},
    {0, "sndVolume", 0},
    {0, "sndSilence", 0},
    {0, "sndOutputMode", 0},
    {0, "sndSetAuxProcessingCallbacks", 0},
    {0, "sndStreamActivate", 0},
    {0, "sndStreamDeactivate", 0},
    {0, "sndStreamAllocEx", 0},
    {0, "sndStreamFree", 0},
    {0, "sndStreamMixParameterEx", 0},
    {0, "sndStreamARAMUpdate", 0},
    {0, "sndStreamLPFParameter", 0},
    {0, "sndStreamADPCMParameter", 0},
    {0, "sndStreamFrq", 0},
    {0, "sndPushGroup", 0},
    {0, "sndPopGroup", 0},
    {0, "sndSeqPlayEx", 0},
    {0, "sndStackSetCurrent", 0},
    {0, "sndStackGetSize", 0},
    {0, "sndStackAdd", 0},
    {0, "sndStackGetARAMAddressRange", 0},
    {0, "sndStackGetAvailableSampleMemory", 0},
    {0, "sndSetSampleDataUploadCallback", 0},
    {0, "sndAddEmitter2StudioPara", 0},
    {0, "sndUpdateEmitter", 0},
    {0, "sndRemoveEmitter", 0},
    {0, "sndCheckEmitter", 0},
    {0, "sndEmitterVoiceID", 0},
    {0, "sndAddListenerEx", 0},
    {0, "sndUpdateListener", 0},
    {0, "sndRemoveListener", 0},
    {0, "sndPitchUpOne", 0},
    {0, "sndGetPitch", 0},
    {0, "sndSin", 0},
    {0, "sndAuxCallbackPrepareReverbSTD", 0},
    {0, "sndAuxCallbackUpdateSettingsReverbSTD", 0},
    {0, "sndAuxCallbackShutdownReverbSTD", 0},
    {0, "sndAuxCallbackPrepareReverbHI", 0},
    {0, "sndAuxCallbackUpdateSettingsReverbHI", 0},
    {0, "sndAuxCallbackShutdownReverbHI", 0},
    {0, "sndAuxCallbackPrepareDelay", 0},
    {0, "sndAuxCallbackUpdateSettingsDelay", 0},
    {0, "sndAuxCallbackShutdownDelay", 0},
    {0, "sndAuxCallbackPrepareChorus", 0},
    {0, "sndAuxCallbackUpdateSettingsChorus", 0},
    {0, "sndAuxCallbackShutdownChorus", 0},
};

// Searches linearly and stops at the first match, so if two rows held the same address only the
// earlier one would count. Guest registers are only read.
void hle_sound_call_counter(Machine* m) {
  const CpuState& cpu = m->cpu;
  for (SoundApiCounter& row : sound_api_counters) {
    // Unresolved rows hold 0, so without the first test a PC of 0 would be counted against the
    // first of them.
    if (row.address != 0 && row.address == cpu.pc) {
      ++row.calls;
      // The first calls, then one in 64: enough to see the library's rhythm
      // without a line per voice update.
      if (hle_switches.audio_log && (row.calls <= 8 || row.calls % 64 == 0)) {
        log_topic("audio", "API %s #%llu r3=0x%08X r4=0x%08X r5=0x%08X", row.name,
                  static_cast<unsigned long long>(row.calls), cpu.gpr[3], cpu.gpr[4], cpu.gpr[5]);
      }
      return;
    }
  }
  // Reached only when no row holds this PC: the call is logged by address every time, without the
  // one-in-64 thinning, and is counted nowhere.
  if (hle_switches.audio_log) {
    log_topic("audio", "API 0x%08X r3=0x%08X r4=0x%08X r5=0x%08X", cpu.pc, cpu.gpr[3], cpu.gpr[4],
              cpu.gpr[5]);
  }
}

void audio_api_report() {
  if (!hle_switches.audio_log) return;
  unsigned fired = 0;
  unsigned long long total = 0;
  for (const SoundApiCounter& row : sound_api_counters) {
    if (row.calls != 0) ++fired;
    total += row.calls;
  }
  log_topic("audio", "API report: entries=%zu fired=%u total_calls=%llu",
            static_cast<size_t>(SOUND_API_COUNT), fired, total);
  for (const SoundApiCounter& row : sound_api_counters) {
    if (row.calls != 0)
      log_topic("audio", "  %-40s %llu", row.name, static_cast<unsigned long long>(row.calls));
  }
  for (const SoundApiCounter& row : sound_api_counters) {
    // Rows whose address was never resolved also land here, since their count cannot leave 0.
    if (row.calls == 0) log_topic("audio", "  %-40s 0 (demanded, never called)", row.name);
  }
}
