// The settings store: the key table (one row per line of settings.ini, in
// writing order), the reader, the writer, the Random character roll and the
// one-run co-op override.
#include "frontend/settings.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "platform/log_line.h"

Settings settings;

namespace {

constexpr const char* kHeader = "# Kaelvane settings (written by the launcher)\n";

// How a row's value is read and written.
enum class Kind {
  Int,     // clamp lo..hi
  Bool,    // v != 0
  Aspect,  // v if 1 or 4, else 2
  Camera,  // 0 when v is 1 (there is no mode 1), else clamp 0..3
  Coop,    // bool; written as mod_coop_saved while that holds a value
  Int64,   // strtoll, no clamp
  Text,    // cut to the buffer
};

struct KeyRow {
  const char* key;
  Kind kind;
  int32_t lo;
  int32_t hi;
  size_t offset;     // of the field in Settings
  size_t text_size;  // Text rows only

  void* field(Settings& s) const { return reinterpret_cast<char*>(&s) + offset; }
  const void* field(const Settings& s) const { return reinterpret_cast<const char*>(&s) + offset; }
};
static_assert(std::is_standard_layout_v<Settings>);

#define KV_FIELD(expr) offsetof(Settings, expr)
#define KV_INT(key, expr, lo, hi) {key, Kind::Int, lo, hi, KV_FIELD(expr), 0}
#define KV_BOOL(key, expr) {key, Kind::Bool, 0, 1, KV_FIELD(expr), 0}
#define KV_TEXT(key, expr) {key, Kind::Text, 0, 0, KV_FIELD(expr), sizeof(Settings::expr)}

const KeyRow kKeys[] = {
    {"aspect", Kind::Aspect, 1, 4, KV_FIELD(aspect), 0},
    KV_INT("render_scale", render_scale, 0, 4),
    KV_INT("frame_rate", frame_rate, 60, 360),
    KV_INT("game_font", game_font, 0, 2),
    KV_BOOL("hd_textures", hd_textures),
    KV_BOOL("sharp_shadows", sharp_shadows),
    KV_INT("glow", glow, 0, 2),
    KV_BOOL("hdr", hdr),
    KV_INT("ssao", ssao, 0, 2),
    KV_BOOL("ssao_high", ssao_high),
    KV_BOOL("smaa", smaa),
    KV_INT("sharpen", sharpen, 0, 3),
    KV_INT("shafts", shafts, 0, 2),
    KV_BOOL("per_pixel_lighting", per_pixel_lighting),
    KV_INT("char_shadows", char_shadows, 0, 2),
    KV_BOOL("shadow_hard", shadow_hard),
    KV_BOOL("contact_shadows", contact_shadows),
    KV_INT("haze", haze, 0, 100),
    KV_BOOL("skin_scatter", skin_scatter),
    KV_BOOL("spell_rim", spell_rim),
    KV_BOOL("spell_fx", spell_fx),
    KV_INT("anti_aliasing", anti_aliasing, 0, 1),
    KV_INT("anisotropy", anisotropy, 0, 4),
    KV_INT("hdr_peak", hdr_peak, 100, 4000),
    KV_INT("hdr_paper", hdr_paper, 60, 400),
    KV_INT("hdr_black", hdr_black, -10, 10),
    KV_BOOL("fullscreen", fullscreen),
    KV_BOOL("fps_counter", fps_counter),
    KV_BOOL("debug_menu", debug_menu),
    KV_INT("music_volume", music_volume, 0, 100),
    KV_INT("effects_volume", effects_volume, 0, 100),
    KV_INT("controls_layout", controls_layout, 0, 2),
    KV_BOOL("sprint_toggle_original", sprint_toggle[0]),
    KV_BOOL("creep_toggle_original", creep_toggle[0]),
    KV_BOOL("target_toggle_original", target_toggle[0]),
    KV_BOOL("sprint_toggle_modern", sprint_toggle[1]),
    KV_BOOL("creep_toggle_modern", creep_toggle[1]),
    KV_BOOL("target_toggle_modern", target_toggle[1]),
    KV_BOOL("sprint_toggle_custom", sprint_toggle[2]),
    KV_BOOL("creep_toggle_custom", creep_toggle[2]),
    KV_BOOL("target_toggle_custom", target_toggle[2]),
    KV_INT("stick_deadzone_original", stick_deadzone[0], 5, 25),
    KV_INT("stick_deadzone_modern", stick_deadzone[1], 5, 25),
    KV_INT("stick_deadzone_custom", stick_deadzone[2], 5, 25),
    KV_BOOL("vibration", vibration),
    {"camera", Kind::Camera, 0, 3, KV_FIELD(camera), 0},
    KV_INT("controls_device", controls_device, 0, 2),
    KV_INT("pad_slot_p1", pad_slot[0], 0, 8),
    KV_INT("pad_type_p1", pad_type[0], 0, 4),
    KV_INT("pad_slot_p2", pad_slot[1], 0, 8),
    KV_INT("pad_type_p2", pad_type[1], 0, 4),
    {"mod_coop", Kind::Coop, 0, 1, KV_FIELD(mod_coop), 0},
    KV_INT("mod_split", mod_split, 0, 1),
    KV_INT("mod_p2_input", mod_p2_input, 0, 1),
    KV_INT("mod_p2_camera", mod_p2_camera, 0, 2),
    KV_INT("mod_p2_layout", mod_p2_layout, 0, 2),
    KV_TEXT("mod_p2_custom", mod_p2_custom),
    KV_INT("mod_stats", mod_stats, 0, 1),
    KV_INT("mod_health", mod_health, 50, 300),
    KV_INT("mod_magick", mod_magick, 50, 300),
    KV_INT("mod_sanity", mod_sanity, 50, 300),
    KV_INT("mod_enemies", mod_enemies, 0, 1),
    KV_INT("mod_insanity", mod_insanity, 0, 2),
    KV_INT("mod_p1_character", character[0], 0, 13),
    KV_INT("mod_p2_character", character[1], 0, 13),
    KV_INT("mod_p1_random", random_roll[0], 0, 12),
    KV_INT("mod_p2_random", random_roll[1], 0, 12),
    KV_INT("mod_p1_stats", player_stats[0], 0, 1),
    KV_INT("mod_p2_stats", player_stats[1], 0, 1),
    {"mod_p1_costume", Kind::Int64, 0, 0, KV_FIELD(costume[0]), 0},
    {"mod_p2_costume", Kind::Int64, 0, 0, KV_FIELD(costume[1]), 0},
    KV_INT("mod_skip_intro", mod_skip_intro, 0, 1),
    KV_INT("mod_title_video", mod_title_video, 0, 1),
    KV_TEXT("controls_custom", controls_custom),
    KV_TEXT("disc", disc),
};
static_assert(std::size(kKeys) == 75);

#undef KV_TEXT
#undef KV_BOOL
#undef KV_INT
#undef KV_FIELD

// Mixed into every roll; its address is the per-process part of the seed.
// Main thread.
uint64_t roll_counter = 0;

const char* const kCharacterNames[14] = {
    "Default", "Aldric", "Brenna", "Corvin", "Dalia",   "Edwin", "Fenna",
    "Garrick", "Hesta",  "Ivo",    "Junia",  "Kestrel", "Lisan", "Random",
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_trailing(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_trailing(text.back())) text.remove_suffix(1);
  return text;
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// atoi's reading (leading white space, a sign, digits; anything else 0), but
// a number past the 32-bit range saturates instead of wrapping.
int32_t parse_int(const std::string& value) {
  const long long v = std::strtoll(value.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void store_row(const KeyRow& row, Settings& s, const std::string& value) {
  void* field = row.field(s);
  const int32_t v = parse_int(value);
  switch (row.kind) {
    case Kind::Int:
      *static_cast<int32_t*>(field) = std::clamp(v, row.lo, row.hi);
      break;
    case Kind::Bool:
    case Kind::Coop:
      *static_cast<bool*>(field) = v != 0;
      break;
    case Kind::Aspect:
      *static_cast<int32_t*>(field) = (v == 1 || v == 4) ? v : 2;
      break;
    case Kind::Camera:
      *static_cast<int32_t*>(field) = v == 1 ? 0 : std::clamp(v, 0, 3);
      break;
    case Kind::Int64:
      *static_cast<int64_t*>(field) = std::strtoll(value.c_str(), nullptr, 10);
      break;
    case Kind::Text:
      if (!set_settings_text(static_cast<char*>(field), row.text_size, value)) {
        log_topic("settings", "%s holds a control character: ignored", row.key);
      }
      break;
  }
}

// The key and value of one line (or one piece of a long line) as the reader
// sees it; false for a comment, a line without '=' and an empty line.
bool split_line(std::string_view line, std::string* key, std::string* value) {
  // The line is a C text: a NUL byte ends it.
  if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (line.empty() || line.front() == '#') return false;
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  if (value != nullptr) *value = trim(line.substr(eq + 1));
  return true;
}

const KeyRow* row_of(const std::string& key) {
  for (const KeyRow& row : kKeys) {
    if (key == row.key) return &row;
  }
  return nullptr;
}

// The older three-step haze setting: read into haze, never written.
constexpr const char* kVolumetric = "volumetric";

void parse_line(std::string_view line, Settings& s) {
  std::string key, value;
  if (!split_line(line, &key, &value)) return;
  const int32_t v = parse_int(value);

  if (key == kVolumetric) {
    s.haze = 50 * std::clamp(v, 0, 2);
    return;
  }
  if (parse_toggle_key(key.c_str(), "sprint_toggle_", s.sprint_toggle, v) ||
      parse_toggle_key(key.c_str(), "creep_toggle_", s.creep_toggle, v) ||
      parse_toggle_key(key.c_str(), "target_toggle_", s.target_toggle, v)) {
    return;
  }
  if (const KeyRow* row = row_of(key)) store_row(*row, s, value);
}

// The UTF-8 byte order mark some editors put before the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Calls `piece` for each piece of the text in the reader's cut: at most 1199
// characters, each ending after its line break (a line feed, a carriage
// return, or the two together), so a longer line is handled as several
// lines. A byte order mark before the first line is not part of it.
template <typename Piece>
void for_each_piece(std::string_view text, Piece piece) {
  constexpr size_t kPiece = 1199;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    size_t n = std::min(text.size(), kPiece);
    if (const size_t end = text.substr(0, n).find_first_of("\r\n"); end != std::string_view::npos) {
      n = end + 1;
      if (text[end] == '\r' && n < text.size() && text[n] == '\n') ++n;
    }
    piece(text.substr(0, n));
    text.remove_prefix(n);
  }
}

// The line break a file uses, from its first line that has one: written
// lines take it, so a file of carriage returns stays one. A file without
// any gets line feeds.
std::string_view line_break_of(std::string_view text) {
  const size_t end = text.find_first_of("\r\n");
  if (end == std::string_view::npos || text[end] == '\n') return "\n";
  return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

// Which player an argument names: 1 is player 2, anything else player 1.
int player_index(int32_t player) { return player == 1 ? 1 : 0; }

int32_t roll_for(Settings& s, int index, bool* first) {
  const int32_t prev = s.random_roll[index];
  const bool valid = prev >= 1 && prev <= 12;
  uint64_t z = (static_cast<uint64_t>(static_cast<int64_t>(std::clock())) << 20) ^
               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&roll_counter)) ^
               (static_cast<uint64_t>(std::time(nullptr)) * 0x9E3779B97F4A7C15ull) ^
               ((roll_counter + 1) * 0xBF58476D1CE4E5B9ull);
  ++roll_counter;
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ull;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBull;
  z ^= z >> 31;
  // Uniform over 1 to 12 without the previous roll.
  const uint64_t n = valid ? 11 : 12;
  int32_t roll = static_cast<int32_t>(z % n) + 1;
  if (valid && roll >= prev) ++roll;
  s.random_roll[index] = roll;
  *first = !valid;
  return roll;
}

void append_line(std::string& out, const char* key, const char* value, std::string_view line_break = "\n") {
  out += key;
  out += " = ";
  out += value;
  out += line_break;
}

// A settings file is a few KB; this leaves room for any notes a user keeps
// in it.
constexpr uint64_t kSettingsFileLimit = 1 << 20;

// A settings file the store cannot read: said once, and moved aside so that
// the defaults written later never replace the user's bytes.
void keep_refused_file(const std::string& path, const FileRead& read) {
  const std::string problem = file_read_problem(read, kSettingsFileLimit, "a settings file");
  const std::string aside = keep_aside(path.c_str());
  if (aside.empty()) {
    log_topic("settings", "%s: %s; the defaults are used", path.c_str(), problem.c_str());
  } else {
    log_topic("settings", "%s: %s; the defaults are used and the file is kept as %s", path.c_str(),
              problem.c_str(), aside.c_str());
  }
}

}  // namespace

std::string settings_path() {
  const char* path = env_get("KV_SETTINGS");
  return path != nullptr && *path != '\0' ? path : "settings.ini";
}

bool parse_toggle_key(const char* key, const char* prefix, bool toggles[3], int v) {
  static const char* const kLayouts[3] = {"original", "modern", "custom"};
  const size_t n = std::strlen(prefix);
  if (std::strncmp(key, prefix, n) != 0) return false;
  for (int layout = 0; layout < 3; ++layout) {
    if (std::strcmp(key + n, kLayouts[layout]) == 0) {
      toggles[layout] = v != 0;
      return true;
    }
  }
  return false;
}

bool set_settings_text(char* field, size_t field_size, std::string_view value) {
  if (field_size == 0 || has_control_character(value)) return false;
  const size_t n = std::min(value.size(), field_size - 1);
  std::memcpy(field, value.data(), n);
  field[n] = '\0';
  return true;
}

void parse_settings_text(std::string_view text, Settings* out) {
  for_each_piece(text, [out](std::string_view piece) { parse_line(piece, *out); });
}

void load_settings() {
  const std::string path = settings_path();
  std::vector<uint8_t> bytes;
  const FileRead read = file_read_bounded(path.c_str(), kSettingsFileLimit, bytes);
  if (read.status == FileReadStatus::missing) return;
  if (read.status != FileReadStatus::ok) {
    // The next save would write the defaults over it.
    keep_refused_file(path, read);
    return;
  }
  parse_settings_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &settings);

