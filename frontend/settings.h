// The user's settings: the one process-wide record of display, graphics,
// sound, controls, co-op, the game modifications and the last disc, kept in
// settings.ini (or the file named by KV_SETTINGS), and pushed to the renderer
// and the runtime by apply_settings.
//
// No lock guards `settings`: the front end writes it on the main thread (and
// the game's title hooks switch mod_coop on the game thread); everyone else
// reads single fields, each one aligned word or byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// 0 the chapter's own character, 1 to 12 the playable characters in the order
// of the co-op character tables, 13 Random.
using CharacterChoice = int32_t;
inline constexpr CharacterChoice CHARACTER_DEFAULT = 0;
inline constexpr CharacterChoice CHARACTER_RANDOM = 13;

// Four bits per character c (1 to 12) at bits 4(c-1)..4c-1: the form worn, 0
// the character's default form.
using CostumeMask = int64_t;

// Index of the per-layout arrays.
enum ControlsLayout : int32_t { CONTROLS_ORIGINAL = 0, CONTROLS_MODERN = 1, CONTROLS_CUSTOM = 2 };

struct Settings {
  int32_t aspect = 2;
  int32_t render_scale = 0;
  int32_t frame_rate = 60;
  int32_t game_font = 1;
  bool hd_textures = true;
  bool sharp_shadows = true;
  int32_t glow = 0;
  bool hdr = true;
  int32_t ssao = 1;
  bool ssao_high = true;
  bool smaa = true;
  int32_t sharpen = 1;
  int32_t shafts = 0;
  bool per_pixel_lighting = true;
  int32_t char_shadows = 1;
  bool shadow_hard = false;
  bool contact_shadows = true;
  int32_t haze = 50;
  bool skin_scatter = true;
  bool spell_rim = true;
  bool spell_fx = false;
  int32_t anti_aliasing = 0;  // 1: MSAA 4x from the next start
  int32_t anisotropy = 4;     // 0..4: maximum anisotropy 1, 2, 4, 8, 16 from the next start
  int32_t hdr_peak = 1000;
  int32_t hdr_paper = 140;
  int32_t hdr_black = 0;
  bool fullscreen = true;
  bool fps_counter = false;
  bool debug_menu = true;
  int32_t music_volume = 100;
  int32_t effects_volume = 100;
  int32_t audio_prebuffer_ms = 60;  // not in the file
  int32_t controls_layout = CONTROLS_MODERN;
  bool sprint_toggle[3] = {false, true, false};
  bool creep_toggle[3] = {false, true, false};
  bool target_toggle[3] = {false, false, false};
  int32_t stick_deadzone[3] = {5, 5, 5};
  bool vibration = true;
  int32_t camera = 0;
  int32_t controls_device = 0;
  int32_t pad_slot[2] = {0, 0};
  int32_t pad_type[2] = {0, 0};
  bool mod_coop = false;
  int32_t mod_split = 0;
  int32_t mod_p2_input = 0;
  int32_t mod_p2_camera = 0;
  int32_t mod_p2_layout = CONTROLS_MODERN;
  char mod_p2_custom[512] = {};
  int32_t mod_stats = 0;
  int32_t mod_health = 100;
  int32_t mod_magick = 100;
  int32_t mod_sanity = 100;
  int32_t mod_enemies = 0;
  int32_t mod_insanity = 0;
  CharacterChoice character[2] = {CHARACTER_DEFAULT, CHARACTER_DEFAULT};
  int32_t random_roll[2] = {0, 0};  // last Random roll, 0 never rolled
  int32_t player_stats[2] = {1, 1};
  CostumeMask costume[2] = {0, 0};
  int32_t mod_skip_intro = 0;
  int32_t mod_title_video = 1;
  char controls_custom[512] = {};
  char disc[1024] = {};
  // The file's mod_coop while co-op is overridden for this run; -1 none.
  int32_t mod_coop_saved = -1;
};

extern Settings settings;

// KV_SETTINGS when set and not empty, else "settings.ini".
std::string settings_path();

// Reads the file into `settings` (a missing file changes nothing), then rolls
// the Random characters that have no roll yet and writes the file back when
// it rolled. A file that cannot be read, or is larger than a settings file
// can be, is said and moved aside ("<path>.damaged"); the defaults stay.
void load_settings();
// Reads settings text into `out` as load_settings reads the file, without the
// rolls; the entry the fuzzer drives.
void parse_settings_text(std::string_view text, Settings* out);
// The fuzzing entry: parses the bytes as settings text and aborts when a
// value is out of its range, the written text does not read back to itself,
// or the record merged into the bytes does not read back or changes on a
// second merge. Returns 0.
int settings_fuzz_one(const uint8_t* data, size_t size);
// Writes the file through a temporary file, keeping the lines of the file
// that is there (merge_settings_text); on failure logs and keeps the old
// file. True when written.
bool save_settings();
// The file's text as save_settings writes it when there is no file yet: the
// header and the 75 keys in order.
std::string format_settings_text(const Settings& s);
// The text of an existing file with the record's values put in: every line
// of a key the store owns gets its value, the older key "volumetric" goes,
// every other line (comments, blank lines, keys the store does not know)
// stays as it is and where it is, and the keys the file lacks follow at the
// end in table order. An empty text gives format_settings_text.
std::string merge_settings_text(std::string_view existing, const Settings& s);

// True when `key` is `prefix` followed by "original", "modern" or "custom";
// stores v != 0 into that layout's toggle.
bool parse_toggle_key(const char* key, const char* prefix, bool toggles[3], int v);

// Stores a text setting (disc, controls_custom, mod_p2_custom), cut to the
// buffer. Refuses (false, field unchanged) a text with a control character,
// which could break the file's line structure.
bool set_settings_text(char* field, size_t field_size, std::string_view value);
template <size_t N>
bool set_settings_text(char (&field)[N], std::string_view value) {
  return set_settings_text(field, N, value);
}

// `player` 1 is player 2, any other value player 1 (the same below). Rolls
// the player's Random character (never the previous roll), stores and logs
// it and returns it (1 to 12); the caller saves.
int32_t roll_random_character(int32_t player);
// The choice, with Random resolved to its roll (0 when never rolled).
CharacterChoice player_character(int32_t player);
// "Default", the twelve names, "Random"; "?" for anything else.
const char* character_name(int32_t choice);
// The player's mask; a rolled Random character wears its default form.
CostumeMask player_costume(int32_t player);

// Co-op for this run only: the file keeps its own mod_coop.
void override_coop_for_run(bool on);
// Ends the override: the next write stores the current mod_coop.
void drop_coop_override();

// Push the display, frame-rate, audio and rumble settings, then the
// graphics ones, to the runtime and the renderer. Every call sends every
// value. Main thread.
void apply_settings();
// Only the renderer's effects and HDR levels.
void apply_graphics_settings();
