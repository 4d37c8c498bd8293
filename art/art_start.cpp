// The picture art's start-up (see art_start.h).
#include "art/art_start.h"

#include <cstdlib>
#include <string>

#include "art/glyph_art.h"
#include "art/tome/plaques.h"
#include "art/tome/tome_page.h"
#include "platform/log_line.h"
#include "textures/hooks/hook_table.h"

namespace {

// KV_TOME_PAGE_HASH: one more texture hash (hexadecimal, "0x" optional)
// taken for the Tome controls page, so that a program without the game's
// page (the demo) shows the drawn page in place of a 432x480 CMPR texture
// of its own.
void read_page_hash_switch() {
  const char* value = std::getenv("KV_TOME_PAGE_HASH");
  if (value == nullptr || value[0] == '\0') return;
  std::string digits = value;
  if (digits.starts_with("0x") || digits.starts_with("0X")) digits.erase(0, 2);
  const bool hexadecimal = !digits.empty() && digits.size() <= 16 &&
                           digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
  if (!hexadecimal) {
    log_topic("tome", "KV_TOME_PAGE_HASH='%s' is not a 64-bit hexadecimal hash; ignored", value);
    return;
  }
  tome_page_add_hash(std::strtoull(digits.c_str(), nullptr, 16));
}

}  // namespace

void picture_art_start() {
  TextureFeatures& features = texture_features();
  features.tome_page_size_match = tome_page_size_match;
  features.tome_page_hash_match = tome_page_hash_match;
  features.make_tome_page = make_tome_page;
  features.glyph_art_size_match = glyph_art_size_match;
  features.glyph_art_hash_match = glyph_art_hash_match;
  features.glyph_art_generation = glyph_art_generation;
  features.make_glyph_art = make_glyph_art;
  features.plaque_size_match = plaque_size_match;
  features.plaque_hash_match = plaque_hash_match;
  features.plaques_version = plaques_version;
  features.make_plaque = make_plaque;
  read_page_hash_switch();
}