  bool rolled[2] = {false, false};
  for (int i = 0; i < 2; ++i) {
    if (settings.character[i] != CHARACTER_RANDOM || settings.random_roll[i] != 0) continue;
    bool first = false;
    const int32_t roll = roll_for(settings, i, &first);
    log_topic("settings", "Random for player %d: rolled %s (%d)%s", i + 1, character_name(roll), roll,
              first ? ", the first roll" : "");
    rolled[i] = true;
  }
  // A roll the file could not take is this run's only: said so.
  const bool saved = !(rolled[0] || rolled[1]) || save_settings();
  for (int i = 0; i < 2; ++i) {
    if (settings.character[i] != CHARACTER_RANDOM) continue;
    int32_t roll = settings.random_roll[i];
    if (roll < 1 || roll > 12) roll = 0;
    if (rolled[i] && !saved) {
      log_topic("settings", "player %d is Random: plays %s (%d), for this run only (%s could not be written)",
                i + 1, character_name(roll), roll, path.c_str());
    } else {
      log_topic("settings", "player %d is Random: plays %s (%d), kept from settings.ini", i + 1,
                character_name(roll), roll);
    }
  }
}

namespace {

// The row's line, "key = value\n", as the writer stores the record's field.
void append_row(std::string& out, const KeyRow& row, const Settings& s, std::string_view line_break = "\n") {
  char number[32];
  const void* field = row.field(s);
  switch (row.kind) {
    case Kind::Int:
    case Kind::Aspect:
    case Kind::Camera:
      std::snprintf(number, sizeof number, "%d", *static_cast<const int32_t*>(field));
      break;
    case Kind::Bool:
      std::snprintf(number, sizeof number, "%d", *static_cast<const bool*>(field) ? 1 : 0);
      break;
    case Kind::Coop:
      // While co-op is overridden for this run the file keeps its value.
      std::snprintf(number, sizeof number, "%d",
                    s.mod_coop_saved >= 0 ? s.mod_coop_saved : (*static_cast<const bool*>(field) ? 1 : 0));
      break;
    case Kind::Int64:
      std::snprintf(number, sizeof number, "%lld",
                    static_cast<long long>(*static_cast<const int64_t*>(field)));
      break;
    case Kind::Text: {
      const char* text = static_cast<const char*>(field);
      const std::string_view value(text, strnlen(text, row.text_size));
      if (has_control_character(value)) {
        // A line break here would start a key of its own.
        log_topic("settings", "%s holds a control character: written empty", row.key);
        append_line(out, row.key, "", line_break);
      } else {
        append_line(out, row.key, std::string(value).c_str(), line_break);
      }
      return;
    }
  }
  append_line(out, row.key, number, line_break);
}

}  // namespace

