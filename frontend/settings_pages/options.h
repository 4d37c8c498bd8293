// The Options page, its sub-pages (Display, Sound, Image, Shadows, Lighting,
// Effects, cut from one list of rows by section) and the Graphics page. Every
// value row edits one key of the settings in place; the pages' Back rows
// write settings.ini. Also the graphics options themselves: their labels,
// notes and step rule, which the photo mode's panel shares.
//
// Main thread, with the menus.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/menu/menu_model.h"

enum class GraphicsOption : int32_t {
  Glow = 0,
  AmbientOcclusion = 1,
  Hdr = 2,
  BakedShadows = 3,
  HdTextures = 4,
  OcclusionQuality = 5,
  PerPixelLighting = 6,
  Smaa = 7,
  Sharpening = 8,
  LightShafts = 9,
  CharacterShadows = 10,
  ShadowEdges = 11,
  ContactShadows = 12,
  Haze = 13,
  SkinScattering = 14,
  SpellGlow = 15,
  RemasteredSpells = 16,
};
inline constexpr int32_t kGraphicsOptionCount = 17;

// What the pages ask of the display and the texture pack; the program's are
// the renderer's and the pack's, tests put their own in.
struct DisplayQueries {
  bool (*display_hdr)();
  // The offered refresh rates, ascending and without repeats.
  uint32_t (*refresh_rates)(int32_t* out, uint32_t capacity);
  int32_t (*display_hz)();
  uint64_t (*texpack_count)();
};
// Null puts the program's back.
void display_queries_install(const DisplayQueries* queries);

// The option's step rule with step -1 or +1, then the graphics settings
// pushed to the renderer; nothing is saved. An option out of range does
// nothing.
void toggle_graphics_option(GraphicsOption option, int step);
// The option's label as the Graphics page's row shows it; empty for an
// option out of range.
std::string graphics_option_label(GraphicsOption option);
// The option's value text as the page shows it now.
std::string graphics_option_value(GraphicsOption option);
// 9 for "IX ...", 8 for "VIII ...", ... 1 for "I ..."; 0 for none.
int32_t section_number(std::string_view heading);
// "W×H" of Resolution choice 0..4 at the current aspect: 0 the largest box
// of that aspect in the window, else 720, 1080, 1440 or 2160 high.
std::string render_size_text(int32_t index);

void build_options(MenuState& menu);
void build_options_rows(std::vector<Row>& rows);
void build_option_subpage(MenuState& menu);
void build_graphics(MenuState& menu);
// One row per option, the first carrying `section`.
void add_graphics_option_rows(std::vector<Row>& rows, const std::string& section,
                              std::initializer_list<GraphicsOption> options);
Row options_link_row(const std::string& label, int32_t subpage);
Row graphics_link_row(const std::string& label, int32_t subpage);

// The start-time copies of the settings that take effect from the next
// start; program entry keeps them once the settings are loaded.
void keep_start_time_settings();
