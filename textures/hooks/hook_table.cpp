// Routing of claimed game textures to the feature that redraws them, and the
// table registered for the renderer at start-up. The routing keeps no state:
// each feature keeps its own caches, locks and workers. The size test runs for
// every texture the renderer has not cached, so it is integer comparisons only.
#include "textures/hooks/hook_table.h"

#include "platform/hook_census.h"
#include "sdk/pad/controls/glyphs.h"
#include "textures/fonts/game_fonts.h"
#include "textures/lightmaps/lightmap_smoothing.h"
#include "textures/prompts/button_prompts.h"
#include "textures/texture_hooks.h"

namespace {

// The same number as GX_TF_CMPR in the format table.
constexpr uint32_t kCmpr = 14;

// The functions from here to not_mine_plain stand in for features that are not installed. The
// routing calls its slots without testing for null, so an empty slot needs a function that claims
// nothing.
bool no_size(uint32_t, uint32_t, uint32_t) { return false; }
bool no_hash(uint64_t) { return false; }
bool no_title_hash(uint32_t, uint32_t, uint64_t) { return false; }
uint64_t no_title_generation(uint32_t, uint32_t) { return 0; }
uint64_t zero_generation() { return 0; }
// Not reached through the routing while no_size fills the plaque size slot, because the size is
// asked before the version.
uint64_t plaques_version_default() { return 2; }
// Leaves the three output parameters untouched; the return value alone says that no picture was
// made.
int not_mine_hashed(const uint8_t*, uint32_t, uint32_t, uint64_t, uint8_t**, uint32_t*, uint32_t*) {
  return kTextureHookNotMine;
}
int not_mine_plain(const uint8_t*, uint32_t, uint32_t, uint8_t**, uint32_t*, uint32_t*) {
  return kTextureHookNotMine;
}

TextureFeatures default_features() {
  TextureFeatures f{};
  f.title_size_match = no_size;
  f.title_hash_match = no_title_hash;
  f.title_generation = no_title_generation;
  f.make_title_picture = not_mine_hashed;
  f.button_prompts_signature = button_prompts_signature;
  f.make_button_prompts = make_button_prompts;
  f.game_font_size_match = game_font_size_match;
  f.game_font_generation = game_font_generation;
  f.make_game_font_page = make_game_font_page;
  f.tome_page_size_match = no_size;
  f.tome_page_hash_match = no_hash;
  f.make_tome_page = not_mine_plain;
  f.glyph_art_size_match = no_size;
  f.glyph_art_hash_match = no_hash;
  f.glyph_art_generation = zero_generation;
  f.make_glyph_art = not_mine_hashed;
  f.plaque_size_match = no_size;
  f.plaque_hash_match = no_hash;
  f.plaques_version = plaques_version_default;
  f.make_plaque = not_mine_hashed;
  f.lightmap_hook_test = lightmap_hook_test;
  f.lightmap_make = lightmap_make;
  return f;
}

// Written by start-up and tests on the main thread; read there by the routing.
TextureFeatures g_features = default_features();

// Prompt sheets are known by format and exact size alone; no hash is asked for them anywhere in
// the routing.
bool is_prompt_sheet_size(uint32_t format, uint32_t width, uint32_t height) {
  return format == kCmpr && width == 512 && height == 64;
}

}  // namespace

// Features are installed by writing slots through this reference. The routing reads the table anew
// on each call, so a change takes effect from the next call on, without registering again.
TextureFeatures& texture_features() { return g_features; }

// Replaces the whole table, so slots installed since start-up go back to their defaults together.
void reset_texture_features() { g_features = default_features(); }

