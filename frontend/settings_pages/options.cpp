// The Options, option sub-page and Graphics pages, and the graphics options'
// table.
#include "frontend/settings_pages/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frontend/launcher/discs.h"
#include "frontend/menu/menu_hooks.h"
#include "frontend/menu/menu_input.h"
#include "frontend/menu/menu_layout.h"
#include "frontend/overlay/hdr_calibration.h"
#include "frontend/pages/launcher_page.h"
#include "frontend/pages/small_pages.h"
#include "frontend/settings.h"
#include "gfx/gpu.h"
#include "gx_runtime/entry/renderer_entry.h"
#include "gx_runtime/runtime_signals.h"
#include "sdk/audio/audio.h"
#include "sdk/pad/controls/controls.h"
#include "textures/texture_packs.h"

namespace {

// How an option steps: through n values, flipped, or Haze's percentage.
enum class Step { Cycle, Flip, Percent };
// What a row needs before it can be changed. option_enabled tests these conditions afresh each
// time the rows are built, so CharacterShadowsOn, for one, follows the current setting and not the
// one at start.
enum class Enabled { Always, DisplayHdr, PackIndexed, CharacterShadowsOn, PerPixelLightingOn };

// One graphics option as data. A Flip row sets flag and leaves level null; Cycle and Percent rows
// do the reverse. toggle_graphics_option picks the pointer by step, while graphics_option_value
// picks it by whether flag is null, so the two must agree. A Cycle row also needs a count above
// zero, because stepping takes a remainder by it.
struct GraphicsOptionRow {
  const char* label;
  Step step;
  int32_t count;              // Cycle: the number of values
  int32_t Settings::* level;  // Cycle and Percent
  bool Settings::* flag;      // Flip
  // Copied into the menu row as it stands; stepping doesn't look at it.
  bool switch_look;
  Enabled enabled;
  const char* note;
};

// option_row indexes this table by the number of the GraphicsOption, so the rows must stand in
// that enum's order. Moving one alone would make a menu row change another option's setting.
constexpr GraphicsOptionRow kOptions[kGraphicsOptionCount] = {
    {"Glow", Step::Cycle, 3, &Settings::glow, nullptr, false, Enabled::Always,
     "A soft haze round lamps, flames and magick."},
    {"Ambient occlusion", Step::Cycle, 3, &Settings::ssao, nullptr, false, Enabled::Always,
     "Darker corners and creases."},
    {"HDR", Step::Flip, 0, nullptr, &Settings::hdr, false, Enabled::DisplayHdr,
     "Light brighter than white on an HDR display."},
    {"Baked shadows", Step::Flip, 0, nullptr, &Settings::sharp_shadows, false, Enabled::Always,
     "Sharp: the rooms' light maps upscaled. Original: as on the disc."},
    {"HD textures", Step::Flip, 0, nullptr, &Settings::hd_textures, true, Enabled::PackIndexed, ""},
    {"Occlusion quality", Step::Flip, 0, nullptr, &Settings::ssao_high, false, Enabled::Always,
     "High: fuller, cleaner shade, at full size. It takes more of the graphics card."},
    {"Per-pixel lighting", Step::Flip, 0, nullptr, &Settings::per_pixel_lighting, true, Enabled::Always,
     "Smoother light across characters and things, from the game's own lights."},
    {"SMAA", Step::Flip, 0, nullptr, &Settings::smaa, true, Enabled::Always,
     "Smooths edges MSAA can't reach, such as cut-out textures."},
    {"Sharpening", Step::Cycle, 4, &Settings::sharpen, nullptr, false, Enabled::Always,
     "Crisper textures. The HUD and text aren't touched."},
    {"Light shafts", Step::Cycle, 3, &Settings::shafts, nullptr, false, Enabled::Always,
     "Soft beams from lamps and flames, cut by what stands in their way."},
    {"Character shadows", Step::Cycle, 3, &Settings::char_shadows, nullptr, false, Enabled::Always,
     "Cast from the game's own lights, how dark. The game's: flat on the floor."},
    {"Shadow edges", Step::Flip, 0, nullptr, &Settings::shadow_hard, false, Enabled::CharacterShadowsOn,
     "Soft: blurs further from the character, as real shadows do. Hard: a crisp edge all along."},
    {"Contact shadows", Step::Flip, 0, nullptr, &Settings::contact_shadows, true, Enabled::Always,
     "Short, dark shadows where characters meet the floor and walls."},
    {"Haze", Step::Percent, 0, &Settings::haze, nullptr, false, Enabled::Always,
     "Hazy air round the room's lamps and spells, with the characters' shadows through it."},
    {"Skin scattering", Step::Flip, 0, nullptr, &Settings::skin_scatter, true, Enabled::PerPixelLightingOn,
     "A warm glow where light turns to shade on skin."},
    {"Spell glow", Step::Flip, 0, nullptr, &Settings::spell_rim, true, Enabled::Always,
     "Spells shine, and the edges of their shapes glow."},
    {"Remastered spells", Step::Flip, 0, nullptr, &Settings::spell_fx, true, Enabled::Always,
     "A spell's runes as 3D stones glowing in its colour, lighting what's round them, its sparks in its "
     "colour."},
};

uint32_t program_refresh_rates(int32_t* out, uint32_t capacity) {
  return dol_vantor_refresh_rates(out, capacity);
}

constexpr DisplayQueries kProgramQueries{vantor::gpu::display_hdr, program_refresh_rates,
                                         dol_vantor_display_hz, texpack_count};
// The display and texture pack questions on these pages go through this copy, so
// display_queries_install can swap in other answers. Its functions are called without a null
// check.
DisplayQueries queries = kProgramQueries;  // main thread

// Copies of the settings as this run started with them.
int32_t anti_aliasing_at_start = 0;
// A position in the list 1x to 16x, not a factor: 4 means 16x. It holds until
// keep_start_time_settings runs.
int32_t anisotropy_at_start = 4;

constexpr int32_t kMostRates = 8;

// Gives null for a value outside the table, and each caller tests for that before using the row.
const GraphicsOptionRow* option_row(GraphicsOption option) {
  const auto index = static_cast<int32_t>(option);
  return index >= 0 && index < kGraphicsOptionCount ? &kOptions[index] : nullptr;
}

bool option_enabled(const GraphicsOptionRow& row) {
  switch (row.enabled) {
    case Enabled::Always:
      return true;
    case Enabled::DisplayHdr:
      return queries.display_hdr();
    case Enabled::PackIndexed:
      return queries.texpack_count() > 0;
    case Enabled::CharacterShadowsOn:
      return settings.char_shadows != 0;
    case Enabled::PerPixelLightingOn:
      return settings.per_pixel_lighting;
  }
  // Reached just when the field holds a value that is none of the enumerators; such a row stays
  // usable.
  return true;
}

const char* on_off(bool on) { return on ? "On" : "Off"; }

void show(Screen screen, int32_t row) {
  MenuState& m = menu_state();
  m.screen = screen;
  m.row = row;
}

// The co-op lock of the frame rate: a co-op game plays at 60.
bool coop_locked(const MenuState& m) { return settings.mod_coop && m.in_game && !m.from_title_options; }

// The rate shown is worked out here and handed to the change handler, so a step starts from what
// the player sees even when the stored rate isn't one this display offers.
Row frame_rate_row(const MenuState& m) {
  std::vector<int32_t> rates(kMostRates);
  // Capping the count at the buffer's size keeps the resize below from adding zeros as if they
  // were rates.
  const uint32_t n = std::min<uint32_t>(queries.refresh_rates(rates.data(), kMostRates), kMostRates);
  rates.resize(n);
  const int32_t measured = queries.display_hz();
  int32_t shown = 60;
  // With fewer than two rates there is nothing to choose, so 60 stands. A stored rate that the
  // list holds wins; otherwise the measured rate is shown if above 74, else the list's last. With
  // 60 and 120 on offer, 144 stored and 60 measured, the row shows 120.
  if (n >= 2 && settings.frame_rate != 60) {
    shown = measured > 74 ? measured : rates.back();
    if (std::find(rates.begin(), rates.end(), settings.frame_rate) != rates.end())
      shown = settings.frame_rate;
  }
  const bool locked = coop_locked(m);
  Row row{
      .label = "Frame rate", .value = locked ? "60" : std::to_string(shown), .enabled = !locked && n >= 2};
  // The co-op note also appears when co-op is switched on but no co-op game is running. The row
  // can still be changed then, as only the lock or a short list disables it.
  if (locked || (n >= 2 && settings.mod_coop)) {
    row.note = "Co-op plays at 60 frames a second.";
  } else if (n < 2) {
    row.note =
        "Your screen is running at " + std::to_string(measured) + " Hz: smoother motion needs a faster one.";
  }
  // The list and the shown rate are captured by value because the handler outlives this call's
  // locals.
  row.on_change = [rates, shown](int d) {
    const auto count = static_cast<int32_t>(rates.size());
    // An empty list would make the remainder below divide by zero.
    if (count == 0) return;
    // Starts from the last rate when the shown one isn't in the list.
    int32_t c = count - 1;
    for (int32_t i = 0; i < count; ++i)
      if (rates[static_cast<size_t>(i)] == shown) c = i;
    // Adding count before the remainder keeps a step of -1 from going negative. With 60, 120 and
    // 144, a step up from 144 gives (2 + 1 + 3) % 3 = 0, which is 60.
    settings.frame_rate = rates[static_cast<size_t>((c + d + count) % count)];
    apply_settings();
  };
  return row;
}

// The stored aspect is 1 for 4:3, 2 for 16:9 and 4 for 21:9; any other value is shown and stepped
// as 16:9. With the Tome skin the row can't enter or leave 4:3, since the game's own Widescreen
// option decides that there.
Row aspect_row(const MenuState& m) {
  const char* value = settings.aspect == 1 ? "4:3" : settings.aspect == 4 ? "21:9" : "16:9";
  Row row{.label = "Aspect ratio", .value = value, .note = "Wider shows more at the sides, not stretched."};
  if (m.skin == PageSkin::Tome) {
    if (settings.aspect == 1) {
      row.enabled = false;
      row.note = "Turn Widescreen on in the Tome's own Options first, then choose 16:9 or 21:9 here.";
      row.on_change = [](int) {};
    } else {
      row.on_change = [](int) {
        // Two choices are left here, so the direction of the step doesn't matter.
        settings.aspect = settings.aspect == 4 ? 2 : 4;
        apply_settings();
      };
    }
    return row;
  }
  row.on_change = [](int d) {
    static constexpr int32_t kCycle[3] = {1, 2, 4};
    // Steps go by position in kCycle because the stored values have a gap. From 21:9, position 2,
    // a step up gives (2 + 1 + 3) % 3 = 0, so 4:3.
    const int32_t position = settings.aspect == 1 ? 0 : settings.aspect == 4 ? 2 : 1;
    settings.aspect = kCycle[(position + d + 3) % 3];
    apply_settings();
  };
  return row;
}

// One row stands for two settings, packed as a number from 0 to 3: the low bit is SMAA, the next
// bit MSAA. kValues must keep that order.
Row anti_aliasing_row() {
  static constexpr const char* kValues[4] = {"Off", "SMAA", "4x MSAA", "4x MSAA + SMAA"};
  const int32_t i = 2 * (settings.anti_aliasing != 0 ? 1 : 0) + (settings.smaa ? 1 : 0);
  // Compares on or off rather than the raw numbers, so the restart note shows only while MSAA
  // differs from how this run began, and goes again if the player steps back.
  const bool same_msaa = (settings.anti_aliasing != 0) == (anti_aliasing_at_start != 0);
  return Row{.label = "Anti-aliasing",
             .value = kValues[i],
             .note = same_msaa
                         ? "SMAA smooths the whole picture at once. MSAA smooths edges more cleanly, from "
                           "the next start."
                         : "MSAA changes from the next start.",
             .on_change = [](int d) {
               // Worked out again from the settings, since SMAA may have changed since the row was
               // built. From SMAA alone, 1, a step up gives 2: the low bit turns SMAA off and the
               // shift sets anti_aliasing to 1, shown as 4x MSAA.
               const int32_t from = 2 * (settings.anti_aliasing != 0 ? 1 : 0) + (settings.smaa ? 1 : 0);
               const int32_t j = (from + d + 4) % 4;
               settings.smaa = (j & 1) != 0;
               settings.anti_aliasing = j >> 1;
               apply_graphics_settings();
               // The MSAA half counts from the next start, so the choice has to be on disk by
               // then.
               save_settings();
             }};
}

Row texture_filtering_row() {
  static constexpr const char* kValues[5] = {"1x", "2x", "4x", "8x", "16x"};
  // The clamp guards the lookup in kValues against a stored number outside 0 to 4.
  return Row{.label = "Texture filtering",
             .value = kValues[std::clamp(settings.anisotropy, 0, 4)],
             .note = settings.anisotropy != anisotropy_at_start ? "From the next start." : "",
             .on_change = [](int d) {
               // Wraps at both ends: from 4 (16x) a step up gives (4 + 1 + 5) % 5 = 0, which is
               // 1x.
               settings.anisotropy = (settings.anisotropy + d + 5) % 5;
               save_settings();
             }};
}

// The display is asked about HDR once, so the HDR row and the calibration row agree within one
// build. The heading on the first row is more than a title: build_option_subpage reads its numeral
// to decide which page these rows belong to.
void display_rows(std::vector<Row>& rows, const MenuState& m) {
  const bool hdr_display = queries.display_hdr();
  rows.push_back(Row{.label = "Fullscreen",
                     .value = on_off(settings.fullscreen),
                     .on_change =
                         [](int) {
                           settings.fullscreen = !settings.fullscreen;
                           apply_settings();
                         },
                     .section = "I \u00B7 Display",
                     .switch_look = true});
  // Each text ends in an open bracket that the size and the closing bracket complete, as in "720p
  // (1280×720)" at 16:9.
  static constexpr const char* kSizes[5] = {"Window (", "720p (", "1080p (", "1440p (", "4K ("};
  const int32_t scale = std::clamp(settings.render_scale, 0, 4);
  rows.push_back(Row{
      .label = "Resolution", .value = kSizes[scale] + render_size_text(scale) + ")", .on_change = [](int d) {
        settings.render_scale = (settings.render_scale + d + 5) % 5;
        apply_settings();
      }});
  rows.push_back(frame_rate_row(m));
  rows.push_back(aspect_row(m));
  rows.push_back(
      Row{.label = "HDR",
          .value = hdr_display ? on_off(settings.hdr) : "Not on this display",
          .enabled = hdr_display,
          .note = hdr_display ? "Light brighter than white on an HDR display." : "Needs an HDR display.",
          .on_change =
              [](int) {
                settings.hdr = !settings.hdr;
                apply_graphics_settings();
              },
          .switch_look = true});
  // Left out altogether without an HDR display; with one but HDR off, the row stays in view,
  // disabled, and its note says what to do.
  if (hdr_display) {
    rows.push_back(Row{.label = "Calibrate HDR",
                       .value = std::to_string(settings.hdr_peak) + " nits peak",
                       .enabled = settings.hdr,
                       .note = settings.hdr ? "" : "Turn HDR on to calibrate it.",
                       .on_accept = [] { run_hdr_calibration(0); }});
  }
}

// The mixer scales by the volumes it was handed, so a volume row hands them
// over at once rather than at the next start.
void push_volumes() { audio_set_volumes(settings.effects_volume, settings.music_volume); }

// Volumes move by ten points and stop at the ends instead of wrapping: 95 steps up to 100, and
// from there down to 90. Both handlers push both volumes, as the mixer takes them as a pair.
void sound_rows(std::vector<Row>& rows) {
  rows.push_back(Row{.label = "Music",
                     .value = std::to_string(settings.music_volume) + "%",
                     .on_change =
                         [](int d) {
                           settings.music_volume = std::clamp(settings.music_volume + 10 * d, 0, 100);
                           push_volumes();
                         },
                     .section = "II \u00B7 Sound",
                     .slider = settings.music_volume});
  rows.push_back(Row{.label = "Effects & voices",
                     .value = std::to_string(settings.effects_volume) + "%",
                     .on_change =
                         [](int d) {
                           settings.effects_volume = std::clamp(settings.effects_volume + 10 * d, 0, 100);
                           push_volumes();
                         },
                     .slider = settings.effects_volume});
}

// These rows carry the Display numeral again, though build_options_rows adds them last. That
// repeated numeral is what puts them on the Display page, after the rows of display_rows. Their
// handlers write the setting and call no apply function.
void game_display_rows(std::vector<Row>& rows, const MenuState& m) {
  static constexpr const char* kCameras[4] = {"Original", "Original", "Third person (beta)",
                                              "First person (beta)"};
  const int32_t camera = std::clamp(settings.camera, 0, 3);
  rows.push_back(Row{.label = "Camera",
                     .value = kCameras[camera],
                     .note = camera == 2   ? "The right stick turns it."
                             : camera == 3 ? "The right stick looks around."
                                           : "",
                     .on_change =
                         [](int d) {
                           static constexpr int32_t kCycle[3] = {0, 2, 3};
                           // A stored 1 reads as Original, just like 0, but the cycle never writes
                           // it: from 1 a step up stores 2, third person.
                           const int32_t position = settings.camera == 3 ? 2 : settings.camera == 2 ? 1 : 0;
                           settings.camera = kCycle[(position + d + 3) % 3];
                         },
                     .section = "I \u00B7 Display",
                     .experimental = true});
  // The second remainder brings a negative result back into range: from 0, a step of -1 gives -1,
  // then 1.
  rows.push_back(
      Row{.label = "Co-op screen split",
          .value = (settings.mod_split & 1) != 0 ? "Above and below" : "Side by side",
          .note = coop_locked(m) ? "Changes when the menu closes." : "For co-op games.",
          .on_change = [](int d) { settings.mod_split = ((settings.mod_split + d) % 2 + 2) % 2; }});
  // Numbered differently from the main camera above: here 0 is third person, 1 first person and 2
  // Original, so the two settings can't share a table.
  static constexpr const char* kP2Cameras[3] = {"Third person", "First person", "Original"};
  rows.push_back(
      Row{.label = "Player 2 camera",
          .value = kP2Cameras[std::clamp(settings.mod_p2_camera, 0, 2)],
          .note = "Player 2's half in co-op. Original: the game's own cameras.",
          .on_change = [](int d) { settings.mod_p2_camera = (settings.mod_p2_camera + d + 3) % 3; }});
  static constexpr const char* kFonts[3] = {"Sharp", "Tome", "Original"};
  rows.push_back(Row{.label = "Game text",
                     .value = kFonts[std::clamp(settings.game_font, 0, 2)],
                     .note = "Sharp: redrawn crisply. Tome: old typefaces. Original: as on the disc.",
                     .on_change = [](int d) { settings.game_font = (settings.game_font + d + 3) % 3; }});
  rows.push_back(Row{.label = "FPS counter",
                     .value = on_off(settings.fps_counter),
                     .on_change = [](int) { settings.fps_counter = !settings.fps_counter; },
                     .switch_look = true});
  rows.push_back(Row{.label = "Launcher menu in game",
                     .value = on_off(settings.debug_menu),
                     .note =
                         "Esc or Back opens this menu over the game. Off: settings are in the Tome's Options "
                         "and the title's Options.",
                     .on_change = [](int) { settings.debug_menu = !settings.debug_menu; },
                     .switch_look = true});
}

}  // namespace

