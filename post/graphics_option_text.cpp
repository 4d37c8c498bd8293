// The graphics options' value texts, one row an option.
#include "post/graphics_option_text.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The texts of an option by value; a switch lists "off" first. Haze is a
// percentage and has none.
struct OptionTexts {
  std::array<const char*, 4> by_value;
  int32_t count;
  const char* unavailable;  // null: always available
};

constexpr OptionTexts kOnOff{{"Off", "On"}, 2, nullptr};
constexpr OptionTexts kLevels{{"Off", "Soft", "Strong"}, 3, nullptr};

constexpr OptionTexts kTexts[] = {
    kLevels,                                         // glow
    kLevels,                                         // ambient occlusion
    {{"Off", "On"}, 2, "Not on this display"},       // HDR
    {{"Original", "Sharp"}, 2, nullptr},             // baked shadows
    {{"Off", "On"}, 2, "No pack"},                   // HD textures
    {{"Standard", "High"}, 2, nullptr},              // occlusion quality
    kOnOff,                                          // per-pixel lighting
    kOnOff,                                          // SMAA
    {{"Off", "Low", "Medium", "High"}, 4, nullptr},  // sharpening
    kLevels,                                         // light shafts
    {{"The game's", "Light", "Dark"}, 3, nullptr},   // character shadows
    {{"Soft", "Hard"}, 2, nullptr},                  // shadow edges
    kOnOff,                                          // contact shadows
    {{}, 0, nullptr},                                // haze
    kOnOff,                                          // skin scattering
    kOnOff,                                          // spell glow
    kOnOff,                                          // remastered spells
};
constexpr int32_t kHaze = 13;

}  // namespace

std::string graphics_option_text(int32_t option, int32_t value, bool available) {
  if (option < 0 || option >= static_cast<int32_t>(std::size(kTexts))) return "";
  if (option == kHaze) return value <= 0 ? "Off" : std::to_string(value) + "%";
  const OptionTexts& texts = kTexts[option];
  if (!available && texts.unavailable != nullptr) return texts.unavailable;
  // A switch reads any non-zero value as on; a level outside its table
  // takes the nearest end, as the settings reader would have clamped it.
  const int32_t index = texts.count == 2 ? (value != 0 ? 1 : 0) : std::clamp(value, 0, texts.count - 1);
  return texts.by_value[static_cast<size_t>(index)];
}
