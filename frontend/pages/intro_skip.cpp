// The skip's words live with the disc and the hook layer's switches.
#include "frontend/pages/intro_skip.h"

#include "machine/hle/hooks.h"
#include "platform/env.h"
#include "sdk/dvd/dvd.h"
#include "sdk/pad/read/pad_auto_input.h"

void arm_intro_skip(bool on) {
  hle_switches.skip_intro = on;
  skip_intro_state = SkipIntroState{};
  pad_skip_intro_restart();
}

bool title_state_pending() {
  return env_get("KV_TITLE_STATE") != nullptr && (pad_skip_intro_running() || dvd_title_state_frame != 0);
}