// Copies the struct, so the caller needn't keep it alive. Null brings back the program's own
// queries.
void display_queries_install(const DisplayQueries* q) { queries = q != nullptr ? *q : kProgramQueries; }

// Has to run once the settings are loaded and before the menu can change them; otherwise the "next
// start" notes compare against the wrong values.
void keep_start_time_settings() {
  anti_aliasing_at_start = settings.anti_aliasing;
  anisotropy_at_start = settings.anisotropy;
}

// The single place where a table option changes. Flip ignores the direction, so a step either way
// does the same. An option outside the table changes nothing and applies nothing.
void toggle_graphics_option(GraphicsOption option, int step) {
  const GraphicsOptionRow* row = option_row(option);
  if (row == nullptr) return;
  switch (row->step) {
    case Step::Cycle: {
      int32_t& v = settings.*(row->level);
      // The remainder of a negative number is negative in C++, hence the second one. With three
      // values, a step of -1 from 0 gives -1, then 2, the last value.
      v = ((v + step) % row->count + row->count) % row->count;
      break;
    }
    case Step::Flip:
      settings.*(row->flag) = !(settings.*(row->flag));
      break;
    case Step::Percent: {
      int32_t& v = settings.*(row->level);
      // Five points a step, stopping at the ends: 98 steps up to 100.
      v = std::clamp(v + 5 * step, 0, 100);
      break;
    }
  }
  apply_graphics_settings();
}

