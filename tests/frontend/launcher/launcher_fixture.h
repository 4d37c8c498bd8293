// The launcher tests' scaffolding: the menu tests' scripted world, a
// resource folder in the temporary folder (KV_RES_DIR), fresh disc and
// portrait state, and builders of TPL texture files with CMPR images, of
// disc images holding one, and of texture-pack folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frontend/handoff.h"
#include "frontend/launcher/discs.h"
#include "frontend/launcher/picture_art_hooks.h"
#include "frontend/launcher/portraits.h"
#include "tests/frontend/menu/menu_fixture.h"
#include "tests/support/cmpr_builder.h"
#include "tests/support/disc_image_builder.h"
#include "textures/image_io.h"
#include "textures/packs/pack_loader.h"
#include "textures/texture_packs.h"

namespace launcher_test {

namespace fs = std::filesystem;
using test_support::put_be32;

// One image of a TPL file.
struct TplPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = kTplFormatCmpr;
  std::vector<uint8_t> data;
};

// A TPL file of `count` images; the ones not given have an image header at
// offset 0 (the file's own header).
inline std::vector<uint8_t> build_tpl(uint32_t count, const std::map<uint32_t, TplPicture>& images) {
  std::vector<uint8_t> tpl;
  put_be32(tpl, 0, kTplMagic);
  put_be32(tpl, 4, count);
  put_be32(tpl, 8, 12);
  const size_t table = 12;
  size_t headers = table + size_t(count) * 8;
  size_t data = headers + images.size() * 36;
  tpl.resize(data, 0);
  for (const auto& [index, picture] : images) {
    put_be32(tpl, table + size_t(index) * 8, uint32_t(headers));
    put_be32(tpl, headers, picture.height << 16 | picture.width);
    put_be32(tpl, headers + 4, picture.format);
    put_be32(tpl, headers + 8, uint32_t(tpl.size()));
    tpl.insert(tpl.end(), picture.data.begin(), picture.data.end());
    headers += 36;
  }
  return tpl;
}

using test_support::solid_cmpr;

// The colour character c's portrait is painted in.
inline uint16_t portrait_colour(int32_t c) { return uint16_t(0x0841 * uint32_t(c)); }

// The menu file with its 62 images: the title texture (not the real one, so
// its hash differs) and the twelve portraits, each in its own colour.
inline std::map<uint32_t, TplPicture> menu_images() {
  std::map<uint32_t, TplPicture> images;
  images[kTitleTextureImage] = {640, 480, kTplFormatCmpr, solid_cmpr(640, 480, 0xF800)};
  for (int32_t c = 1; c <= 12; ++c)
    images[portrait_image(c)] = {kPortraitWidth, kPortraitHeight, kTplFormatCmpr,
                                 solid_cmpr(kPortraitWidth, kPortraitHeight, portrait_colour(c))};
  return images;
}

inline std::string write_disc(const std::string& path, const std::vector<uint8_t>& tpl,
                              const std::string& name = "UMnMenu.tpl") {
  if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path());
  return test_support::DiscImageBuilder().add_file(name, tpl).write(path);
}

struct Picture {
  std::vector<uint8_t> rgba;
  uint32_t width = 0;
  uint32_t height = 0;
};
inline Picture read_png(const std::string& path) {
  Picture p;
  if (!load_png_rgba(path, p.rgba, p.width, p.height)) p = Picture{};
  return p;
}

// The pack picture of w x h for the game texture (format, key_w x key_h,
// hash); its row y is grey level y % 256.
inline void write_pack_picture(const fs::path& folder, uint32_t format, uint32_t key_w, uint32_t key_h,
                               uint64_t hash, uint32_t w, uint32_t h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = rgba.data() + (size_t(y) * w + x) * 4;
      p[0] = p[1] = p[2] = uint8_t(y);
      p[3] = 255;
    }
  char name[96];
  std::snprintf(name, sizeof name, "tex1_%ux%u_%016llx_%u.png", key_w, key_h,
                static_cast<unsigned long long>(hash), format);
  fs::create_directories(folder);
  ASSERT_TRUE(png_write_rgba(folder / name, rgba, w, h));
}

class LauncherTest : public menu_test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    fs::create_directories(dir() / "res/ui");
    ::setenv("KV_RES_DIR", (dir() / "res").c_str(), 1);
    // What the program makes (the portraits, the first-run stamps) goes
    // there, never into the resource folder.
    ::setenv("VANTOR_CACHE_DIR", (dir() / "cache").c_str(), 1);
    discs_reset();
    chosen_disc_path().clear();
    portrait_state() = PortraitState{};
    picture_art_hooks_reset();
  }
  void TearDown() override {
    // The shut-down keeps the pack's index; an empty folder empties it, so
    // that no test sees the pack of an earlier one.
    texpack_shutdown();
    texpack_open("", 0);
    picture_art_hooks_reset();
    portrait_state() = PortraitState{};
    discs_reset();
    chosen_disc_path().clear();
    ::unsetenv("VANTOR_CACHE_DIR");
    MenuTest::TearDown();
  }
  std::string res() const { return (dir() / "res").string(); }
  std::string ui(const std::string& relative) const { return res() + "/ui/" + relative; }
  // A file the program makes, by its path relative to the made folder.
  std::string made_file(const std::string& relative) const {
    return (dir() / "cache").string() + "/" + relative;
  }
  // A pack folder opened without decode workers.
  void open_pack(const fs::path& folder) {
    texpack_set_options(true, false);
    texpack_open(folder.string(), 0);
  }
};

}  // namespace launcher_test
