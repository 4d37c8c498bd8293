// The sound library's call report. The models' shutdown and their quick-state
// block live with the register model in audio.cpp.
#include "sdk/audio/audio_state.h"

void audio_api_report() {}