std::string graphics_option_label(GraphicsOption option) {
  const GraphicsOptionRow* row = option_row(option);
  return row != nullptr ? row->label : "";
}

std::string graphics_option_value(GraphicsOption option) {
  const GraphicsOptionRow* row = option_row(option);
  if (row == nullptr) return "";
  const int32_t value = row->flag != nullptr ? (settings.*(row->flag) ? 1 : 0) : settings.*(row->level);
  // Only these two options have their text depend on availability. The other conditions in Enabled
  // disable the row but leave its value text alone.
  bool available = true;
  if (option == GraphicsOption::Hdr) available = queries.display_hdr();
  if (option == GraphicsOption::HdTextures) available = queries.texpack_count() > 0;
  return menu_graphics_option_text(static_cast<int32_t>(option), value, available);
}

// Turns a heading's Roman numeral into the page number the link rows use: "VII · Shadows" gives 7.
// The space in each prefix matters, since without it "VII" would also match "VI", "V" and "I"
// prefixes. A heading without such a numeral gives 0.
int32_t section_number(std::string_view heading) {
  static constexpr std::pair<std::string_view, int32_t> kNumerals[] = {
      {"IX ", 9}, {"VIII ", 8}, {"VII ", 7}, {"VI ", 6}, {"V ", 5},
      {"IV ", 4}, {"III ", 3},  {"II ", 2},  {"I ", 1},
  };
  for (const auto& [prefix, number] : kNumerals)
    if (heading.starts_with(prefix)) return number;
  return 0;
}

