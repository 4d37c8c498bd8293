// The renderer's small entry points: photo mode, split screen, in-between
// frames, glow textures and present pacing, reached by the game side, the
// co-op code and the menus from any thread. Most forward to the views and
// post-effects layers; the split page and menu state is kept here, in single
// atomic words that the present path reads.
#pragma once

#include <cstdint>

namespace vantor {

struct SplitPresentState {
  int32_t page_half = -1;
  uint32_t page_layout = 0;
  uint32_t page_state = 0;
  int32_t menu_half = -1;
  uint32_t menu_layout = 0;
  int32_t closeup_view = -1;
};
SplitPresentState split_present_state();
void reset_split_present_state();

void set_interp_capture(int32_t on);
void photo_mode_on();
void photo_hold_frame(int32_t frames);
bool photo_frame_held();
void photo_mode_off();
void photo_set_camera(const uint32_t* block, float a, float b, float c, float d, float e, uint8_t flag);
void photo_request_save(const char* path);
uint32_t photo_saved_count();
// Photos asked for that wrote no picture.
uint32_t photo_failed_count();
void set_split_screen(int32_t on, int32_t layout);
void set_split_menu_half(uint32_t half, int32_t layout);
void set_split_page_half(uint32_t half, int32_t layout);
void set_split_view_state(int32_t state);
void set_split_held_view(int32_t view);
void set_split_closeup_view(uint32_t view);
void set_split_view_params(uint32_t view, const float* basis, float x, float y, float z, float zoom,
                           uint8_t flag);
void set_split_player2_view(int32_t enabled, const float* position, float a, float b, float aspect,
                            int32_t flag);
void add_glow_texture(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, float strength);
void set_paper_white_cap(bool on);
bool paper_white_cap();
uint64_t pending_lightmap_hooks();
uint64_t pending_texture_hooks();
// Main thread: the window's forced aspect ratio, and its width to match.
void fit_window_to_aspect(float aspect, bool resize);

}  // namespace vantor