void texture_features_census(HookCensus& census) {
  static constexpr HookSlotName slots[] = {
      HOOK_SLOT(TextureFeatures, title_size_match),         HOOK_SLOT(TextureFeatures, title_hash_match),
      HOOK_SLOT(TextureFeatures, title_generation),         HOOK_SLOT(TextureFeatures, make_title_picture),
      HOOK_SLOT(TextureFeatures, button_prompts_signature), HOOK_SLOT(TextureFeatures, make_button_prompts),
      HOOK_SLOT(TextureFeatures, game_font_size_match),     HOOK_SLOT(TextureFeatures, game_font_generation),
      HOOK_SLOT(TextureFeatures, make_game_font_page),      HOOK_SLOT(TextureFeatures, tome_page_size_match),
      HOOK_SLOT(TextureFeatures, tome_page_hash_match),     HOOK_SLOT(TextureFeatures, make_tome_page),
      HOOK_SLOT(TextureFeatures, glyph_art_size_match),     HOOK_SLOT(TextureFeatures, glyph_art_hash_match),
      HOOK_SLOT(TextureFeatures, glyph_art_generation),     HOOK_SLOT(TextureFeatures, make_glyph_art),
      HOOK_SLOT(TextureFeatures, plaque_size_match),        HOOK_SLOT(TextureFeatures, plaque_hash_match),
      HOOK_SLOT(TextureFeatures, plaques_version),          HOOK_SLOT(TextureFeatures, make_plaque),
      HOOK_SLOT(TextureFeatures, lightmap_hook_test),       HOOK_SLOT(TextureFeatures, lightmap_make),
  };
  // Stops the build when the list above does not cover the struct, so a new slot has to be listed
  // there as well.
  static_assert(hook_slots_cover<TextureFeatures>(slots));
  // The rows this layer fills itself hold no stand-in.
  TextureFeatures stand_ins = default_features();
  // default_features puts the working functions in these slots, so without the nulls they would
  // equal the entries in g_features and look like features nobody had installed.
  stand_ins.button_prompts_signature = nullptr;
  stand_ins.make_button_prompts = nullptr;
  stand_ins.game_font_size_match = nullptr;
  stand_ins.game_font_generation = nullptr;
  stand_ins.make_game_font_page = nullptr;
  stand_ins.lightmap_hook_test = nullptr;
  stand_ins.lightmap_make = nullptr;
  census.add_against("TextureFeatures", g_features, stand_ins, slots);
}

// A first filter by size: true makes the texture a candidate, and texture_hook_hash_test then
// narrows the sizes that need a known hash. Lightmaps are not asked about here, as they have a
// test of their own in the hook table.
bool texture_hook_size_test(uint32_t format, uint32_t width, uint32_t height, void*) {
  const TextureFeatures& f = g_features;
  // 432x480 and 850x480 belong to two features each: the order decides.
  return f.title_size_match(format, width, height) || is_prompt_sheet_size(format, width, height) ||
         f.game_font_size_match(format, width, height) || f.tome_page_size_match(format, width, height) ||
         f.glyph_art_size_match(format, width, height) || f.plaque_size_match(format, width, height);
}

// Expects a texture that already passed the size test. A size that no feature knows would reach
// the "neither tome nor glyph" case below and come back true.
bool texture_hook_hash_test(uint32_t format, uint32_t width, uint32_t height, uint64_t hash, void*) {
  const TextureFeatures& f = g_features;
  // A miss on the title hash is not a refusal, because another feature may share the size; the
  // tests below still get their turn.
  if (f.title_size_match(format, width, height) && f.title_hash_match(width, height, hash)) {
    return true;
  }
  // For a plaque size the plaque hash settles the answer, and the tome and glyph art hashes are
  // not asked.
  if (f.plaque_size_match(format, width, height)) {
    return f.plaque_hash_match(hash);
  }
  const bool tome = f.tome_page_size_match(format, width, height);
  const bool glyph = f.glyph_art_size_match(format, width, height);
  // Fonts, prompts and title sizes without a title hash qualify whatever
  // their hash.
  if (!tome && !glyph) {
    return true;
  }
  // When both features share the size, a tome miss falls through to the glyph art hash, so either
  // one is enough.
  if (tome && f.tome_page_hash_match(hash)) {
    return true;
  }
  return glyph && f.glyph_art_hash_match(hash);
}

