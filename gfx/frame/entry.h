// The renderer's front door: start-up and shutdown, the event pump and the
// frame calls that the GX runtime drives on the main thread, and the small
// pacing entry points any thread may call.
#pragma once

#include "gfx/frame/frame.h"
#include "gfx/renderer.h"
#include "gfx/window.h"

#include <cstdint>
#include <string>

namespace vantor {

InitInfo init_renderer(const InitConfig* config);
void shutdown_renderer();
const WindowEvent* poll_events();
void end_frame();
void set_interp_blend_factors(const float* factors, uint32_t count);

// Where the picture of a frame comes from.
enum class PictureSource : uint8_t { DisplayCopy, XfbRam, LiveEfb, CopyForAddress };
PictureSource choose_picture(bool photo_held, uint32_t xfb, bool present_xfb, bool present_live_efb);

// VANTOR_CACHE_DIR when set and not empty (with a trailing slash), else the
// configured path, else the preference path.
std::string resolve_cache_path(const char* env_value, const char* configured, const char* pref_path);

}  // namespace vantor

extern "C" bool vantor_begin_frame();