// Gives the picture size for a resolution choice at the chosen aspect ratio. 21:9 is reckoned as
// 7:3, so 1440 lines give 3360×1440. The 0.5 added before each cast rounds to the nearest pixel.
std::string render_size_text(int32_t index) {
  const double aspect = settings.aspect == 1 ? 4.0 / 3.0 : settings.aspect == 4 ? 7.0 / 3.0 : 16.0 / 9.0;
  static constexpr int32_t kHeights[5] = {0, 720, 1080, 1440, 2160};
  int64_t w = 0;
  int64_t h = 0;
  if (index >= 1 && index <= 4) {
    h = kHeights[index];
    w = static_cast<int64_t>(static_cast<double>(h) * aspect + 0.5);
  } else {
    uint32_t width = 0;
    uint32_t height = 0;
    menu_query_view_size(nullptr, &width, &height);
    w = width;
    h = height;
    // Fits the largest picture of that shape inside the window. At 16:9, a 2560×1080 window is too
    // wide and gives 1920×1080; a 1280×1024 one is too tall and gives 1280×720. The test on h also
    // avoids dividing by zero, so an unknown size comes out as 0×0.
    if (h > 0 && static_cast<double>(w) / static_cast<double>(h) > aspect) {
      w = static_cast<int64_t>(static_cast<double>(h) * aspect + 0.5);
    } else {
      h = static_cast<int64_t>(static_cast<double>(w) / aspect + 0.5);
    }
  }
  return std::to_string(w) + "\u00D7" + std::to_string(h);
}