// Chosen by size alone, since no hash is passed in, and the first match wins. A texture of a title
// size therefore gets the title generation even if its hash belongs to no title and
// texture_hook_make hands it to another feature.
uint64_t texture_hook_generation(uint32_t format, uint32_t width, uint32_t height, void*) {
  const TextureFeatures& f = g_features;
  if (f.title_size_match(format, width, height)) {
    return f.title_generation(width, height);
  }
  if (is_prompt_sheet_size(format, width, height)) {
    return f.button_prompts_signature();
  }
  if (f.game_font_size_match(format, width, height)) {
    return f.game_font_generation();
  }
  // Tome pages have no generation slot of their own and share the one of glyph art, so a change of
  // that number applies to both.
  if (f.tome_page_size_match(format, width, height) || f.glyph_art_size_match(format, width, height)) {
    return f.glyph_art_generation();
  }
  if (f.plaque_size_match(format, width, height)) {
    return f.plaques_version();
  }
  // Whatever no size test matches ends here, which includes the textures claimed by the lightmap
  // test.
  return lightmap_generation();
}

bool texture_hook_lightmap_test(uint32_t format, uint32_t width, uint32_t height, void*) {
  return g_features.lightmap_hook_test(format, width, height);
}

// Tries the features in a fixed order and returns the chosen one's result as it is: if that
// feature answers "not mine", no later one is tried.
int texture_hook_make(const uint8_t* pixels, uint32_t width, uint32_t height, uint64_t hash,
                      uint8_t** out_pixels, uint32_t* out_width, uint32_t* out_height, void*) {
  const TextureFeatures& f = g_features;
  // The make slot gets no format: only CMPR textures are ever claimed.
  if (f.title_size_match(kCmpr, width, height) && f.title_hash_match(width, height, hash)) {
    return f.make_title_picture(pixels, width, height, hash, out_pixels, out_width, out_height);
  }
  // A 512x64 texture never reaches lightmap smoothing.
  if (is_prompt_sheet_size(kCmpr, width, height)) {
    return f.make_button_prompts(pixels, width, height, out_pixels, out_width, out_height);
  }
  // No hash is asked, so a texture of a game font size goes no further than this, and the features
  // below see only other sizes.
  if (f.game_font_size_match(kCmpr, width, height)) {
    return f.make_game_font_page(pixels, width, height, out_pixels, out_width, out_height);
  }
  // Asked before the tome pages: if both features know the same size and hash, glyph art makes the
  // picture.
  if (f.glyph_art_size_match(kCmpr, width, height) && f.glyph_art_hash_match(hash)) {
    return f.make_glyph_art(pixels, width, height, hash, out_pixels, out_width, out_height);
  }
  if (f.tome_page_size_match(kCmpr, width, height) && f.tome_page_hash_match(hash)) {
    return f.make_tome_page(pixels, width, height, out_pixels, out_width, out_height);
  }
  // A plaque size with an unknown hash does not end here but drops through to the lightmap slot.
  if (f.plaque_size_match(kCmpr, width, height) && f.plaque_hash_match(hash)) {
    return f.make_plaque(pixels, width, height, hash, out_pixels, out_width, out_height);
  }
  // The textures the lightmap test claimed arrive here too: the make slot
  // cannot tell the two paths apart.
  return f.lightmap_make(pixels, width, height, out_pixels, out_width, out_height);
}

// A constant, so the generation gives no reason to redo a lightmap during a run.
uint64_t lightmap_generation() { return 1; }

// Built on the first call and kept until the program ends, so its address may be handed out.
// `user` is null because the routing functions ignore their last parameter and read g_features
// instead.
const TextureHooks& texture_hook_table() {
  static const TextureHooks table = {
      .replaceable = texture_hook_size_test,
      .make_unhashed = nullptr,
      .generation = texture_hook_generation,
      .smooth_lightmap = texture_hook_lightmap_test,
      .hash_qualifies = texture_hook_hash_test,
      .make = texture_hook_make,
      .user = nullptr,
  };
  return table;
}

void texture_hooks_init() {
  // The font pictures are read during the rest of start-up.
  start_font_loader();
  // Passes a pointer to the static table. Its entries look up g_features when called, so features
  // may be installed before or after this line.
  dol_vantor_set_texture_hooks(&texture_hook_table());
}