std::string format_settings_text(const Settings& s) {
  std::string out = kHeader;
  for (const KeyRow& row : kKeys) append_row(out, row, s);
  return out;
}

std::string merge_settings_text(std::string_view existing, const Settings& s) {
  if (existing.empty()) return format_settings_text(s);
  bool written[std::size(kKeys)] = {};
  // The file's own byte order mark and line breaks stay.
  const std::string_view line_break = line_break_of(existing);
  std::string out;
  out.reserve(existing.size() + 4096);
  if (existing.starts_with(kByteOrderMark)) out += kByteOrderMark;
  for_each_piece(existing, [&](std::string_view piece) {
    std::string key;
    if (!split_line(piece, &key, nullptr)) {
      out += piece;
      return;
    }
    if (const KeyRow* row = row_of(key)) {
      // Every line of an owned key takes the record's value, so whichever
      // line the reader takes last says the same. A piece cut from a longer
      // line ends here; its rest was always read as a line of its own. A
      // carriage return written before a line feed of the text would join
      // it into one break and lose a line at the next save: it takes the
      // feed with it.
      const char* after = piece.data() + piece.size();
      const bool feed_follows = after < existing.data() + existing.size() && *after == '\n';
      append_row(out, *row, s, line_break == "\r" && feed_follows ? std::string_view("\r\n") : line_break);
      written[row - kKeys] = true;
    } else if (key != kVolumetric) {
      out += piece;  // a comment, a key of another build: the user's
    }
  });
  if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += line_break;
  for (size_t i = 0; i < std::size(kKeys); ++i) {
    if (!written[i]) append_row(out, kKeys[i], s, line_break);
  }
  return out;
}

