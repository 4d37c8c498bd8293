// The texture hook table: the six host functions the gxcore renderer asks for
// every game texture it decodes (is it claimed, under which generation, make
// its replacement), and the routing of a claimed texture to the feature that
// redraws it. The renderer calls every slot on its submitting thread (the
// main thread), one call at a time.
#pragma once

#include <cstdint>

#include "gx_runtime/entry/texture_entry.h"

// The answer of a make slot.
enum TextureHookAnswer : int {
  kTextureHookNotMine = 0,  // draw the texture as decoded
  kTextureHookGiven = 1,    // out pixels, width and height hold the replacement
  kTextureHookPending = 2,  // a worker is making it; ask again next frame
};

// The table itself (TextureHooks) is the GX runtime's registration type.

// The redrawing features behind the routing, one row of functions each. A
// feature whose code has not landed keeps its defaults, which answer "not
// mine" (no size, no hash, answer 0). Written at start-up or by tests on the
// main thread; read by the routing on the same thread.
struct TextureFeatures {
  using SizeMatch = bool (*)(uint32_t format, uint32_t width, uint32_t height);
  using HashMatch = bool (*)(uint64_t hash);
  using MakeHashed = int (*)(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash,
                             uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height);
  using MakePlain = int (*)(const uint8_t* pixels, uint32_t width, uint32_t height, uint8_t** out_pixels,
                            uint32_t* out_width, uint32_t* out_height);

  // Title and Options pictures.
  SizeMatch title_size_match;
  bool (*title_hash_match)(uint32_t width, uint32_t height, uint64_t hash);
  uint64_t (*title_generation)(uint32_t width, uint32_t height);
  MakeHashed make_title_picture;
  // Button-prompt sheet (512x64 CMPR).
  uint64_t (*button_prompts_signature)();
  MakePlain make_button_prompts;
  // Game font pages.
  SizeMatch game_font_size_match;
  uint64_t (*game_font_generation)();
  MakePlain make_game_font_page;
  // Tome controls page.
  SizeMatch tome_page_size_match;
  HashMatch tome_page_hash_match;
  MakePlain make_tome_page;
  // Glyph art.
  SizeMatch glyph_art_size_match;
  HashMatch glyph_art_hash_match;
  uint64_t (*glyph_art_generation)();
  MakeHashed make_glyph_art;
  // Plaques.
  SizeMatch plaque_size_match;
  HashMatch plaque_hash_match;
  uint64_t (*plaques_version)();
  MakeHashed make_plaque;
  // Lightmap smoothing.
  SizeMatch lightmap_hook_test;
  MakePlain lightmap_make;
};

// The rows as they stand: defaults for the features not yet built.
TextureFeatures& texture_features();
// Every row back to its default (tests).
void reset_texture_features();
class HookCensus;
// The live rows by name; a row still holding its "not mine" stand-in counts
// as empty. For the census of program entry.
void texture_features_census(HookCensus& census);

// The routing, slot by slot.
bool texture_hook_size_test(uint32_t format, uint32_t width, uint32_t height, void* user);
bool texture_hook_hash_test(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, void* user);
uint64_t texture_hook_generation(uint32_t format, uint32_t width, uint32_t height, void* user);
bool texture_hook_lightmap_test(uint32_t format, uint32_t width, uint32_t height, void* user);
int texture_hook_make(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash,
                      uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height, void* user);
uint64_t lightmap_generation();

// The constant table this module registers (make_unhashed empty, user null).
const TextureHooks& texture_hook_table();