// Appends a row for each listed option, in the order given. The handlers capture the option by
// value, because the loop variable is gone by the time they run.
void add_graphics_option_rows(std::vector<Row>& rows, const std::string& section,
                              std::initializer_list<GraphicsOption> options) {
  bool first = true;
  for (GraphicsOption option : options) {
    const GraphicsOptionRow* o = option_row(option);
    if (o == nullptr) continue;
    Row row{.label = o->label,
            .value = graphics_option_value(option),
            .enabled = option_enabled(*o),
            .note = o->note,
            .on_change = [option](int d) { toggle_graphics_option(option, d); },
            .switch_look = o->switch_look};
    if (option == GraphicsOption::Haze) row.slider = settings.haze;
    if (option == GraphicsOption::HdTextures && queries.texpack_count() == 0)
      row.note = "No pack in the textures folder.";
    // The heading goes on the first row actually added, so an option that has no table row can't
    // take it away with it.
    if (first) row.section = section;
    first = false;
    rows.push_back(std::move(row));
  }
}

// The subpage is a section number as section_number returns it. The current row is saved before
// show resets it to 0.
Row options_link_row(const std::string& label, int32_t subpage) {
  return Row{.label = label, .on_accept = [subpage] {
               MenuState& m = menu_state();
               m.options_saved_row = m.row;
               m.options_subpage = subpage;
               show(Screen::OptionsPage, 0);
             }};
}