bool save_settings() {
  const std::string path = settings_path();
  // The file is the user's: their comments, blank lines, keys of other
  // builds and the order of the lines stay; only the values change.
  std::vector<uint8_t> existing;
  const FileRead read = file_read_bounded(path.c_str(), kSettingsFileLimit, existing);
  if (read.status != FileReadStatus::ok && read.status != FileReadStatus::missing) {
    keep_refused_file(path, read);
    existing.clear();
  }
  const std::string text = merge_settings_text(
      std::string_view(reinterpret_cast<const char*>(existing.data()), existing.size()), settings);
  std::string error;
  if (!file_replace(path.c_str(), text.data(), text.size(), &error)) {
    log_topic("settings", "cannot write %s", path.c_str());
    log_topic("settings", "%s", error.c_str());
    return false;
  }
  return true;
}

int32_t roll_random_character(int32_t player) {
  const int index = player_index(player);
  bool first = false;
  const int32_t roll = roll_for(settings, index, &first);
  log_topic("settings", "Random for player %d: rolled %s (%d)%s", index + 1, character_name(roll), roll,
            first ? ", the first roll" : "");
  return roll;
}

CharacterChoice player_character(int32_t player) {
  const int index = player_index(player);
  const CharacterChoice choice = settings.character[index];
  if (choice != CHARACTER_RANDOM) return choice;
  const int32_t roll = settings.random_roll[index];
  return roll >= 1 && roll <= 12 ? roll : CHARACTER_DEFAULT;
}

