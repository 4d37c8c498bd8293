// Shared set-up for the hook layer's tests.
#include "tests/support/hle_fixture.h"

#include <cstdlib>
#include <cstring>

#include "machine/hle/hle_scans.h"
#include "machine/hle/hooks.h"
#include "machine/memory/guest_memory.h"
#include "sdk/gx/gx_hle.h"
#include "sdk/os/completion_state.h"
#include "views/widescreen_book.h"

namespace test_support {

// Undoes the changes newest first, so that a name changed twice ends at its first value: going
// from A to B to C saves A, then B, and the undo writes B, then A.
ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->had) {
      setenv(it->name.c_str(), it->value.c_str(), 1);
    } else {
      unsetenv(it->name.c_str());
    }
  }
}

// Keeps whether the variable existed apart from its value, so one that was set but empty comes
// back empty instead of being removed.
void ScopedEnv::save(const char* name) {
  const char* old = std::getenv(name);
  saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
}

ScopedEnv& ScopedEnv::set(const char* name, const char* value) {
  // Has to run before setenv, which replaces the value to be saved.
  save(name);
  setenv(name, value, 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const char* name) {
  save(name);
  unsetenv(name);
  return *this;
}

// Gives a test a blank hook layer, whatever ran before it. The variables are unset directly and
// not through ScopedEnv, so this function doesn't bring them back. A test that needs one of these
// switches must set it after this call, or it is lost.
void reset_hook_layer() {
  static constexpr const char* SWITCHES[] = {"KV_HLE_LOG",
                                             "KV_DVD_LOG",
                                             "KV_SKIP_INTRO",
                                             "KV_TRACE_FN",
                                             "KV_CALL_PROFILE",
                                             "KV_AUDIO_LOG",
                                             "KV_GFX_LOG",
                                             "KV_MOVIE_LOG",
                                             "KV_MOVIE_CADENCE_LOG",
                                             "KV_CARD_LOG",
                                             "KV_AUTO_INPUT",
                                             "KV_MASH_TO_GAMEPLAY",
                                             "KV_AUTO_SKIP_CARD_PROMPT",
                                             "KV_MAX_ARRAY_VERTS",
                                             "KV_AUTO_INPUT_ONCE",
                                             "KV_INPUT_SCRIPT",
                                             "KV_INPUT_SCRIPT_RESUMED",
                                             "KV_TITLE_RESUME",
                                             "KV_STATE_RESUME",
                                             "KV_GX_HLE",
                                             "KV_NO_MEM_HLE",
                                             "KV_NO_XFB_SYNC",
                                             "KV_STORE_WATCH",
                                             "KV_NO_FASTMEM",
                                             "KV_NO_CHAIN",
                                             "KV_TRACE_FROM",
                                             "KV_TRACE_CHAIN",
                                             "KV_TRACE_R3",
                                             "KV_DL_CHECK",
                                             "KV_PROBE_WORD",
                                             "KV_WATCH"};
  for (const char* name : SWITCHES) unsetenv(name);
  // sizeof covers the whole table only because these names are arrays; with pointers it would
  // clear just a few bytes.
  std::memset(hook_slots, 0, sizeof hook_slots);
  std::memset(hooked_words, 0, sizeof hooked_words);
  hook_flags = {};
  // Unsetting the environment doesn't change values already held in globals, so these are reset as
  // well.
  hle_switches = {};
  input_script_event_count = 0;
  hle_dispatch_reset();
  dma_write_watch_reset();
  callback_injection = {};
  completion_queue = {};
  hlgx_state = {};
  book_reload = {};
  fastmem_flags = 0;
}

}  // namespace test_support