// Saves its place in a field of its own: options_saved_row already holds the Options row that led
// to Graphics and is still needed for the second step back.
Row graphics_link_row(const std::string& label, int32_t subpage) {
  return Row{.label = label, .on_accept = [subpage] {
               MenuState& m = menu_state();
               m.graphics_saved_row = m.row;
               m.options_subpage = subpage;
               show(Screen::OptionsPage, 0);
             }};
}

// Rows without a heading belong to the last heading before them, so the order of these calls
// decides the page. Anti-aliasing and texture filtering have none and must stay behind the Image
// rows to land in section III.
void build_options_rows(std::vector<Row>& rows) {
  const MenuState& m = menu_state();
  using enum GraphicsOption;
  display_rows(rows, m);
  sound_rows(rows);
  add_graphics_option_rows(rows, "III \u00B7 Image", {HdTextures, Sharpening});
  rows.push_back(anti_aliasing_row());
  rows.push_back(texture_filtering_row());
  add_graphics_option_rows(rows, "VII \u00B7 Shadows",
                           {BakedShadows, CharacterShadows, ShadowEdges, ContactShadows});
  add_graphics_option_rows(rows, "VIII \u00B7 Lighting",
                           {PerPixelLighting, SkinScattering, AmbientOcclusion, OcclusionQuality});
  add_graphics_option_rows(rows, "IX \u00B7 Effects", {Glow, SpellGlow, RemasteredSpells, Haze, LightShafts});
  game_display_rows(rows, m);
}