const char* character_name(int32_t choice) {
  return static_cast<uint32_t>(choice) < 14 ? kCharacterNames[choice] : "?";
}

CostumeMask player_costume(int32_t player) {
  const int index = player_index(player);
  CostumeMask mask = settings.costume[index];
  const int32_t roll = settings.random_roll[index];
  if (settings.character[index] == CHARACTER_RANDOM && roll >= 1 && roll <= 12) {
    mask &= ~(CostumeMask{0xF} << (4 * (roll - 1)));
  }
  return mask;
}

void override_coop_for_run(bool on) {
  if (settings.mod_coop_saved < 0) settings.mod_coop_saved = settings.mod_coop ? 1 : 0;
  settings.mod_coop = on;
}

void drop_coop_override() { settings.mod_coop_saved = -1; }

int settings_fuzz_one(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
  Settings parsed;
  parse_settings_text(input, &parsed);
  for (const KeyRow& row : kKeys) {
    if (row.kind != Kind::Int) continue;
    const int32_t v = *static_cast<const int32_t*>(row.field(parsed));
    if (v < row.lo || v > row.hi) std::abort();
  }
  if (parsed.aspect != 1 && parsed.aspect != 2 && parsed.aspect != 4) std::abort();
  if (parsed.camera < 0 || parsed.camera > 3 || parsed.camera == 1) std::abort();
  // One write and read may still trim a blank that a cut text ended with;
  // from then on the text is a fixed point.
  Settings once;
  parse_settings_text(format_settings_text(parsed), &once);
  const std::string text = format_settings_text(once);
  Settings twice;
  parse_settings_text(text, &twice);
  if (format_settings_text(twice) != text) std::abort();
  // The same record saved into the input as the user's file: it reads back
  // to the record, and saving it again changes no byte.
  const std::string merged = merge_settings_text(input, once);
  Settings merged_read;
  parse_settings_text(merged, &merged_read);
  if (format_settings_text(merged_read) != text) std::abort();
  if (merge_settings_text(merged, once) != merged) std::abort();
  return 0;
}