// Builds the full list of options and keeps the section that options_subpage names. For 3, "III"
// on HD textures starts the match, the next three rows carry on without a heading, and "VII" ends
// it. A number that no heading has leaves just the Back row.
void build_option_subpage(MenuState& m) {
  std::vector<Row> all;
  build_options_rows(all);
  int32_t current = 0;
  for (Row& row : all) {
    // Must come before the clear below, which wipes the heading this reads.
    if (!row.section.empty()) current = section_number(row.section);
    if (current != m.options_subpage) continue;
    row.section.clear();
    row.column = 0;
    m.rows.push_back(std::move(row));
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = leave_option_page, .gap_before = true});
}

// The numbers must match the Roman numerals of the headings in build_options_rows; a link whose
// number has no heading opens an almost empty page.
void build_graphics(MenuState& m) {
  m.rows.push_back(graphics_link_row("Image", 3));
  m.rows.push_back(graphics_link_row("Shadows", 7));
  m.rows.push_back(graphics_link_row("Lighting", 8));
  m.rows.push_back(graphics_link_row("Effects", 9));
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}

void build_options(MenuState& m) {
  m.rows.push_back(options_link_row("Display", 1));
  m.rows.push_back(options_link_row("Sound", 2));
  m.rows.push_back(Row{.label = "Graphics",
                       .on_accept =
                           [] {
                             MenuState& menu = menu_state();
                             menu.options_saved_row = menu.row;
                             show(Screen::Graphics, 0);
                           },
                       .experimental = true});
  // The Pick screen serves more than one purpose, so its purpose, its way back and a fresh
  // PickRestart are all set before it is shown. The way back uses the row saved here, as show
  // replaces it with the player's row.
  m.rows.push_back(Row{.label = "Controls", .on_accept = [] {
                         MenuState& menu = menu_state();
                         menu.options_saved_row = menu.row;
                         controls_set_edited_player(0);
                         menu.pick_for_controls = true;
                         menu.pick_for_load = false;
                         menu.pick_return_page = Screen::Options;
                         menu.pick_return_row = menu.options_saved_row;
                         pick_restart() = PickRestart{};
                         show(Screen::Pick, menu.page_player == 1 ? 1 : 0);
                       }});
  // Adds the disc row when Options was opened from the launcher and the launcher's own check says
  // the row isn't shown already.
  if (m.options_return_page == Screen::Launcher && !disc_row_shown()) {
    Row disc = disc_row();
    disc.gap_before = true;
    m.rows.push_back(std::move(disc));
  }
  // These ways out appear when a game has been requested and Options is the bottom screen, with no
  // launcher page beneath it. From the title's Options they are Mods and Quit game; otherwise
  // there is the return to the title.
  if (m.game_requested && m.root_screen == Screen::Options) {
    if (m.from_title_options) {
      Row mods = mods_row(Screen::Options);
      mods.gap_before = true;
      m.rows.push_back(std::move(mods));
      // Settings are saved before the quit is requested, so changes whose handlers don't save by
      // themselves are kept. Setting page_done then ends the menu page.
      m.rows.push_back(Row{.label = "Quit game", .on_accept = [] {
                             save_settings();
                             dol_vantor_request_quit();
                             menu_state().page_done = true;
                           }});
    } else {
      m.rows.push_back(return_to_title_row());
    }
  }
  m.rows.push_back(Row{.label = "Back", .on_accept = go_back, .gap_before = true});
}
